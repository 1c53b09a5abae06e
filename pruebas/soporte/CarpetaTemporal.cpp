/*
 * Makes a unique folder under TMPDIR (or /tmp when that variable is unset or empty) with mkdtemp,
 * writes and reads files in it byte for byte, and deletes the folder with everything in it on
 * destruction.
 */
#include "pruebas/soporte/CarpetaTemporal.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace almacora::pruebas {

CarpetaTemporal::CarpetaTemporal() {
    const char* tmp = std::getenv("TMPDIR");
    std::string plantilla = std::string(tmp && *tmp ? tmp : "/tmp") + "/almacora-prueba-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so after it succeeds plantilla holds the real path.
    if (mkdtemp(plantilla.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    FRuta = plantilla;
}

CarpetaTemporal::~CarpetaTemporal() {
    std::error_code ec;
    // Tests may leave read-only folders behind; give them back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(FRuta, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(FRuta, ec);
}

std::filesystem::path CarpetaTemporal::Escribir(std::string_view ANombre,
                                                std::string_view ABytes) const {
    const auto ruta = FRuta / ANombre;
    // Missing parent folders are created, so a name like "scripts/001_base.sql" works; an existing
    // file is replaced.
    std::filesystem::create_directories(ruta.parent_path());
    std::ofstream salida(ruta, std::ios::binary | std::ios::trunc);
    salida.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
    if (!salida) {
        throw std::runtime_error("cannot write " + ruta.string());
    }
    return ruta;
}

std::string CarpetaTemporal::Leer(std::string_view ANombre) const {
    // A missing file yields an empty string rather than an error.
    std::ifstream entrada(FRuta / ANombre, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
}

} // namespace almacora::pruebas
