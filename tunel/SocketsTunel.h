// Result checks and socket settings shared by the tunnel and its forwarding thread.
#pragma once

#include "comun/Reloj.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace almacora {

// -1 (a failed socket call) raises ETunel "<texto>: <causa> (socket <errno>)." with errno as
// its code.
void ComprobarSocket(int AResultado, std::string_view ATexto);
// A nonzero libssh2 code raises ETunel "<texto> (SSH <codigo>)." with that code.
void ComprobarSsh(int ACodigo, std::string_view ATexto);
void ConfigurarNoBloqueante(int ASocket, bool AActivo);

// The user owning the other end of an accepted IPv4 TCP connection on this
// machine, from the kernel's socket table (sock_diag); none when the kernel does
// not answer or the other end is already gone.
std::optional<uid_t> UsuarioDelPar(int ASocket);

// True when PASARELO_DIAGNOSTICO asks for the tunnel's trace (2): each client's
// changes of state, with their names, on standard error.
bool TrazaTunelPedida();

} // namespace almacora
