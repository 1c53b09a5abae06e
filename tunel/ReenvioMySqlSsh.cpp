#include "tunel/ReenvioMySqlSsh.h"

#include "comun/Errores.h"
#include "tunel/ErrorTunel.h"
#include "tunel/SocketsTunel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace almacora {

namespace {

// Passes wait at most this long, so time-outs and the terminate request are seen.
constexpr int EsperaConClientesMs = 5;
constexpr int EsperaSinClientesMs = 25;

// What the tunnel sends the server in place of a refused client: a plain login
// of an account that does not exist. The server counts a failed login, not a
// broken handshake, so refused clients never get the SSH host blocked
// (max_connect_errors). No byte of the refused client reaches the server.
const std::string LoginRechazado = [] {
    const std::string usuario = "tunel_rechazado";
    std::string carga = {
        '\x01', '\x82', '\x00', '\x00', // LONG_PASSWORD | PROTOCOL_41 | SECURE_CONNECTION
        '\x00', '\x00', '\x00', '\x01', // max packet
        '\x21'};                        // utf8
    carga += std::string(23, '\0');
    carga += usuario + '\0';
    carga += '\0'; // no authentication data
    std::string paquete = {static_cast<char>(carga.size()), '\0', '\0', '\x01'};
    return paquete + carga;
}();

bool EsBloqueo(int AError) {
    return AError == EAGAIN || AError == EWOULDBLOCK;
}

bool EsPerdidaDeConexion(int ACodigo) {
    return ACodigo == LIBSSH2_ERROR_SOCKET_SEND || ACodigo == LIBSSH2_ERROR_SOCKET_DISCONNECT ||
           ACodigo == LIBSSH2_ERROR_SOCKET_RECV;
}

[[noreturn]] void ComunicacionPerdida(int ACodigo) {
    ComprobarSsh(ACodigo, "Se perdió la comunicación SSH");
    throw ETunel("Se perdió la comunicación SSH");
}

[[noreturn]] void TiempoAgotado() {
    throw ETunel("Tiempo agotado al escribir por SSH.");
}

// The session in one mode for a scope and in the other after it, also when the
// scope is left by an exception: the forwarding runs it non-blocking and turns
// it blocking only around the calls libssh2 cannot resume.
class TModoSesionSsh {
public:
    TModoSesionSsh(const TApiSsh2& AApi, LIBSSH2_SESSION* ASesion, bool ABloqueante)
        : FApi(AApi), FSesion(ASesion), FBloqueante(ABloqueante) {
        FApi.Bloqueante(FSesion, FBloqueante ? 1 : 0);
    }
    ~TModoSesionSsh() { FApi.Bloqueante(FSesion, FBloqueante ? 0 : 1); }
    TModoSesionSsh(const TModoSesionSsh&) = delete;
    TModoSesionSsh& operator=(const TModoSesionSsh&) = delete;

private:
    const TApiSsh2& FApi;
    LIBSSH2_SESSION* FSesion;
    bool FBloqueante;
};

// Waiting clients closed per pass once the cap is reached, so a burst is cleared
// quickly and the forwarded ones are still served between batches.
constexpr int ExcedentesPorPaso = 64;

using enum TEstadoCliente;
using enum TSucesoCliente;
using enum TEfectoCliente;

struct TFilaTransicion {
    TEstadoCliente Estado;
    TSucesoCliente Suceso;
    TEstadoCliente Siguiente;
    TEfectoCliente Efecto;
};

// Every pair the forwarding produces. Each side ends on its own: after the
// client's end the server's reply still flows, after the server's end the
// client may still send.
constexpr TFilaTransicion TablaTransiciones[] = {
    // Waiting for the TLS request: server bytes flow to the client, client bytes are held.
    {ecEsperandoTls, scTlsVerificado, ecAbierta, efNinguno},
    {ecEsperandoTls, scRechazo, ecCerrada, efRechazar},
    {ecEsperandoTls, scFinCliente, ecCerrada, efRechazar},
    {ecEsperandoTls, scFinCanal, ecCerrada, efNinguno},
    {ecEsperandoTls, scFallo, ecCerrada, efNinguno},
    {ecAbierta, scFinCliente, ecDrenandoACliente, efEnviarFinCanal},
    {ecAbierta, scFinCanal, ecDrenandoASsh, efCerrarEscritura},
    {ecAbierta, scFallo, ecCerrada, efNinguno},
    {ecDrenandoACliente, scFinCanal, ecCerrada, efNinguno},
    {ecDrenandoACliente, scFallo, ecCerrada, efNinguno},
    {ecDrenandoASsh, scFinCliente, ecCerrada, efEnviarFinCanal},
    // A channel read left pending before the end was seen may report it again.
    {ecDrenandoASsh, scFinCanal, ecDrenandoASsh, efNinguno},
    {ecDrenandoASsh, scFallo, ecCerrada, efNinguno},
    // A call still pending on a closed client may report its channel's end or a failure.
    {ecCerrada, scFinCanal, ecCerrada, efNinguno},
    {ecCerrada, scFallo, ecCerrada, efNinguno},
};

bool PeticionTlsValida(const TBufferTunel& ABuffer) {
    const auto* d = reinterpret_cast<const unsigned char*>(ABuffer.Datos.data());
    return d[0] == 0x20 && d[1] == 0x00 && d[2] == 0x00 && d[3] == 0x01 && (d[5] & 0x08);
}

} // namespace

