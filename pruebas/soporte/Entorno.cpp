/*
 * Reads the variable with getenv; unset and empty are treated alike and throw std::runtime_error
 * naming the variable and pointing to ctest.
 */
#include "pruebas/soporte/Entorno.h"

#include <cstdlib>
#include <stdexcept>

namespace almacora::pruebas {

std::string Entorno(const std::string& ANombre) {
    const char* valor = std::getenv(ANombre.c_str());
    if (valor == nullptr || *valor == '\0') {
        throw std::runtime_error("FALTA la variable de entorno " + ANombre +
                                 ": ejecute la prueba con ctest, que arranca los servidores");
    }
    return valor;
}

} // namespace almacora::pruebas
