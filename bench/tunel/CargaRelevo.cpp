/*
 * Drives bulk traffic both ways at once over loopback TCP and checks every byte. TServidorCarga's
 * acceptor thread gives each accepted socket its own Atender thread. Atender sends a greeting,
 * reads a 52-byte header holding the upload and download counts, sends the download pattern while
 * it receives and checks the upload, then answers with one verdict byte, 'S' or 'N'. Transferir is
 * the client side of the same exchange and times it. TReenvioSshL picks a free loopback port,
 * spawns "ssh -N -L" on it, and waits until the port accepts connections.
 */
#include "bench/tunel/CargaRelevo.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that ssh gets this process's whole environment.
extern char** environ;

namespace almacora::bench {

namespace {

// Both sides rely only on its length: the client reads exactly Saludo.size() bytes.
const std::string Saludo = "\x0a"
                           "5.5.5-carga";

// Byte i of a stream depends on i only; the checksum is FNV-1a over the stream.
char Byte(std::uint64_t AIndice) {
    // The value comes from the index alone, so the sender and the receiver can each make the
    // stream without sharing data; results fall in 0..250. For example, index 1 gives 131, and
    // index 251 gives (251*131 + 1) % 251 = 1.
    return static_cast<char>((AIndice * 131 + AIndice / 251) % 251);
}

bool EnviarPatron(int ASocket, std::uint64_t ALongitud) {
    char bloque[65536];
    // The block is filled from the absolute offset hecho, so the pattern runs on unbroken across
    // 64 KiB blocks.
    for (std::uint64_t hecho = 0; hecho < ALongitud;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bloque, ALongitud - hecho));
        for (std::size_t i = 0; i < n; ++i)
            bloque[i] = Byte(hecho + i);
        std::size_t enviado = 0;
        while (enviado < n) {
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE; partial sends loop until the block is out.
            const ssize_t m = ::send(ASocket, bloque + enviado, n - enviado, MSG_NOSIGNAL);
            if (m <= 0)
                return false;
            enviado += static_cast<std::size_t>(m);
        }
        hecho += n;
    }
    return true;
}

// Receives ALongitud bytes and says whether they are the pattern.
bool RecibirPatron(int ASocket, std::uint64_t ALongitud) {
    char bloque[65536];
    for (std::uint64_t hecho = 0; hecho < ALongitud;) {
        const ssize_t n = ::recv(
            ASocket, bloque,
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bloque, ALongitud - hecho)), 0);
        if (n <= 0)
            return false;
        // Each byte is compared with Byte at its absolute position. A mismatch, an error, an end
        // of stream or a receive timeout all return false.
        for (ssize_t i = 0; i < n; ++i)
            if (bloque[i] != Byte(hecho + static_cast<std::uint64_t>(i)))
                return false;
        hecho += static_cast<std::uint64_t>(n);
    }
    return true;
}

// recv may return fewer bytes than asked, so it loops until ALongitud bytes have arrived or recv
// returns 0 or less.
bool RecibirExacto(int ASocket, char* ADestino, std::size_t ALongitud) {
    for (std::size_t hecho = 0; hecho < ALongitud;) {
        const ssize_t n = ::recv(ASocket, ADestino + hecho, ALongitud - hecho, 0);
        if (n <= 0)
            return false;
        hecho += static_cast<std::size_t>(n);
    }
    return true;
}

sockaddr_in Loopback(std::uint16_t APuerto) {
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = htons(APuerto);
    return d;
}

// Returns -1 when nothing listens yet, which is what the readiness loop in TReenvioSshL polls for.
int Conectar(std::uint16_t APuerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in d = Loopback(APuerto);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&d), sizeof d) != 0) {
        ::close(s);
        return -1;
    }
    // With a 120 s receive timeout, a stalled stream fails recv instead of blocking forever.
    timeval espera{120, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    return s;
}

} // namespace

TServidorCarga::TServidorCarga() {
    // Loops until Aceptar returns a negative value. FHilos is written only on this thread.
    FAceptador = std::thread([this] {
        for (;;) {
            const int s = FEscucha.Aceptar();
            if (s < 0)
                return;
            FHilos.emplace_back(&TServidorCarga::Atender, this, s);
        }
    });
}

TServidorCarga::~TServidorCarga() {
    // FHilos is joined only after the acceptor thread, its only writer, has been joined.
    FEscucha.Cerrar();
    FAceptador.join();
    for (auto& h : FHilos)
        h.join();
}

