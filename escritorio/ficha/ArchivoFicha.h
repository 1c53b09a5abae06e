// Reading and writing ficha files, and the compact JSON text the desk writes.
#pragma once

#include "escritorio/ficha/ValorJson.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace almacora {

// Any JSON value from UTF-8 text (a leading UTF-8 byte-order mark is skipped).
// Numbers keep their text; a repeated key keeps its first place and its last value.
// Text that is not JSON raises EConversion.
TValorJson AnalizarJson(std::string_view ATexto);

// A ficha from the bytes of a file: the result must be a JSON object, otherwise
// EConversion "La ficha debe contener un objeto válido.".
TValorJson AnalizarFicha(std::string_view ABytes);

// Compact JSON, plain ASCII: no spaces or line breaks, non-ASCII and control
// characters as \u escapes (two for characters beyond U+FFFF), "/" not escaped.
std::string JsonCompacto(const TValorJson& AValor);

// The bytes of a ficha file: UTF-8 byte-order mark, then JsonCompacto.
std::string BytesFicha(const TValorJson& AFicha);

// Reads a ficha file; missing or unreadable files raise the file errors of
// LeerArchivoBinario (so does anything but a regular file, such as a pipe),
// anything but a JSON object EConversion "La ficha <ruta> debe contener un
// objeto válido.".
TValorJson LeerFicha(const std::filesystem::path& ARuta);

// Replaces the file as a whole in one step (temporary file and rename). A new
// file is readable by its owner only: a ficha holds personal data.
void EscribirFicha(const std::filesystem::path& ARuta, const TValorJson& AFicha);

} // namespace almacora
