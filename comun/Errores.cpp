/*
 * Raises ESistemaOperativo with the C library's text, keeping the errno value as its code.
 */
#include "comun/Errores.h"

#include <cstring>

namespace almacora {

void LanzarErrorSistema(int ACodigo) {
    throw ESistemaOperativo(std::strerror(ACodigo), ACodigo);
}

} // namespace almacora