const char* NombreEstadoCliente(TEstadoCliente AEstado) {
    switch (AEstado) {
    case ecEsperandoTls:
        return "ecEsperandoTls";
    case ecAbierta:
        return "ecAbierta";
    case ecDrenandoACliente:
        return "ecDrenandoACliente";
    case ecDrenandoASsh:
        return "ecDrenandoASsh";
    case ecCerrada:
        return "ecCerrada";
    }
    return "?";
}

const char* NombreSucesoCliente(TSucesoCliente ASuceso) {
    switch (ASuceso) {
    case scTlsVerificado:
        return "scTlsVerificado";
    case scFinCliente:
        return "scFinCliente";
    case scFinCanal:
        return "scFinCanal";
    case scRechazo:
        return "scRechazo";
    case scFallo:
        return "scFallo";
    }
    return "?";
}

TTransicionCliente TransicionCliente(TEstadoCliente AEstado, TSucesoCliente ASuceso) {
    for (const TFilaTransicion& fila : TablaTransiciones)
        if (fila.Estado == AEstado && fila.Suceso == ASuceso)
            return {fila.Siguiente, fila.Efecto, true};
    return {ecCerrada, efNinguno, false};
}

TConexionMySql::TConexionMySql(TDescriptor ASocket, unsigned ANumero)
    : FSocket(std::move(ASocket)), FInicio(MilisegundosMonotonicos()), FNumero(ANumero) {
    const int uno = 1;
    ComprobarSocket(::setsockopt(FSocket.Obtener(), IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno),
                    "No se pudo configurar el socket MySQL");
    ConfigurarNoBloqueante(FSocket.Obtener(), true);
}

TReenvioMySqlSsh::TReenvioMySqlSsh(std::shared_ptr<TApiSsh2> AApi, TDescriptor AEscucha,
                                   LIBSSH2_SESSION* ASesion, std::string ADestino,
                                   std::uint16_t APuertoDestino, int32_t AEsperaMs, int ASocketSsh,
                                   int AMaximoClientes)
    : FApi(std::move(AApi)), FEscucha(std::move(AEscucha)), FSesion(ASesion),
      FDestino(std::move(ADestino)), FPuertoDestino(APuertoDestino), FEsperaMs(AEsperaMs),
      FSocketSsh(ASocketSsh),
      FMaximoClientes(static_cast<std::size_t>(std::max(AMaximoClientes, 1))),
      FUsuario(::geteuid()) {}

TReenvioMySqlSsh::~TReenvioMySqlSsh() {
    Terminar();
}

std::string TReenvioMySqlSsh::MotivoFin() const {
    const std::lock_guard bloqueo(FControlMotivo);
    return FMotivoFin;
}

void TReenvioMySqlSsh::Iniciar() {
    FHilo = std::jthread([this](std::stop_token AParada) { Ejecutar(AParada); });
}

void TReenvioMySqlSsh::Terminar() {
    if (FHilo.joinable()) {
        FHilo.request_stop();
        FHilo.join();
    }
}