void TServidorCarga::Atender(int ASocket) {
    timeval espera{120, 0};
    ::setsockopt(ASocket, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    char cabecera[52];
    std::uint64_t subida = 0, bajada = 0;
    if (::send(ASocket, Saludo.data(), Saludo.size(), MSG_NOSIGNAL) > 0 &&
        RecibirExacto(ASocket, cabecera, sizeof cabecera)) {
        // The counts are copied raw, in host byte order, from the same offsets where Transferir
        // writes them.
        std::memcpy(&subida, cabecera + 36, 8);
        std::memcpy(&bajada, cabecera + 44, 8);
        // Sending runs on its own thread while this one receives. With large counts, doing the two
        // in sequence could stall once both socket buffers fill.
        std::thread emisor([&] { EnviarPatron(ASocket, bajada); });
        const bool exacta = RecibirPatron(ASocket, subida);
        emisor.join();
        // The verdict covers only the bytes taken; the client checks what it receives itself.
        const char veredicto = exacta ? 'S' : 'N';
        ::send(ASocket, &veredicto, 1, MSG_NOSIGNAL);
    }
    ::shutdown(ASocket, SHUT_RDWR);
    ::close(ASocket);
}

double Transferir(std::uint16_t APuerto, std::uint64_t ASubida, std::uint64_t ABajada) {
    const int s = Conectar(APuerto);
    if (s < 0)
        return -1;
    const int uno = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    char saludo[64];
    // The MySQL SSL request the tunnel wants first, then the header.
    char cabecera[52] = {0x20,   0x00, 0x00, 0x01, '\x85', '\xae', '\x0f',
                         '\x00', 0,    0,    0,    0x01,   0x21};
    std::memcpy(cabecera + 36, &ASubida, 8);
    std::memcpy(cabecera + 44, &ABajada, 8);
    // The timing covers the greeting, the header, both directions and the verdict byte.
    const auto inicio = std::chrono::steady_clock::now();
    bool exacta = RecibirExacto(s, saludo, Saludo.size()) &&
                  ::send(s, cabecera, sizeof cabecera, MSG_NOSIGNAL) == sizeof cabecera;
    std::thread emisor([&] { EnviarPatron(s, ASubida); });
    // RecibirPatron is called before exacta is tested, so the download is still drained after an
    // earlier failure.
    exacta = RecibirPatron(s, ABajada) && exacta;
    emisor.join();
    char veredicto = 'N';
    // The verdict is read only after the sender thread has finished its upload.
    exacta = RecibirExacto(s, &veredicto, 1) && veredicto == 'S' && exacta;
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    ::close(s);
    return exacta ? segundos : -1;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// then closed so that ssh can bind the port.
TReenvioSshL::TReenvioSshL(const std::string& AUsuario, std::uint16_t APuertoSsh,
                           std::uint16_t ADestino) {
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in d = Loopback(0);
        socklen_t l = sizeof d;
        ::bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&d), &l);
        FPuerto = ntohs(d.sin_port);
        ::close(s);
    }
    const std::string reenvio =
        "127.0.0.1:" + std::to_string(FPuerto) + ":127.0.0.1:" + std::to_string(ADestino);
    const std::string puerto = std::to_string(APuertoSsh);
    const std::string destino = AUsuario + "@127.0.0.1";
    // Host keys go unchecked against a throwaway known_hosts, and only password authentication is
    // used. ExitOnForwardFailure makes ssh quit if it cannot bind the local port.
    std::vector<std::string> argumentos = {"ssh",  "-N",
                                           "-o",   "StrictHostKeyChecking=no",
                                           "-o",   "UserKnownHostsFile=/dev/null",
                                           "-o",   "BatchMode=no",
                                           "-o",   "PreferredAuthentications=password",
                                           "-o",   "HostKeyAlgorithms=ssh-ed25519",
                                           "-o",   "ExitOnForwardFailure=yes",
                                           "-o",   "LogLevel=ERROR",
                                           "-L",   reenvio,
                                           "-p",   puerto,
                                           destino};
    std::vector<char*> argv;
    for (auto& a : argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // ssh's stdin is /dev/null.
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int resultado = ::posix_spawnp(&pid, "ssh", &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (resultado != 0)
        throw std::runtime_error("no se pudo iniciar ssh -L");
    FPid = pid;
    // Up to 200 probes 50 ms apart, about 10 s in all. Each successful probe connection is closed
    // at once.
    for (int i = 0; i < 200; ++i) {
        const int s = Conectar(FPuerto);
        if (s >= 0) {
            ::close(s);
            return;
        }
        ::usleep(50000);
    }
    ::kill(FPid, SIGTERM);
    ::waitpid(FPid, nullptr, 0);
    throw std::runtime_error("ssh -L no escucha");
}

TReenvioSshL::~TReenvioSshL() {
    // FPid is set only after a successful spawn.
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
}

} // namespace almacora::bench
