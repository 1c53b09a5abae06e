/*
 * Chooses the pasarelo operation from the first argument after the program name.
 */
#include "preparador/ArgumentosPasarelo.h"

#include "comun/Errores.h"
#include "comun/Texto.h"

namespace almacora {

TOperacionPasarelo LeerOperacionPasarelo(const std::vector<std::string>& AArgumentos) {
    // A wrong count or an unknown first word both reach the same EArgumento.
    if (AArgumentos.size() == 2 || AArgumentos.size() == 3) {
        if (IgualesSinMayusculasAscii(AArgumentos[0], "probar"))
            return TOperacionPasarelo::Probar;
        if (IgualesSinMayusculasAscii(AArgumentos[0], "libranel"))
            return TOperacionPasarelo::Libranel;
    }
    throw EArgumento("Indique la operación y el perfil.");
}

} // namespace almacora
