#include "tunel/ReenvioMySqlSsh.h"

#include "comun/Errores.h"
#include "tunel/SocketsTunel.h"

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
constexpr int CEsperaConConexionesMs = 5;
constexpr int CEsperaSinConexionesMs = 25;

bool EsBloqueo(int AError) {
    return AError == EAGAIN || AError == EWOULDBLOCK;
}

[[noreturn]] void ComunicacionPerdida(int ACodigo) {
    ComprobarSsh(ACodigo, "Se perdió la comunicación SSH");
    throw EAlmacora("Se perdió la comunicación SSH");
}

} // namespace

TConexionMySql::TConexionMySql(TApiSsh2& AApi, int ASocket)
    : FApi(AApi), FSocket(ASocket), FInicio(MilisegundosMonotonicos()) {
    try {
        const int uno = 1;
        ComprobarSocket(::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno),
                        "No se pudo configurar el socket MySQL");
        ConfigurarNoBloqueante(FSocket, true);
    } catch (...) {
        CerrarSocket(FSocket);
        throw;
    }
}

TConexionMySql::~TConexionMySql() {
    if (FCanal != nullptr)
        FApi.LiberarCanal(FCanal);
    CerrarSocket(FSocket);
}

void TConexionMySql::LeerDeMySql() {
    TBufferTunel& b = FDesdeMySql;
    if (b.Vacio())
        b.Posicion = b.Longitud = 0;
    if (!b.Vacio() && FVerificoTls)
        return;
    const ssize_t leidos =
        ::recv(FSocket, b.Datos.data() + b.Longitud, CTamanoBufferTunel - b.Longitud, 0);
    if (leidos > 0) {
        b.Longitud += static_cast<int32_t>(leidos);
        FActividad = true;
    } else if (leidos == 0 || !EsBloqueo(errno)) {
        Cerrar();
    }
    if (FVerificoTls || b.Longitud < CLongitudPeticionTls)
        return;
    const auto* d = reinterpret_cast<const unsigned char*>(b.Datos.data());
    FVerificoTls = d[0] == 0x20 && d[1] == 0x00 && d[2] == 0x00 && d[3] == 0x01 && (d[5] & 0x08);
    if (!FVerificoTls)
        Cerrar();
}

bool TConexionMySql::EscribirEnSsh() {
    TBufferTunel& b = FDesdeMySql;
    if (!FVerificoTls || b.Vacio())
        return true;
    const ssize_t escritos = FApi.EscribirCanal(FCanal, 0, b.Datos.data() + b.Posicion,
                                                static_cast<size_t>(b.Longitud - b.Posicion));
    if (escritos > 0) {
        b.Posicion += static_cast<int32_t>(escritos);
        FActividad = true;
    } else if (escritos == LIBSSH2_ERROR_CHANNEL_CLOSED ||
               escritos == LIBSSH2_ERROR_CHANNEL_EOF_SENT) {
        Cerrar();
    } else if (escritos < 0 && escritos != LIBSSH2_ERROR_EAGAIN) {
        ComprobarSsh(static_cast<int>(escritos), "Error al escribir en el canal SSH");
    }
    return escritos != LIBSSH2_ERROR_EAGAIN;
}

void TConexionMySql::LeerDeSsh() {
    TBufferTunel& b = FDesdeSsh;
    if (!b.Vacio())
        return;
    const ssize_t leidos = FApi.LeerCanal(FCanal, 0, b.Datos.data(), CTamanoBufferTunel);
    if (leidos > 0) {
        b.Posicion = 0;
        b.Longitud = static_cast<int32_t>(leidos);
        FActividad = true;
    } else if (leidos == LIBSSH2_ERROR_CHANNEL_CLOSED) {
        Cerrar();
    } else if (leidos < 0 && leidos != LIBSSH2_ERROR_EAGAIN) {
        ComprobarSsh(static_cast<int>(leidos), "Error al leer el canal SSH");
    }
}

void TConexionMySql::EscribirEnMySql() {
    TBufferTunel& b = FDesdeSsh;
    if (!b.Vacio()) {
        const ssize_t enviados = ::send(FSocket, b.Datos.data() + b.Posicion,
                                        static_cast<size_t>(b.Longitud - b.Posicion), MSG_NOSIGNAL);
        if (enviados > 0) {
            b.Posicion += static_cast<int32_t>(enviados);
            FActividad = true;
        } else if (enviados < 0 && !EsBloqueo(errno)) {
            Cerrar();
        }
    }
    if (b.Vacio() && FApi.FinCanal(FCanal) != 0)
        Cerrar();
}

