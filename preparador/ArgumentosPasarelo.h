// The command line of pasarelo: operation word, profile path and, for
// "libranel", the scripts folder.
#pragma once

#include <string>
#include <vector>

namespace almacora {

enum class TOperacionPasarelo { Probar, Libranel };

// Arguments after the program name. Exactly 2 or 3, the first "probar" or
// "libranel" in any letter case; otherwise EArgumento "Indique la operación y el perfil.".
TOperacionPasarelo LeerOperacionPasarelo(const std::vector<std::string>& AArgumentos);

} // namespace almacora
