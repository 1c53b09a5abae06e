// Result checks and socket settings shared by the tunnel and its forwarding thread.
#pragma once

#include "comun/Reloj.h"

#include <cstdint>
#include <string_view>

namespace almacora {

// -1 (a failed socket call) raises ETunel "<texto>: <causa> (socket <errno>)." with errno as
// its code.
void ComprobarSocket(int AResultado, std::string_view ATexto);
// A nonzero libssh2 code raises ETunel "<texto> (SSH <codigo>)." with that code.
void ComprobarSsh(int ACodigo, std::string_view ATexto);
void ConfigurarNoBloqueante(int ASocket, bool AActivo);

} // namespace almacora