void TReenvioMySqlSsh::Ejecutar(std::stop_token AParada) {
    TListaClientes lista;
    const auto espera = static_cast<std::uint64_t>(FEsperaMs);
    {
        // Blocking again when the loop ends, before the channels are freed below.
        const TModoSesionSsh noBloqueante(*FApi, FSesion, false);
        try {
            // Bounds the blocking sends of the keep-alive.
            const timeval plazo{FEsperaMs / 1000, (FEsperaMs % 1000) * 1000};
            ::setsockopt(FSocketSsh, SOL_SOCKET, SO_SNDTIMEO, &plazo, sizeof plazo);
            while (!AParada.stop_requested()) {
                if (!SesionLibre()) {
                    TConexionMySql& pendiente = *FPendiente.Cliente;
                    if (FPendiente.Operacion == TOperacionSsh::opEscribir)
                        EscribirEnSsh(pendiente);
                    else
                        LeerDeSsh(pendiente);
                    if (!SesionLibre() && MilisegundosMonotonicos() - FPendiente.Desde >= espera)
                        TiempoAgotado();
                }
                if (SesionLibre()) {
                    Depurar(lista);
                    Aceptar(lista);
                    EnviarKeepAlive();
                }
                Atender(lista);
                Esperar(lista);
            }
        } catch (const EAlmacora& e) {
            // For the clients the ending is the whole report: the listener and
            // every client close, and the tunnel turns inactive so the next
            // connection builds a new one. The reason stays for diagnostics.
            const std::lock_guard bloqueo(FControlMotivo);
            FMotivoFin = e.what();
        } catch (...) {
            const std::lock_guard bloqueo(FControlMotivo);
            FMotivoFin = "El reenvío del túnel SSH se detuvo por un fallo inesperado.";
        }
    }
    FEscucha.Restablecer();
    FPendiente = {};
    lista.clear();
    FTerminado = true;
}

// The one place where a connection changes state: the table says what comes
// next and which side effect goes with it. A change that needs to send on the
// session is only asked for while no packet is pending.
void TReenvioMySqlSsh::Cambiar(TConexionMySql& ACliente, TSucesoCliente ASuceso) {
    const TTransicionCliente transicion = TransicionCliente(ACliente.FEstado, ASuceso);
    // A channel the server already closed has nothing left to end.
    const TEstadoCliente siguiente =
        Efectuar(ACliente, transicion.Efecto) ? transicion.Siguiente : ecCerrada;
    if (TrazaTunelPedida())
        std::fprintf(stderr, "túnel: cliente %u: %s + %s -> %s%s\n", ACliente.FNumero,
                     NombreEstadoCliente(ACliente.FEstado), NombreSucesoCliente(ASuceso),
                     NombreEstadoCliente(siguiente), transicion.Esperada ? "" : " (no prevista)");
    if (siguiente != ACliente.FEstado)
        ACliente.FActividad = true;
    ACliente.FEstado = siguiente;
}

bool TReenvioMySqlSsh::Efectuar(TConexionMySql& ACliente, TEfectoCliente AEfecto) {
    switch (AEfecto) {
    case efNinguno:
        break;
    case efRechazar:
        Rechazar(ACliente);
        break;
    case efEnviarFinCanal:
        return EnviarFin(ACliente);
    case efCerrarEscritura:
        ::shutdown(ACliente.FSocket.Obtener(), SHUT_WR);
        break;
    }
    return true;
}

// The refused client's bytes are dropped; the server gets a login it refuses.
void TReenvioMySqlSsh::Rechazar(TConexionMySql& ACliente) {
    ssize_t resultado = 0;
    {
        const TModoSesionSsh bloqueante(*FApi, FSesion, true);
        resultado = FApi->EscribirCanal(ACliente.FCanal.get(), 0, LoginRechazado.data(),
                                        LoginRechazado.size());
    }
    if (resultado == LIBSSH2_ERROR_TIMEOUT)
        TiempoAgotado();
    if (EsPerdidaDeConexion(static_cast<int>(resultado)))
        ComunicacionPerdida(static_cast<int>(resultado));
}

