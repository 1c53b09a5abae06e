/*
 * Implements the throttled relay. An acceptor thread polls the loopback listener and, for each
 * client, connects to the destination port and starts two Pasar threads, one per direction. These
 * threads share only the stop flag and the byte counters. The destructor sets FParar; every wait
 * is bounded by PasoMs, so all threads return and are joined before the sockets recorded in
 * FSockets are closed.
 */
#include "pruebas/soporte/RelevoLento.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace almacora::pruebas {

namespace {

using Reloj = std::chrono::steady_clock;
constexpr int PasoMs = 100; // how often a waiting thread looks at the stop flag
// The size requested for both the receive and send buffers of each relay socket.
constexpr int BufferRelevo = 65536;

sockaddr_in Loopback(std::uint16_t APuerto) {
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = htons(APuerto);
    return d;
}

// Returns 0 when the call fails or the socket is not IPv4. SocketPropio relies on this while
// probing descriptor numbers that may not be sockets at all.
std::uint16_t PuertoDe(int ASocket, bool APar) {
    sockaddr_in d{};
    socklen_t l = sizeof d;
    const int r = APar ? ::getpeername(ASocket, reinterpret_cast<sockaddr*>(&d), &l)
                       : ::getsockname(ASocket, reinterpret_cast<sockaddr*>(&d), &l);
    return r == 0 && d.sin_family == AF_INET ? ntohs(d.sin_port) : 0;
}

// The socket of this process whose local port is APuerto and whose peer is APar.
int SocketPropio(std::uint16_t APuerto, std::uint16_t APar) {
    // Probes descriptors 0 to 4095. The match is the client end of a connection this process made:
    // its local port is the peer port the relay saw, and its peer is the relay's listening port.
    // Otherwise the result is -1.
    for (int fd = 0; fd < 4096; ++fd)
        if (PuertoDe(fd, false) == APuerto && PuertoDe(fd, true) == APar)
            return fd;
    return -1;
}

} // namespace

TRelevoLento::TRelevoLento(std::uint16_t ADestino, std::uint64_t ABytesPorSegundo, int AEnvioPar,
                           std::string AOrigen)
    : FDestino(ADestino), FRitmo(ABytesPorSegundo), FEnvioPar(AEnvioPar),
      FOrigen(std::move(AOrigen)) {
    // The thread starts in the body, after every member (FEscucha included) exists, because
    // Aceptar uses them at once.
    FAceptador = std::thread(&TRelevoLento::Aceptar, this);
}

TRelevoLento::~TRelevoLento() {
    FParar = true;
    // Joining the acceptor first stops FHilos from growing while it is walked.
    FAceptador.join();
    for (auto& h : FHilos)
        h.join();
    for (const int s : FSockets)
        ::close(s);
}

