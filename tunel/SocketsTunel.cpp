#include "tunel/SocketsTunel.h"

#include "comun/Errores.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace almacora {

void ComprobarSocket(int AResultado, std::string_view ATexto) {
    if (AResultado == -1)
        throw EAlmacora(fmt::format("{} (socket {}).", ATexto, errno));
}

void ComprobarSsh(int ACodigo, std::string_view ATexto) {
    if (ACodigo != 0)
        throw EAlmacora(fmt::format("{} (SSH {}).", ATexto, ACodigo));
}

void ConfigurarNoBloqueante(int ASocket, bool AActivo) {
    int banderas = ::fcntl(ASocket, F_GETFL);
    if (banderas != -1)
        banderas =
            ::fcntl(ASocket, F_SETFL, AActivo ? (banderas | O_NONBLOCK) : (banderas & ~O_NONBLOCK));
    ComprobarSocket(banderas, "No se pudo configurar el socket SSH");
}

std::uint64_t MilisegundosMonotonicos() {
    timespec ahora{};
    ::clock_gettime(CLOCK_MONOTONIC, &ahora);
    return static_cast<std::uint64_t>(ahora.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ahora.tv_nsec) / 1000000u;
}

} // namespace almacora
