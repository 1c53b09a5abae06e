// The accounting product's scripts folder: which files run, in which order, and
// how their text is adapted before it reaches the server.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace almacora {

// Every file directly inside the folder whose name ends in ".sql" (any letter
// case), as full paths sorted by ordinal UTF-16 comparison of their names.
// An empty, malformed or missing folder fails with the system's path error.
std::vector<std::filesystem::path> ListarScriptsLibranel(std::string_view ACarpeta);

// Creation scripts ("001_") run only on a first installation; the verifier ("002_")
// runs once, last. Both prefixes compare without regard to letter case.
bool EsScriptCreacion(std::string_view ANombre);
bool EsVerificador(std::string_view ANombre);

// The scripts are written against a developer database; every "pruebalibranel",
// in any letter case, becomes "libranel".
std::string AdaptarScriptLibranel(std::string_view ATexto);

// The whole file as UTF-8 text without its byte-order mark. A file that is not
// UTF-8 is refused rather than sent to the server with its bytes mangled.
std::string LeerScriptUtf8(const std::filesystem::path& ARuta);

} // namespace almacora
