#include "tunel/ReenvioMySqlSsh.h"

#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "tunel/ErrorTunel.h"
#include "tunel/SocketsTunel.h"

#include <algorithm>
#include <cerrno>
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

bool PeticionTlsValida(const TBufferTunel& ABuffer) {
    const auto* d = reinterpret_cast<const unsigned char*>(ABuffer.Datos.data());
    return d[0] == 0x20 && d[1] == 0x00 && d[2] == 0x00 && d[3] == 0x01 && (d[5] & 0x08);
}

} // namespace

TConexionMySql::TConexionMySql(TDescriptor ASocket)
    : FSocket(std::move(ASocket)), FInicio(MilisegundosMonotonicos()) {
    const int uno = 1;
    ComprobarSocket(::setsockopt(FSocket.Obtener(), IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno),
                    "No se pudo configurar el socket MySQL");
    ConfigurarNoBloqueante(FSocket.Obtener(), true);
}

TReenvioMySqlSsh::TReenvioMySqlSsh(std::shared_ptr<TApiSsh2> AApi, TDescriptor AEscucha,
                                   LIBSSH2_SESSION* ASesion, std::string ADestino,
                                   std::uint16_t APuertoDestino, int32_t AEsperaMs, int ASocketSsh)
    : FApi(std::move(AApi)), FEscucha(std::move(AEscucha)), FSesion(ASesion),
      FDestino(std::move(ADestino)), FPuertoDestino(APuertoDestino), FEsperaMs(AEsperaMs),
      FSocketSsh(ASocketSsh) {}

TReenvioMySqlSsh::~TReenvioMySqlSsh() {
    Terminar();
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
    try {
        // Bounds the blocking sends of the keep-alive.
        const timeval plazo{FEsperaMs / 1000, (FEsperaMs % 1000) * 1000};
        ::setsockopt(FSocketSsh, SOL_SOCKET, SO_SNDTIMEO, &plazo, sizeof plazo);
        FApi->Bloqueante(FSesion, 0);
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
    } catch (...) {
        // Ending is the whole report: the listener and every client close, and
        // the tunnel turns inactive so the next connection builds a new one.
    }
    FEscucha.Restablecer();
    FApi->Bloqueante(FSesion, 1);
    FPendiente = {};
    lista.clear();
    FTerminado = true;
}

// The one place where a connection changes state, with what each change does
// to the sockets and the channel. A change that needs to send on the session is
// only asked for while no packet is pending.
void TReenvioMySqlSsh::Cambiar(TConexionMySql& ACliente, TSucesoCliente ASuceso) {
    using enum TEstadoCliente;
    TEstadoCliente& estado = ACliente.FEstado;
    const TEstadoCliente antes = estado;
    switch (ASuceso) {
    case TSucesoCliente::scTlsVerificado:
        if (estado == ecEsperandoTls)
            estado = ecAbierta;
        break;
    case TSucesoCliente::scRechazo:
        if (estado == ecEsperandoTls) {
            Rechazar(ACliente);
            estado = ecCerrada;
        }
        break;
    case TSucesoCliente::scFallo:
        estado = ecCerrada;
        break;
    case TSucesoCliente::scFinCliente:
        if (estado == ecEsperandoTls) {
            Rechazar(ACliente);
            estado = ecCerrada;
        } else if (estado == ecAbierta || estado == ecDrenandoASsh) {
            FApi->Bloqueante(FSesion, 1);
            const int resultado = FApi->EnviarFinCanal(ACliente.FCanal.get());
            FApi->Bloqueante(FSesion, 0);
            if (resultado == LIBSSH2_ERROR_TIMEOUT)
                TiempoAgotado();
            if (EsPerdidaDeConexion(resultado))
                ComunicacionPerdida(resultado);
            // A channel the server already closed has nothing left to end.
            estado = estado == ecAbierta && resultado == 0 ? ecDrenandoACliente : ecCerrada;
        }
        break;
    case TSucesoCliente::scFinCanal:
        if (estado == ecAbierta) {
            ::shutdown(ACliente.FSocket.Obtener(), SHUT_WR);
            estado = ecDrenandoASsh;
        } else if (estado == ecEsperandoTls || estado == ecDrenandoACliente) {
            estado = ecCerrada;
        }
        break;
    }
    if (estado != antes)
        ACliente.FActividad = true;
}

