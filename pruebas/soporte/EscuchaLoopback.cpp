#include "pruebas/soporte/EscuchaLoopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace almacora::pruebas {

TEscuchaLoopback::TEscuchaLoopback(int ACola) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t longitud = sizeof direccion;
    // If any step fails, the socket is closed before throwing, so a half-made listener keeps no
    // descriptor. getsockname is the step that turns port 0 into the real port.
    if (FSocket < 0 ||
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0 ||
        ::listen(FSocket, ACola) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&direccion), &longitud) != 0) {
        if (FSocket >= 0)
            ::close(FSocket);
        throw std::runtime_error("no se pudo escuchar en 127.0.0.1");
    }
    FPuerto = ntohs(direccion.sin_port);
}

TEscuchaLoopback::~TEscuchaLoopback() {
    ::close(FSocket);
}

int TEscuchaLoopback::Aceptar() {
    const int s = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    // The shutdown in Cerrar wakes a blocked accept4. A connection that arrives after FCerrada is
    // set is closed instead of being returned.
    if (FCerrada || s < 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    ++FAceptadas;
    return s;
}

void TEscuchaLoopback::Cerrar() {
    FCerrada = true;
    ::shutdown(FSocket, SHUT_RDWR);
}

} // namespace almacora::pruebas
