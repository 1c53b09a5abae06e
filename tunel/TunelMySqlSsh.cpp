/*
 * Builds the tunnel in order: it connects a TCP socket to the SSH server, runs the libssh2
 * handshake, checks the server's SHA-256 host key against the pinned text, and authenticates with
 * a password. It then opens a loopback listener and hands the listener, the session and the socket
 * to a TReenvioMySqlSsh thread. One deadline, counted from the start of the constructor, bounds
 * the whole set-up. When it passes, a TPlazoSocket thread shuts the socket down, so a slow server
 * makes libssh2 fail instead of waiting. Any failure in the constructor runs Desmontar, which
 * stops the forwarding thread before it frees the session, the socket and the library handle.
 */
#include "tunel/TunelMySqlSsh.h"

#include "comun/Errores.h"
#include "comun/ManejadoresC.h"
#include "comun/Secretos.h"
#include "comun/Servidores.h"
#include "tunel/ApiSsh2.h"
#include "tunel/ErrorTunel.h"
#include "tunel/ReenvioMySqlSsh.h"
#include "tunel/SocketsTunel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace almacora {

std::string TextoHuella(const unsigned char* ADigesto) {
    unsigned char base64[45];
    // 32 bytes give 44 Base64 characters, the last of them the '=' pad. EVP_EncodeBlock also
    // writes a terminating NUL, hence the 45-byte buffer and the 43 characters kept.
    EVP_EncodeBlock(base64, ADigesto, 32);
    return "SHA256:" + std::string(reinterpret_cast<const char*>(base64), 43);
}

namespace {

// Waits for a non-blocking connect to finish; returns its outcome as an errno value.
int EsperarConexion(int ASocket, std::uint64_t APlazo) {
    for (;;) {
        const std::uint64_t ahora = MilisegundosMonotonicos();
        // The wait is capped at 0x7fffffff ms because poll takes an int. A deadline already past
        // gives 0, a poll that only checks.
        const int restante =
            ahora >= APlazo ? 0
                            : static_cast<int>(std::min<std::uint64_t>(APlazo - ahora, 0x7fffffff));
        pollfd p{ASocket, POLLOUT, 0};
        const int listos = ::poll(&p, 1, restante);
        // An interrupted poll starts again, with the time left recomputed from the same deadline.
        if (listos < 0 && errno == EINTR)
            continue;
        if (listos < 0)
            return errno;
        // No readiness before the deadline is reported as ETIMEDOUT.
        if (listos == 0)
            return ETIMEDOUT;
        int pendiente = 0;
        socklen_t longitud = sizeof pendiente;
        // Once the socket is writable, SO_ERROR holds the connect's outcome: 0 on success, or the
        // errno it failed with.
        ComprobarSocket(::getsockopt(ASocket, SOL_SOCKET, SO_ERROR, &pendiente, &longitud),
                        "No se pudo comprobar el socket SSH");
        return pendiente;
    }
}

} // namespace