// The refused client's bytes are dropped; the server gets a login it refuses.
void TReenvioMySqlSsh::Rechazar(TConexionMySql& ACliente) {
    FApi->Bloqueante(FSesion, 1);
    const ssize_t resultado =
        FApi->EscribirCanal(ACliente.FCanal.get(), 0, LoginRechazado.data(), LoginRechazado.size());
    FApi->Bloqueante(FSesion, 0);
    if (resultado == LIBSSH2_ERROR_TIMEOUT)
        TiempoAgotado();
    if (EsPerdidaDeConexion(static_cast<int>(resultado)))
        ComunicacionPerdida(static_cast<int>(resultado));
}

void TReenvioMySqlSsh::Depurar(TListaClientes& ALista) {
    for (auto i = ALista.size(); i-- > 0;) {
        if (ALista[i]->Estado() != TEstadoCliente::ecCerrada)
            continue;
        FApi->Bloqueante(FSesion, 1);
        ALista.erase(ALista.begin() + static_cast<std::ptrdiff_t>(i));
        FApi->Bloqueante(FSesion, 0);
        if (FApi->DireccionesBloqueo(FSesion) & LIBSSH2_SESSION_BLOCK_OUTBOUND)
            TiempoAgotado();
    }
}

void TReenvioMySqlSsh::Aceptar(TListaClientes& ALista) {
    TDescriptor socket(::accept4(FEscucha.Obtener(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) {
        // A client that gave up before being accepted is nobody waiting either.
        if (EsBloqueo(errno) || errno == ECONNABORTED || errno == EINTR)
            return;
        ComprobarSocket(-1, "No se pudo aceptar la conexión MySQL local");
    }
    ALista.push_back(std::make_unique<TConexionMySql>(std::move(socket)));
    TConexionMySql& cliente = *ALista.back();
    cliente.FActividad = true;
    FApi->Bloqueante(FSesion, 1);
    cliente.FCanal = TCanalSsh(
        FApi->AbrirCanal(FSesion, FDestino.c_str(), FPuertoDestino, "127.0.0.1", 0), {FApi});
    FApi->Bloqueante(FSesion, 0);
    if (cliente.FCanal)
        return;
    Cambiar(cliente, TSucesoCliente::scFallo);
    const int error = FApi->UltimoError(FSesion);
    if (EsPerdidaDeConexion(error))
        ComunicacionPerdida(error);
    if (error == LIBSSH2_ERROR_TIMEOUT)
        TiempoAgotado();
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
        if (c.Estado() == TEstadoCliente::ecCerrada)
            continue;
        LeerDeMySql(c);
        if (c.Estado() == TEstadoCliente::ecEsperandoTls &&
            ahora - c.FInicio >= static_cast<std::uint64_t>(FEsperaMs) && SesionLibre())
            Cambiar(c, TSucesoCliente::scRechazo);
        if (c.Estado() == TEstadoCliente::ecCerrada)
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
    const bool esperandoTls = ACliente.Estado() == TEstadoCliente::ecEsperandoTls;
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
            Cambiar(ACliente, TSucesoCliente::scFallo);
            return;
        } else if (leidos == 0) {
            // Seen again on every receive, so it waits for the session if need be.
            if (SesionLibre())
                Cambiar(ACliente, TSucesoCliente::scFinCliente);
            return;
        }
    }
    if (esperandoTls && b.Longitud >= LongitudPeticionTls) {
        if (PeticionTlsValida(b))
            Cambiar(ACliente, TSucesoCliente::scTlsVerificado);
        else if (SesionLibre())
            Cambiar(ACliente, TSucesoCliente::scRechazo);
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
        Cambiar(ACliente, TSucesoCliente::scFallo);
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
        Cambiar(ACliente, TSucesoCliente::scFinCanal);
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
            Cambiar(ACliente, TSucesoCliente::scFallo);
            return;
        }
    }
    // libssh2 reports the end only once every byte of the channel has been read.
    if (b.Vacio() && ACliente.HaciaCliente() && FApi->FinCanal(ACliente.FCanal.get()) != 0)
        Cambiar(ACliente, TSucesoCliente::scFinCanal);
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
        if (c.Estado() == TEstadoCliente::ecCerrada)
            continue;
        short eventos = 0;
        const bool esperandoTls = c.Estado() == TEstadoCliente::ecEsperandoTls;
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
