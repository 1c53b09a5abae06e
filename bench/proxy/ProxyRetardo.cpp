// A TCP proxy on 127.0.0.1 that delays every byte by a fixed time in each direction,
// to measure slow links on one machine. Bounded: at most MaximoConexiones pairs, MaximoPendiente
// bytes held per direction (reading stops until they go out), and a lifetime after
// which it exits. The harness stops it earlier with SIGTERM.
//   Usage: bench_proxy <listen port> <target port> <delay ms each way> [max seconds]
#include "comun/ManejadoresC.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using almacora::TDescriptor;
using Reloj = std::chrono::steady_clock;

namespace {

// Checked against the number of pairs before each poll and each accept, so once it is reached no
// new connection is taken.
constexpr std::size_t MaximoConexiones = 64;
// 64 shifted left by 20 is 67,108,864 bytes. The limit is checked before each read, so a direction
// can pass it by up to one 64 KiB read: at 67,108,800 pending, one more read of 65,536 still goes
// in.
constexpr std::size_t MaximoPendiente = 64u << 20;

// Set only by the signal handlers and checked before each poll, so stopping waits at most for the
// current poll timeout of 500 ms or less.
volatile std::sig_atomic_t GParar = 0;

// One read's bytes, due at the time they may be sent. Hecho counts bytes already sent, so a
// partial send resumes from there on a later pass.
struct TTramo {
    Reloj::time_point Entrega;
    std::string Datos; // empty: the sender closed its side
    std::size_t Hecho = 0;
};

// One direction of a pair: bytes read from Desde wait in Cola until due, then go to Hasta.
struct TSentido {
    std::deque<TTramo> Cola;
    // Bytes read but not yet sent. Leer adds to it and Escribir subtracts each sent count.
    std::size_t Pendiente = 0;
    // Once FinLeido is set, reading stops. FinEntregado is set when that close, after its delay,
    // has been passed on.
    bool FinLeido = false;
    bool FinEntregado = false;
};

struct TPar {
    TDescriptor Cliente, Servidor;
    TSentido Ida, Vuelta; // client to server, server to client
    // Set on a read or send error. The pair is then removed at the end of the same loop pass.
    bool Roto = false;
};

sockaddr_in Direccion(int APuerto) {
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(static_cast<std::uint16_t>(APuerto));
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return d;
}

// Nonblocking, so one slow peer cannot stall the loop. TCP_NODELAY sends small due chunks at once
// instead of holding them back to merge.
void SinEspera(int AFd) {
    fcntl(AFd, F_SETFL, fcntl(AFd, F_GETFL) | O_NONBLOCK);
    int uno = 1;
    setsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
}

void Leer(int AFd, TSentido& ASentido, Reloj::duration ARetardo, bool& ARoto) {
    // Skipping the read over the limit leaves data in the kernel buffer, so TCP flow control slows
    // the sender.
    if (ASentido.FinLeido || ASentido.Pendiente >= MaximoPendiente)
        return;
    char buffer[64 * 1024];
    ssize_t n = read(AFd, buffer, sizeof buffer);
    if (n > 0) {
        // Stamped at read time: data read at t with a 50 ms delay is due at t + 50 ms.
        ASentido.Cola.push_back({Reloj::now() + ARetardo, std::string(buffer, n)});
        ASentido.Pendiente += static_cast<std::size_t>(n);
    } else if (n == 0) {
        ASentido.FinLeido = true;
        // The end of stream is queued like data, so it arrives after the same delay and after all
        // earlier bytes.
        ASentido.Cola.push_back({Reloj::now() + ARetardo, {}});
    } else if (errno != EAGAIN && errno != EINTR) {
        ARoto = true;
    }
}

// Writes what is due; returns false when the peer is gone.
bool Escribir(int AFd, TSentido& ASentido) {
    const auto ahora = Reloj::now();
    // Due times rise in queue order (steady clock plus a fixed delay), so stopping at the first
    // chunk not yet due is enough.
    while (!ASentido.Cola.empty() && ASentido.Cola.front().Entrega <= ahora) {
        TTramo& t = ASentido.Cola.front();
        if (t.Datos.empty()) {
            // Only the write side is shut, so the other direction keeps flowing.
            shutdown(AFd, SHUT_WR);
            ASentido.FinEntregado = true;
            ASentido.Cola.pop_front();
            continue;
        }
        ssize_t n = send(AFd, t.Datos.data() + t.Hecho, t.Datos.size() - t.Hecho, MSG_NOSIGNAL);
        // A would-block send keeps the chunk at the front, so order is kept. Other errors, such as
        // a gone peer, return false; MSG_NOSIGNAL avoids SIGPIPE.
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        t.Hecho += static_cast<std::size_t>(n);
        ASentido.Pendiente -= static_cast<std::size_t>(n);
        // The socket buffer is full, so writing stops for this pass and Vencido's POLLOUT request
        // brings the loop back.
        if (t.Hecho < t.Datos.size())
            return true;
        ASentido.Cola.pop_front();
    }
    return true;
}

// POLLOUT is asked only when something is due, so a writable socket does not wake the loop
// constantly.
bool Vencido(const TSentido& ASentido) {
    return !ASentido.Cola.empty() && ASentido.Cola.front().Entrega <= Reloj::now();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "uso: %s <puerto escucha> <puerto destino> <retardo ms> "
                     "[segundos máximo]\n",
                     argv[0]);
        return 2;
    }
    const int escucha = std::atoi(argv[1]), destino = std::atoi(argv[2]);
    // atoi gives 0 on non-numeric text, so a bad delay argument means no delay.
    const auto retardo = std::chrono::milliseconds(std::atoi(argv[3]));
    const auto limite = Reloj::now() + std::chrono::seconds(argc > 4 ? std::atoi(argv[4]) : 3600);
    // The lambdas capture nothing, so they convert to plain handler functions.
    std::signal(SIGTERM, [](int) { GParar = 1; });
    std::signal(SIGINT, [](int) { GParar = 1; });

    TDescriptor oyente(socket(AF_INET, SOCK_STREAM, 0));
    int uno = 1;
    setsockopt(oyente.Obtener(), SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in d = Direccion(escucha);
    if (bind(oyente.Obtener(), reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 ||
        listen(oyente.Obtener(), 16) != 0) {
        std::perror("bench_proxy: no se puede escuchar");
        return 1;
    }
    // Nonblocking, so accept fails instead of blocking if the queued connection is gone by then;
    // the check on cliente then skips it.
    SinEspera(oyente.Obtener());

    std::list<TPar> pares;
    while (!GParar && Reloj::now() < limite) {
        // A full proxy leaves new clients waiting in the listen queue.
        std::vector<pollfd> fds{{oyente.Obtener(),
                                 static_cast<short>(pares.size() < MaximoConexiones ? POLLIN : 0),
                                 0}};
        auto espera = std::chrono::milliseconds(500);
        for (TPar& p : pares) {
            auto eventos = [&](const TSentido& AEntra, const TSentido& ASale) {
                short e = 0;
                if (!AEntra.FinLeido && AEntra.Pendiente < MaximoPendiente)
                    e |= POLLIN;
                if (Vencido(ASale))
                    e |= POLLOUT;
                return e;
            };
            fds.push_back({p.Cliente.Obtener(), eventos(p.Ida, p.Vuelta), 0});
            fds.push_back({p.Servidor.Obtener(), eventos(p.Vuelta, p.Ida), 0});
            // The timeout is cut to the nearest due time, rounded up so poll does not wake just
            // before it: a chunk due in 12.3 ms gives 13 ms.
            for (const TSentido* s : {&p.Ida, &p.Vuelta})
                if (!s->Cola.empty())
                    espera = std::min(espera, std::chrono::ceil<std::chrono::milliseconds>(
                                                  s->Cola.front().Entrega - Reloj::now()));
        }
        // A due time already past gives a negative count, clamped to 0 so poll only checks without
        // waiting.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, espera.count()))) < 0 &&
            errno != EINTR)
            break;
        if ((fds[0].revents & POLLIN) && pares.size() < MaximoConexiones) {
            TDescriptor cliente(accept(oyente.Obtener(), nullptr, nullptr));
            if (cliente) {
                TDescriptor servidor(socket(AF_INET, SOCK_STREAM, 0));
                sockaddr_in a = Direccion(destino);
                // A blocking connect. If it fails, no pair is made and both descriptors go out of
                // scope.
                if (connect(servidor.Obtener(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    SinEspera(cliente.Obtener());
                    SinEspera(servidor.Obtener());
                    pares.push_back({std::move(cliente), std::move(servidor), {}, {}, false});
                }
            }
        }
        // fds[0] is the listener, followed by each pair's client and server entries in list order,
        // as built above.
        std::size_t k = 1;
        for (TPar& p : pares) {
            const short ec = fds[k++].revents, es = fds[k++].revents;
            // POLLHUP and POLLERR also lead to a read, so the close or error shows in read's
            // result.
            if (ec & (POLLIN | POLLHUP | POLLERR))
                Leer(p.Cliente.Obtener(), p.Ida, retardo, p.Roto);
            if (es & (POLLIN | POLLHUP | POLLERR))
                Leer(p.Servidor.Obtener(), p.Vuelta, retardo, p.Roto);
            // Writes are tried on every pass, not only on POLLOUT, because a chunk may have become
            // due during poll's wait.
            if (!Escribir(p.Servidor.Obtener(), p.Ida) || !Escribir(p.Cliente.Obtener(), p.Vuelta))
                p.Roto = true;
        }
        // An error drops the pair at once, along with any bytes still queued.
        pares.remove_if(
            [](const TPar& p) { return p.Roto || (p.Ida.FinEntregado && p.Vuelta.FinEntregado); });
    }
    return 0;
}