int ConectarDirecciones(const addrinfo* ADirecciones, std::uint64_t APlazo) {
    // ECONNREFUSED is reported when no address gets tried, as with an empty list or a deadline
    // already past. Otherwise the error of the last address tried is reported.
    int ultimoError = ECONNREFUSED;
    for (const addrinfo* d = ADirecciones; d != nullptr && MilisegundosMonotonicos() < APlazo;
         d = d->ai_next) {
        TDescriptor s(::socket(d->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
        if (!s) {
            ultimoError = errno;
            continue;
        }
        // The non-blocking connect lets EsperarConexion bound the wait by the shared deadline
        // rather than by the kernel's own connect time-out.
        ConfigurarNoBloqueante(s.Obtener(), true);
        if (::connect(s.Obtener(), d->ai_addr, d->ai_addrlen) == 0)
            ultimoError = 0;
        else if (errno == EINPROGRESS)
            ultimoError = EsperarConexion(s.Obtener(), APlazo);
        else
            ultimoError = errno;
        if (ultimoError == 0) {
            // The caller gets a blocking socket, as the header promises. Soltar hands the
            // descriptor over instead of leaving it to s.
            ConfigurarNoBloqueante(s.Obtener(), false);
            return s.Soltar();
        }
    }
    throw ETunel("No se pudo conectar al servidor SSH", oetSocket, ultimoError);
}

int ConectarServidorSsh(const std::string& AServidor, std::uint16_t APuerto,
                        std::int32_t ATiempoMs) {
    addrinfo pistas{};
    pistas.ai_family = AF_UNSPEC;
    pistas.ai_socktype = SOCK_STREAM;
    pistas.ai_protocol = IPPROTO_TCP;
    addrinfo* direcciones = nullptr;
    const std::string servidor = ServidorParaBiblioteca(AServidor, MensajeServidorSshNoValido);
    const int resultado =
        ::getaddrinfo(servidor.c_str(), std::to_string(APuerto).c_str(), &pistas, &direcciones);
    // A getaddrinfo failure carries getaddrinfo's own return code, not errno.
    if (resultado != 0)
        throw ETunel(fmt::format("No se pudo resolver el servidor SSH ({}).", resultado));
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> liberar(direcciones,
                                                                       &::freeaddrinfo);
    // A negative ATiempoMs counts as 0.
    const std::uint64_t plazo =
        MilisegundosMonotonicos() + static_cast<std::uint64_t>(std::max(ATiempoMs, 0));
    return ConectarDirecciones(direcciones, plazo);
}

namespace {

// One deadline for the whole SSH set-up. libssh2's own time-out bounds each
// wait, so a server that keeps sending (endless lines before its banner, a
// trickle) would hold it for ever; past the deadline the socket is shut down,
// and every read of libssh2 then sees the end at once.
class TPlazoSocket {
public:
    TPlazoSocket(int ASocket, std::uint64_t APlazo)
        : FHilo([this, ASocket, APlazo](std::stop_token AParada) {
              std::mutex control;
              std::unique_lock bloqueo(control);
              std::condition_variable_any aviso;
              const std::uint64_t ahora = MilisegundosMonotonicos();
              const auto restante = std::chrono::milliseconds(APlazo > ahora ? APlazo - ahora : 0);
              aviso.wait_for(bloqueo, AParada, restante, [] { return false; });
              // Only a wake-up by time-out marks the deadline as passed and shuts the socket. A
              // stop from Terminar leaves the socket alone.
              if (!AParada.stop_requested()) {
                  FVencido = true;
                  ::shutdown(ASocket, SHUT_RDWR);
              }
          }) {}
    // Ends the watch; true when the deadline had passed first.
    bool Terminar() {
        FHilo.request_stop();
        // The joinable check lets a repeated call return the stored outcome without joining a
        // second time.
        if (FHilo.joinable())
            FHilo.join();
        return FVencido;
    }

private:
    std::atomic<bool> FVencido{false};
    std::jthread FHilo;
};

class TTunelMySqlSsh final : public ITunelMySqlSsh {
public:
    TTunelMySqlSsh(const std::string& AServidorSsh, const std::string& AUsuario,
                   const std::string& AClave, const std::string& AHuella,
                   const std::string& AServidorMySql, std::uint16_t APuertoSsh,
                   std::uint16_t APuertoMySql, std::int32_t ATiempoMs, int AIntervaloKeepAliveSeg,
                   int AMaximoClientes);
    ~TTunelMySqlSsh() override { Desmontar(); }

    std::uint16_t Puerto() const override { return FPuerto; }
    // Activo is false both while no forwarder exists and after its thread has ended.
    bool Activo() const override { return FHilo && !FHilo->Terminado(); }
    std::string MotivoFin() const override { return FHilo ? FHilo->MotivoFin() : std::string(); }

private:
    void ComprobarHuella(const std::string& AHuella);
    void AutenticarUsuario(const std::string& AUsuario, const std::string& AClave);
    TDescriptor CrearEscucha();
    void Desmontar();

    // Declaration order is teardown order backwards: the thread goes first,
    // then the session, then the socket it ran on.
    std::shared_ptr<TApiSsh2> FApi;
    TDescriptor FSocketSsh;
    TSesionSsh FSesion;
    // The forwarder, which runs the forwarding thread.
    std::unique_ptr<TReenvioMySqlSsh> FHilo;
    std::uint16_t FPuerto = 0;
};

TTunelMySqlSsh::TTunelMySqlSsh(const std::string& AServidorSsh, const std::string& AUsuario,
                               const std::string& AClave, const std::string& AHuella,
                               const std::string& AServidorMySql, std::uint16_t APuertoSsh,
                               std::uint16_t APuertoMySql, std::int32_t ATiempoMs,
                               int AIntervaloKeepAliveSeg, int AMaximoClientes) {
    // The deadline is fixed here, so the time spent connecting also comes out of the set-up's
    // budget.
    const std::uint64_t plazo =
        MilisegundosMonotonicos() + static_cast<std::uint64_t>(std::max(ATiempoMs, 0));
    // The database server's name goes to the SSH server, which resolves it.
    const std::string servidorMySql =
        ServidorParaBiblioteca(AServidorMySql, MensajeServidorNoValido);
    try {
        FApi = ObtenerApiSsh2();
        // The connection gets the full ATiempoMs from its own start, but the watch below still
        // ends at plazo.
        FSocketSsh.Restablecer(ConectarServidorSsh(AServidorSsh, APuertoSsh, ATiempoMs));
        // The database protocol's small packets must not wait for coalescing.
        const int uno = 1;
        ComprobarSocket(
            ::setsockopt(FSocketSsh.Obtener(), IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno),
            "No se pudo configurar el socket SSH");
        FSesion = TSesionSsh(FApi->CrearSesion(nullptr, nullptr, nullptr, nullptr), {FApi});
        if (!FSesion)
            throw ETunel("No se pudo crear la sesión SSH.");
        // Bounds each blocking libssh2 call of this session by ATiempoMs.
        FApi->TiempoEspera(FSesion.get(), ATiempoMs);
        // The server is asked for its ED25519 host key, the key type the pinned fingerprint is
        // expected to be for.
        ComprobarSsh(FApi->PreferirMetodo(FSesion.get(), LIBSSH2_METHOD_HOSTKEY, "ssh-ed25519"),
                     "No se pudo seleccionar la clave de servidor ED25519");
        // The watch covers negotiation, the host-key check and authentication, and it ends at the
        // deadline fixed above.
        TPlazoSocket vigilancia(FSocketSsh.Obtener(), plazo);
        try {
            ComprobarSsh(FApi->Negociar(FSesion.get(), FSocketSsh.Obtener()),
                         "No se pudo negociar la sesión SSH");
            ComprobarHuella(AHuella);
            AutenticarUsuario(AUsuario, AClave);
        } catch (const EAlmacora&) {
            // When the deadline has passed, the shutdown of the socket is what made the step fail,
            // so the time-out is reported instead of libssh2's error.
            if (vigilancia.Terminar())
                throw ETunel("Tiempo agotado al negociar la sesión SSH.");
            throw;
        }
        // The last step can succeed just as the deadline passes and the socket is shut down. In
        // that case the tunnel is refused rather than run on a dead socket.
        if (vigilancia.Terminar())
            throw ETunel("Tiempo agotado al negociar la sesión SSH.");
        // Keep-alives ask for a reply, and their interval is never below 2 seconds.
        FApi->ConfigurarKeepAlive(FSesion.get(), 1,
                                  static_cast<unsigned>(std::max(AIntervaloKeepAliveSeg, 2)));
        // CrearEscucha runs before the forwarder is built and sets FPuerto as it does.
        FHilo = std::make_unique<TReenvioMySqlSsh>(FApi, CrearEscucha(), FSesion.get(),
                                                   servidorMySql, APuertoMySql, ATiempoMs,
                                                   FSocketSsh.Obtener(), AMaximoClientes);
        try {
            // A thread that cannot start raises std::system_error, and its error code is carried
            // on in ESistemaOperativo.
            FHilo->Iniciar();
        } catch (const std::system_error& e) {
            FHilo.reset();
            throw ESistemaOperativo("No se pudo iniciar el reenvío del túnel SSH.",
                                    e.code().value());
        }
    } catch (...) {
        // A constructor that throws runs no destructor, so the teardown is done here before the
        // error is passed on.
        Desmontar();
        throw;
    }
}

void TTunelMySqlSsh::ComprobarHuella(const std::string& AHuella) {
    // Huella gives the raw 32-byte SHA-256 digest of the server's host key, or null.
    const char* digesto = FApi->Huella(FSesion.get(), LIBSSH2_HOSTKEY_HASH_SHA256);
    if (digesto == nullptr)
        throw ETunel("No se pudo calcular la huella del servidor SSH.");
    // The comparison is of exact text: "SHA256:" followed by 43 Base64 characters. A fingerprint
    // written in any other form never matches.
    if (TextoHuella(reinterpret_cast<const unsigned char*>(digesto)) != AHuella)
        throw ETunel("La huella del servidor SSH no coincide.");
}

void TTunelMySqlSsh::AutenticarUsuario(const std::string& AUsuario, const std::string& AClave) {
    TSecretoTemporal clave(AClave);
    ComprobarSsh(FApi->Autenticar(FSesion.get(), AUsuario.data(),
                                  static_cast<unsigned>(AUsuario.size()), clave.Texto().data(),
                                  static_cast<unsigned>(clave.Texto().size()), nullptr),
                 "No se pudo autenticar al usuario SSH");
}

TDescriptor TTunelMySqlSsh::CrearEscucha() {
    // Without SO_REUSEADDR no other socket can bind the port while it listens;
    // close-on-exec keeps it out of any child process.
    TDescriptor escucha(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    // An invalid descriptor becomes -1, so the errno left by socket() is the one reported.
    ComprobarSocket(escucha ? 0 : -1, "No se pudo crear el socket MySQL local");
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    // Bound to loopback only, so only processes on this machine can connect.
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port. getsockname reads the port back below into FPuerto.
    direccion.sin_port = 0;
    ComprobarSocket(
        ::bind(escucha.Obtener(), reinterpret_cast<sockaddr*>(&direccion), sizeof direccion),
        "No se pudo reservar el puerto local del túnel");
    ComprobarSocket(::listen(escucha.Obtener(), SOMAXCONN),
                    "No se pudo escuchar en el puerto local del túnel");
    socklen_t longitud = sizeof direccion;
    ComprobarSocket(
        ::getsockname(escucha.Obtener(), reinterpret_cast<sockaddr*>(&direccion), &longitud),
        "No se pudo obtener el puerto local del túnel");
    FPuerto = ntohs(direccion.sin_port);
    // Non-blocking, so an accept in the forwarding thread returns at once when no client is
    // waiting.
    ConfigurarNoBloqueante(escucha.Obtener(), true);
    return escucha;
}

// The thread is stopped first because it uses the session and the socket. The session goes before
// the socket it runs on, and the library handle goes last. Each member is reset as it is released,
// so a repeated call has nothing left to free.
void TTunelMySqlSsh::Desmontar() {
    if (FHilo) {
        FHilo->Terminar();
        FHilo.reset();
    }
    FSesion.reset();
    FSocketSsh.Restablecer();
    FApi.reset();
}

} // namespace

std::shared_ptr<ITunelMySqlSsh>
CrearTunelMySqlSsh(const std::string& AServidorSsh, const std::string& AUsuario,
                   const std::string& AClave, const std::string& AHuella,
                   const std::string& AServidorMySql, std::uint16_t APuertoSsh,
                   std::uint16_t APuertoMySql, std::int32_t ATiempoMs, int AIntervaloKeepAliveSeg,
                   int AMaximoClientes) {
    // Construction either ends with the forwarder running or throws after Desmontar has released
    // everything.
    return std::make_shared<TTunelMySqlSsh>(AServidorSsh, AUsuario, AClave, AHuella, AServidorMySql,
                                            APuertoSsh, APuertoMySql, ATiempoMs,
                                            AIntervaloKeepAliveSeg, AMaximoClientes);
}

} // namespace almacora
