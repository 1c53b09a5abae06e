// The test keyring as another program of the suite sees it: entries put in and
// looked up through libsecret directly, the password as UTF-16LE bytes.
#pragma once

#include <string>

namespace almacora::pruebas {

// Stores the bytes as they are under the reference, in the default collection.
void GuardarEnLlavero(const std::string& AReferencia, const std::string& ABytes);
// The password as UTF-16LE bytes.
std::string Utf16LEDe(const std::string& AUtf8);
bool EstaEnLlavero(const std::string& AReferencia);
// Locks the default collection; it cannot be unlocked again without a prompt.
void BloquearLlavero();

} // namespace almacora::pruebas
