// Spanish texts for the operating system's error numbers, so a failure the
// user can act on reads the same whatever the session's language is. Every
// error that carries errno takes its words from here, never from strerror.
#pragma once

#include <filesystem>
#include <string>

namespace almacora {

// "permiso denegado", "no queda espacio en el disco", ... (lower case, no
// final full stop); an unknown number gives "error del sistema número N".
std::string TextoErrorSistema(int ACodigo);

// "AQueFallo ARuta: texto.", e.g. "No se pudo escribir el archivo
// /datos/enero.json: no queda espacio en el disco.", for callers that raise
// a category of their own (a file helper's EEntradaSalida, say).
std::string MensajeErrorSistemaEn(const std::string& AQueFallo, const std::filesystem::path& ARuta,
                                  int ACodigo);

// Raises ESistemaOperativo with MensajeErrorSistemaEn's text and ACodigo.
[[noreturn]] void LanzarErrorSistemaEn(const std::string& AQueFallo,
                                       const std::filesystem::path& ARuta, int ACodigo);

// Raises ESistemaOperativo with the text alone, as a sentence ("Permiso
// denegado."), for a failure with nothing to name but its number.
[[noreturn]] void LanzarErrorSistema(int ACodigo);

} // namespace almacora