void TRelevoLento::Aceptar() {
    while (!FParar) {
        pollfd p{FEscucha.Socket(), POLLIN, 0};
        // The timed poll keeps FEscucha.Aceptar from blocking indefinitely, so FParar is seen
        // within about PasoMs.
        if (::poll(&p, 1, PasoMs) != 1)
            continue;
        const int cliente = FEscucha.Aceptar();
        if (cliente < 0)
            continue;
        // Small buffers on the relay itself, so pacing reaches the sender at once.
        const int tamano = BufferRelevo;
        const int servidor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (const int s : {cliente, servidor}) {
            ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &tamano, sizeof tamano);
            ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &tamano, sizeof tamano);
        }
        // The relay binds to port 0 so the kernel picks the port. When FOrigen is set, its parsed
        // address replaces 127.0.0.1.
        sockaddr_in origen = Loopback(0);
        if (!FOrigen.empty())
            ::inet_pton(AF_INET, FOrigen.c_str(), &origen.sin_addr);
        const sockaddr_in d = Loopback(FDestino);
        // If bind or connect fails, this client is dropped: both sockets are closed and accepting
        // goes on.
        if (::bind(servidor, reinterpret_cast<const sockaddr*>(&origen), sizeof origen) != 0 ||
            ::connect(servidor, reinterpret_cast<const sockaddr*>(&d), sizeof d) != 0) {
            ::close(servidor);
            ::close(cliente);
            continue;
        }
        if (FEnvioPar > 0) {
            // The client's port as the relay sees it, which is the local port of the connecting
            // socket.
            const int propio = SocketPropio(PuertoDe(cliente, true), FEscucha.Puerto());
            if (propio >= 0)
                ::setsockopt(propio, SOL_SOCKET, SO_SNDBUF, &FEnvioPar, sizeof FEnvioPar);
        }
        const std::lock_guard bloqueo(FControl);
        FSockets.push_back(cliente);
        FSockets.push_back(servidor);
        // FSubida counts client-to-server bytes and FBajada counts server-to-client bytes.
        FHilos.emplace_back(&TRelevoLento::Pasar, this, cliente, servidor, std::ref(FSubida));
        FHilos.emplace_back(&TRelevoLento::Pasar, this, servidor, cliente, std::ref(FBajada));
    }
}

// Paces by the clock: each chunk may pass only once the previous ones have had
// their time at the rate. Idle time earns at most a short burst.
void TRelevoLento::Pasar(int AOrigen, int ADestino, std::atomic<std::uint64_t>& ACuenta) {
    auto turno = Reloj::now();
    char bloque[8192];
    // Each chunk is a two-hundredth of a second's worth at the rate, kept between 512 and 8192
    // bytes. For example, 200000 B/s gives 1000 bytes, while 10000 B/s gives 50, which is raised
    // to 512.
    const std::size_t trozo = std::clamp<std::size_t>(FRitmo / 200, 512, sizeof bloque);
    while (!FParar) {
        const auto ahora = Reloj::now();
        if (ahora < turno) {
            std::this_thread::sleep_until(
                std::min(turno, ahora + std::chrono::milliseconds(PasoMs)));
            continue;
        }
        // A turn that lags behind is pulled up to at most 5 ms before now. After idle time, only
        // about 5 ms of credit is left rather than a long burst.
        turno = std::max(turno, ahora - std::chrono::milliseconds(5));
        pollfd p{AOrigen, POLLIN, 0};
        if (::poll(&p, 1, PasoMs) != 1)
            continue;
        const ssize_t n = ::recv(AOrigen, bloque, trozo, 0);
        // End of stream or an error on the source becomes a half-close of the destination, and the
        // other direction keeps running.
        if (n <= 0) {
            ::shutdown(ADestino, SHUT_WR);
            return;
        }
        std::size_t hecho = 0;
        // The send waits on POLLOUT and uses MSG_DONTWAIT, so a full destination only makes this
        // loop retry while still checking FParar. MSG_NOSIGNAL turns a closed peer into an error
        // instead of SIGPIPE.
        while (hecho < static_cast<std::size_t>(n) && !FParar) {
            pollfd q{ADestino, POLLOUT, 0};
            if (::poll(&q, 1, PasoMs) != 1)
                continue;
            const ssize_t m = ::send(ADestino, bloque + hecho, static_cast<std::size_t>(n) - hecho,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            // EAGAIN is retried. Any other send error stops reading from the source and ends this
            // direction.
            if (m < 0 && errno != EAGAIN) {
                ::shutdown(AOrigen, SHUT_RD);
                return;
            }
            if (m > 0)
                hecho += static_cast<std::size_t>(m);
        }
        // Moves the next turn forward by the time n bytes take at the rate. For example, 1000
        // bytes at 200000 B/s adds 5000 µs.
        turno += std::chrono::microseconds(static_cast<std::uint64_t>(n) * 1000000 / FRitmo);
        ACuenta += static_cast<std::uint64_t>(n);
    }
}

} // namespace almacora::pruebas
