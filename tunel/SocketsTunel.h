// Result checks and socket settings shared by the tunnel and its forwarding thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace almacora {

// -1 (a failed socket call) raises "<texto> (socket <errno>)."
void ComprobarSocket(int AResultado, std::string_view ATexto);
// A nonzero libssh2 code raises "<texto> (SSH <codigo>)."
void ComprobarSsh(int ACodigo, std::string_view ATexto);
void ConfigurarNoBloqueante(int ASocket, bool AActivo);

// Milliseconds of CLOCK_MONOTONIC.
std::uint64_t MilisegundosMonotonicos();

} // namespace almacora
