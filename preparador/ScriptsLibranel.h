// The accounting product's scripts folder: which files run, in which order, and
// how their text is adapted before it reaches the server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// A script read a piece at a time (whole lines, adapted by AdaptarScriptLibranel), so a
// large one is never held whole: call it to append the next piece (false at the end).
// Only a regular file is opened (a FIFO or device never blocks the run). Every piece
// is checked to be UTF-8 (a script that is not is refused rather than sent to the
// server with its bytes mangled); ComprobarScriptUtf8 makes that check over the whole file
// first, before anything of it runs.
class TFuenteScriptLibranel {
public:
    explicit TFuenteScriptLibranel(const std::filesystem::path& ARuta);
    bool operator()(std::string& ADestino);
    std::uint64_t Tamano() const;

private:
    struct TEstado;
    std::shared_ptr<TEstado> FEstado; // shared: a std::function copies its target
};

// Refuses a script that is not UTF-8 (or not a regular file) by reading it through once,
// without holding it.
void ComprobarScriptUtf8(const std::filesystem::path& ARuta);

} // namespace almacora
