/*
 * Keeps provider-specific options as key/value pairs in the order their keys were first assigned,
 * matching keys without regard to ASCII case.
 */
#include "accesodatos/Conexion.h"
#include "comun/Texto.h"

#include <algorithm>

namespace almacora::datos {

namespace {
auto PorClave(std::string_view AClave) {
    return [AClave](const auto& AElemento) {
        return IgualesSinMayusculasAscii(AElemento.first, AClave);
    };
}
} // namespace

// Reassigning a key keeps its first spelling and position and replaces only the value.
void TOpcionesEspecificas::Asignar(std::string_view AClave, std::string_view AValor) {
    auto it = std::find_if(FElementos.begin(), FElementos.end(), PorClave(AClave));
    if (it != FElementos.end())
        it->second = AValor;
    else
        FElementos.emplace_back(AClave, AValor);
}

std::optional<std::string> TOpcionesEspecificas::Valor(std::string_view AClave) const {
    auto it = std::find_if(FElementos.begin(), FElementos.end(), PorClave(AClave));
    if (it == FElementos.end())
        return std::nullopt;
    return it->second;
}

// Removes every pair whose key matches; a key with no match changes nothing.
void TOpcionesEspecificas::Quitar(std::string_view AClave) {
    std::erase_if(FElementos, PorClave(AClave));
}

} // namespace almacora::datos