TReenvioMySqlSsh::TReenvioMySqlSsh(TApiSsh2& AApi, int AEscucha, LIBSSH2_SESSION* ASesion,
                                   std::string ADestino, std::uint16_t APuertoDestino,
                                   int32_t AEsperaMs, int ASocketSsh)
    : FApi(AApi), FEscucha(AEscucha), FSesion(ASesion), FDestino(std::move(ADestino)),
      FPuertoDestino(APuertoDestino), FEsperaMs(AEsperaMs), FSocketSsh(ASocketSsh) {}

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
    TListaConexiones lista;
    TConexionMySql* pendiente = nullptr;
    std::uint64_t ultimaLimpieza = MilisegundosMonotonicos();
    const auto espera = static_cast<std::uint64_t>(FEsperaMs);
    try {
        FApi.Bloqueante(FSesion, 0);
        while (!AParada.stop_requested()) {
            if (pendiente != nullptr) {
                if (pendiente->EscribirEnSsh())
                    pendiente = nullptr;
                else if (MilisegundosMonotonicos() - ultimaLimpieza >= espera)
                    throw EAlmacora("Tiempo agotado al escribir por SSH.");
            }
            if (pendiente == nullptr) {
                Depurar(lista);
                Aceptar(lista);
                const int resultado = FApi.EnviarKeepAlive(FSesion, nullptr);
                if (resultado != 0 && resultado != LIBSSH2_ERROR_EAGAIN)
                    ComunicacionPerdida(resultado);
                ultimaLimpieza = MilisegundosMonotonicos();
            }
            Atender(lista, pendiente);
            Esperar(lista, pendiente);
        }
    } catch (...) {
        // Ending is the whole report: the listener and every client close, and
        // the tunnel turns inactive so the next connection builds a new one.
    }
    CerrarSocket(FEscucha);
    FApi.Bloqueante(FSesion, 1);
    lista.clear();
    FTerminado = true;
}

void TReenvioMySqlSsh::Depurar(TListaConexiones& ALista) {
    for (auto i = ALista.size(); i-- > 0;) {
        if (!ALista[i]->FCerrada)
            continue;
        FApi.Bloqueante(FSesion, 1);
        ALista.erase(ALista.begin() + static_cast<std::ptrdiff_t>(i));
        FApi.Bloqueante(FSesion, 0);
    }
}

void TReenvioMySqlSsh::Aceptar(TListaConexiones& ALista) {
    const int socket = ::accept4(FEscucha, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
        // A client that gave up before being accepted is nobody waiting either.
        if (EsBloqueo(errno) || errno == ECONNABORTED || errno == EINTR)
            return;
        ComprobarSocket(-1, "No se pudo aceptar la conexión MySQL local");
    }
    ALista.push_back(std::make_unique<TConexionMySql>(FApi, socket));
    TConexionMySql& conexion = *ALista.back();
    conexion.FActividad = true;
    FApi.Bloqueante(FSesion, 1);
    conexion.FCanal = FApi.AbrirCanal(FSesion, FDestino.c_str(), FPuertoDestino, "127.0.0.1", 0);
    FApi.Bloqueante(FSesion, 0);
    if (conexion.FCanal != nullptr)
        return;
    conexion.FCerrada = true;
    const int error = FApi.UltimoError(FSesion);
    if (error == LIBSSH2_ERROR_SOCKET_SEND || error == LIBSSH2_ERROR_SOCKET_DISCONNECT ||
        error == LIBSSH2_ERROR_SOCKET_RECV)
        ComunicacionPerdida(error);
}

void TReenvioMySqlSsh::Atender(TListaConexiones& ALista, TConexionMySql*& APendiente) {
    const std::uint64_t ahora = MilisegundosMonotonicos();
    for (auto& elemento : ALista) {
        TConexionMySql& c = *elemento;
        if (c.FCerrada)
            continue;
        c.LeerDeMySql();
        if (c.FCerrada)
            continue;
        if (!c.FVerificoTls && ahora - c.FInicio >= static_cast<std::uint64_t>(FEsperaMs)) {
            c.FCerrada = true;
            c.FActividad = true;
            continue;
        }
        if (APendiente == nullptr && FApi.VentanaEscritura(c.FCanal, nullptr) != 0 &&
            !c.EscribirEnSsh())
            APendiente = &c;
        c.LeerDeSsh();
        c.EscribirEnMySql();
    }
}

// Waits until a socket has work, for at most a short pass interval. libssh2 may
// already hold data of any channel in its own queue, which the SSH socket's
// readiness does not show, so after a pass that moved anything there is no wait.
// The SSH socket is watched for input only when this pass would read it
// (otherwise unread input would wake every wait at once).
void TReenvioMySqlSsh::Esperar(const TListaConexiones& ALista, const TConexionMySql* APendiente) {
    bool actividad = false;
    bool leeriaSsh = APendiente != nullptr;
    std::vector<pollfd> sockets;
    sockets.reserve(ALista.size() + 2);
    for (const auto& elemento : ALista) {
        TConexionMySql& c = *elemento;
        actividad = actividad || c.FActividad;
        c.FActividad = false;
        if (c.FCerrada)
            continue;
        short eventos = 0;
        if (c.FDesdeMySql.Vacio() || !c.FVerificoTls)
            eventos |= POLLIN;
        if (!c.FDesdeSsh.Vacio())
            eventos |= POLLOUT;
        else
            leeriaSsh = true;
        if (eventos != 0)
            sockets.push_back({c.FSocket, eventos, 0});
    }
    if (actividad)
        return;
    if (APendiente == nullptr)
        sockets.push_back({FEscucha, POLLIN, 0});
    short eventosSsh = leeriaSsh ? POLLIN : 0;
    if (FApi.DireccionesBloqueo(FSesion) & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        eventosSsh |= POLLOUT;
    if (eventosSsh != 0)
        sockets.push_back({FSocketSsh, eventosSsh, 0});
    ::poll(sockets.data(), sockets.size(),
           ALista.empty() ? CEsperaSinConexionesMs : CEsperaConConexionesMs);
}

} // namespace almacora
