// The profile file and the configuration read from it.
#pragma once

#include "perfiles/ConexionPerfilIntf.h"

#include <string>

namespace almacora {

// A profile together with its credentials, as read from the profile file.
struct TConfiguracionConexionResuelta {
    TPerfilConexion Perfil;
    // Reference in force; only references under "Remesial/BBDD/" are accepted.
    std::string ReferenciaCredencial;
    // Older reference whose credential-store entry goes at the next save; empty if none.
    std::string ReferenciaCredencialAnterior;
    std::string Credencial;    // database password in clear; empty when none was found
    std::string CredencialSsh; // SSH password in clear; empty when none
    // The password came from the credential store; saving moves it into the file.
    bool ProcedeDeFormatoLegado = false;
};

} // namespace almacora