bool TReenvioMySqlSsh::EnviarFin(TConexionMySql& ACliente) {
    int resultado = 0;
    {
        const TModoSesionSsh bloqueante(*FApi, FSesion, true);
        resultado = FApi->EnviarFinCanal(ACliente.FCanal.get());
    }
    if (resultado == LIBSSH2_ERROR_TIMEOUT)
        TiempoAgotado();
    if (EsPerdidaDeConexion(resultado))
        ComunicacionPerdida(resultado);
    return resultado == 0;
}

void TReenvioMySqlSsh::Depurar(TListaClientes& ALista) {
    for (auto i = ALista.size(); i-- > 0;) {
        if (ALista[i]->Estado() != ecCerrada)
            continue;
        {
            const TModoSesionSsh bloqueante(*FApi, FSesion, true);
            ALista.erase(ALista.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (FApi->DireccionesBloqueo(FSesion) & LIBSSH2_SESSION_BLOCK_OUTBOUND)
            TiempoAgotado();
    }
}

void TReenvioMySqlSsh::Aceptar(TListaClientes& ALista) {
    // Runs after Depurar: every client in the list still holds its channel.
    if (ALista.size() >= FMaximoClientes) {
        RechazarExcedentes();
        return;
    }
    TDescriptor socket = AceptarPropio();
    if (!socket)
        return;
    ALista.push_back(std::make_unique<TConexionMySql>(std::move(socket), ++FClientes));
    if (TrazaTunelPedida())
        std::fprintf(stderr, "túnel: cliente %u aceptado: %s\n", FClientes,
                     NombreEstadoCliente(ecEsperandoTls));
    TConexionMySql& cliente = *ALista.back();
    cliente.FActividad = true;
    {
        const TModoSesionSsh bloqueante(*FApi, FSesion, true);
        cliente.FCanal = TCanalSsh(
            FApi->AbrirCanal(FSesion, FDestino.c_str(), FPuertoDestino, "127.0.0.1", 0), {FApi});
    }
    if (cliente.FCanal)
        return;
    Cambiar(cliente, scFallo);
    const int error = FApi->UltimoError(FSesion);
    if (EsPerdidaDeConexion(error))
        ComunicacionPerdida(error);
    if (error == LIBSSH2_ERROR_TIMEOUT)
        TiempoAgotado();
}

TDescriptor TReenvioMySqlSsh::AceptarPropio() {
    // A bounded batch per pass, so a flood from another user still leaves the
    // forwarded clients served between batches.
    for (int i = 0; i < ExcedentesPorPaso; ++i) {
        TDescriptor socket(::accept4(FEscucha.Obtener(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket) {
            // A client that gave up before being accepted is nobody waiting either.
            if (EsBloqueo(errno) || errno == ECONNABORTED || errno == EINTR)
                return {};
            ComprobarSocket(-1, "No se pudo aceptar la conexión MySQL local");
        }
        // The listener is on loopback, where every local user can connect; the
        // database behind it is this user's alone. An owner the kernel does not
        // tell is nobody's.
        const std::optional<uid_t> usuario = UsuarioDelPar(socket.Obtener());
        if (usuario == FUsuario)
            return socket;
        if (TrazaTunelPedida())
            std::fprintf(stderr, "túnel: cliente de otro usuario (%ld) cerrado\n",
                         usuario ? static_cast<long>(*usuario) : -1L);
    }
    return {};
}

void TReenvioMySqlSsh::RechazarExcedentes() {
    for (int i = 0; i < ExcedentesPorPaso; ++i) {
        // Closed as it goes out of scope: the client sees its connection end at once.
        const TDescriptor socket(::accept4(FEscucha.Obtener(), nullptr, nullptr, SOCK_CLOEXEC));
        if (socket)
            continue;
        if (EsBloqueo(errno) || errno == ECONNABORTED || errno == EINTR)
            return;
        ComprobarSocket(-1, "No se pudo aceptar la conexión MySQL local");
    }
}

// libssh2 cannot resume a keep-alive that went out in part (it would hold the
// session until the next one, 30 s later). It is tiny, so it goes out with the
// socket blocking, bounded by the send time-out, and only when the socket
// takes data now.
void TReenvioMySqlSsh::EnviarKeepAlive() {
    const std::uint64_t ahora = MilisegundosMonotonicos();
    if (ahora < FProximoKeepAlive)
        return;
    pollfd p{FSocketSsh, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
        return;
    ConfigurarNoBloqueante(FSocketSsh, false);
    int segundos = 0;
    const int resultado = FApi->EnviarKeepAlive(FSesion, &segundos);
    ConfigurarNoBloqueante(FSocketSsh, true);
    if (resultado != 0 && resultado != LIBSSH2_ERROR_EAGAIN)
        ComunicacionPerdida(resultado);
    if (FApi->DireccionesBloqueo(FSesion) & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        TiempoAgotado();
    FProximoKeepAlive = ahora + static_cast<std::uint64_t>(std::max(segundos, 1)) * 1000u;
}

void TReenvioMySqlSsh::Atender(TListaClientes& ALista) {
    const std::uint64_t ahora = MilisegundosMonotonicos();
    for (auto& elemento : ALista) {
        TConexionMySql& c = *elemento;
        if (c.Estado() == ecCerrada)
            continue;
        LeerDeMySql(c);
        if (c.Estado() == ecEsperandoTls &&
            ahora - c.FInicio >= static_cast<std::uint64_t>(FEsperaMs) && SesionLibre())
            Cambiar(c, scRechazo);
        if (c.Estado() == ecCerrada)
            continue;
        if (SesionLibre() && c.HaciaSsh() && !c.FDesdeMySql.Vacio() &&
            FApi->VentanaEscritura(c.FCanal.get(), nullptr) != 0)
            EscribirEnSsh(c);
        if (SesionLibre() && c.HaciaCliente() && c.FDesdeSsh.Vacio())
            LeerDeSsh(c);
        EscribirEnMySql(c);
    }
}

void TReenvioMySqlSsh::LeerDeMySql(TConexionMySql& ACliente) {
    TBufferTunel& b = ACliente.FDesdeMySql;
    const bool esperandoTls = ACliente.Estado() == ecEsperandoTls;
    if (b.Vacio())
        b.Posicion = b.Longitud = 0;
    // Before the check the first packet gathers; after it, a side is read again
    // only once its buffer has been passed on, so a slow channel slows the client.
    const bool recibir =
        esperandoTls ? b.Longitud < LongitudPeticionTls : ACliente.HaciaSsh() && b.Vacio();
    if (recibir) {
        const ssize_t leidos = ::recv(ACliente.FSocket.Obtener(), b.Datos.data() + b.Longitud,
                                      static_cast<size_t>(TamanoBufferTunel - b.Longitud), 0);
        if (leidos > 0) {
            b.Longitud += static_cast<int32_t>(leidos);
            ACliente.FActividad = true;
        } else if (leidos < 0 && !EsBloqueo(errno)) {
            Cambiar(ACliente, scFallo);
            return;
        } else if (leidos == 0) {
            // Seen again on every receive, so it waits for the session if need be.
            if (SesionLibre())
                Cambiar(ACliente, scFinCliente);
            return;
        }
    }
    if (esperandoTls && b.Longitud >= LongitudPeticionTls) {
        if (PeticionTlsValida(b))
            Cambiar(ACliente, scTlsVerificado);
        else if (SesionLibre())
            Cambiar(ACliente, scRechazo);
    }
}

void TReenvioMySqlSsh::EscribirEnSsh(TConexionMySql& ACliente) {
    TBufferTunel& b = ACliente.FDesdeMySql;
    const ssize_t escritos =
        FApi->EscribirCanal(ACliente.FCanal.get(), 0, b.Datos.data() + b.Posicion,
                            static_cast<size_t>(b.Longitud - b.Posicion));
    if (escritos > 0) {
        b.Posicion += static_cast<int32_t>(escritos);
        ACliente.FActividad = true;
    } else if (escritos == LIBSSH2_ERROR_CHANNEL_CLOSED ||
               escritos == LIBSSH2_ERROR_CHANNEL_EOF_SENT) {
        Cambiar(ACliente, scFallo);
    } else if (escritos < 0 && escritos != LIBSSH2_ERROR_EAGAIN) {
        ComprobarSsh(static_cast<int>(escritos), "Error al escribir en el canal SSH");
    }
    AnotarSiPendiente(ACliente, TOperacionSsh::opEscribir);
}

void TReenvioMySqlSsh::LeerDeSsh(TConexionMySql& ACliente) {
    TBufferTunel& b = ACliente.FDesdeSsh;
    const ssize_t leidos =
        FApi->LeerCanal(ACliente.FCanal.get(), 0, b.Datos.data(), TamanoBufferTunel);
    if (leidos > 0) {
        b.Posicion = 0;
        b.Longitud = static_cast<int32_t>(leidos);
        ACliente.FActividad = true;
    } else if (leidos == LIBSSH2_ERROR_CHANNEL_CLOSED) {
        Cambiar(ACliente, scFinCanal);
    } else if (leidos < 0 && leidos != LIBSSH2_ERROR_EAGAIN) {
        ComprobarSsh(static_cast<int>(leidos), "Error al leer el canal SSH");
    }
    AnotarSiPendiente(ACliente, TOperacionSsh::opLeer);
}

void TReenvioMySqlSsh::EscribirEnMySql(TConexionMySql& ACliente) {
    TBufferTunel& b = ACliente.FDesdeSsh;
    if (!b.Vacio()) {
        const ssize_t enviados = ::send(ACliente.FSocket.Obtener(), b.Datos.data() + b.Posicion,
                                        static_cast<size_t>(b.Longitud - b.Posicion), MSG_NOSIGNAL);
        if (enviados > 0) {
            b.Posicion += static_cast<int32_t>(enviados);
            ACliente.FActividad = true;
        } else if (enviados < 0 && !EsBloqueo(errno)) {
            Cambiar(ACliente, scFallo);
            return;
        }
    }
    // libssh2 reports the end only once every byte of the channel has been read.
    if (b.Vacio() && ACliente.HaciaCliente() && FApi->FinCanal(ACliente.FCanal.get()) != 0)
        Cambiar(ACliente, scFinCanal);
}

void TReenvioMySqlSsh::AnotarSiPendiente(TConexionMySql& ACliente, TOperacionSsh AOperacion) {
    const bool retenido = (FApi->DireccionesBloqueo(FSesion) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
    if (retenido && SesionLibre())
        FPendiente = {&ACliente, AOperacion, MilisegundosMonotonicos()};
    else if (!retenido && FPendiente.Cliente == &ACliente)
        FPendiente = {};
}

// Waits until a socket has work, for at most a short pass interval. libssh2 may
// already hold data of any channel in its own queue, which the SSH socket's
// readiness does not show, so after a pass that moved anything there is no wait.
// The SSH socket is watched for input only when this pass would read it
// (otherwise unread input would wake every wait at once), and client input only
// while the session is free to take it on.
void TReenvioMySqlSsh::Esperar(const TListaClientes& ALista) {
    bool actividad = false;
    bool leeriaSsh = false;
    std::vector<pollfd> sockets;
    sockets.reserve(ALista.size() + 2);
    for (const auto& elemento : ALista) {
        TConexionMySql& c = *elemento;
        actividad = actividad || c.FActividad;
        c.FActividad = false;
        if (c.Estado() == ecCerrada)
            continue;
        short eventos = 0;
        const bool esperandoTls = c.Estado() == ecEsperandoTls;
        if (SesionLibre() && (esperandoTls ? c.FDesdeMySql.Longitud < LongitudPeticionTls
                                           : c.HaciaSsh() && c.FDesdeMySql.Vacio()))
            eventos |= POLLIN;
        if (!c.FDesdeSsh.Vacio())
            eventos |= POLLOUT;
        else if (c.HaciaCliente())
            leeriaSsh = true;
        if (eventos != 0)
            sockets.push_back({c.FSocket.Obtener(), eventos, 0});
    }
    if (actividad)
        return;
    if (SesionLibre())
        sockets.push_back({FEscucha.Obtener(), POLLIN, 0});
    short eventosSsh = leeriaSsh && SesionLibre() ? POLLIN : 0;
    if (FApi->DireccionesBloqueo(FSesion) & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        eventosSsh |= POLLOUT;
    if (eventosSsh != 0)
        sockets.push_back({FSocketSsh, eventosSsh, 0});
    ::poll(sockets.data(), sockets.size(),
           ALista.empty() ? EsperaSinClientesMs : EsperaConClientesMs);
}

} // namespace almacora
