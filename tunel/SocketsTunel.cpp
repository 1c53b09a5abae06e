#include "tunel/SocketsTunel.h"

#include "tunel/ErrorTunel.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace almacora {

void ComprobarSocket(int AResultado, std::string_view ATexto) {
    if (AResultado == -1)
        throw ETunel(std::string(ATexto), oetSocket, errno);
}

void ComprobarSsh(int ACodigo, std::string_view ATexto) {
    if (ACodigo != 0)
        throw ETunel(std::string(ATexto), oetSsh, ACodigo);
}

void ConfigurarNoBloqueante(int ASocket, bool AActivo) {
    int banderas = ::fcntl(ASocket, F_GETFL);
    if (banderas != -1)
        banderas =
            ::fcntl(ASocket, F_SETFL, AActivo ? (banderas | O_NONBLOCK) : (banderas & ~O_NONBLOCK));
    ComprobarSocket(banderas, "No se pudo configurar el socket SSH");
}

} // namespace almacora
