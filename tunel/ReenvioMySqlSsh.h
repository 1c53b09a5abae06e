// The forwarding thread of a tunnel: accepts local database clients on the
// tunnel's listener and copies each one's bytes through its own SSH direct-tcpip
// channel. A client must open with a MySQL TLS request before a byte of it
// reaches the server.
#pragma once

#include "comun/ManejadoresC.h"
#include "tunel/ApiSsh2.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace almacora {

inline constexpr int32_t TamanoBufferTunel = 16384;
// The MySQL SSL request: a 32-byte packet, sequence 1, CLIENT_SSL set.
inline constexpr int32_t LongitudPeticionTls = 36;

struct TBufferTunel {
    std::array<char, TamanoBufferTunel> Datos;
    int32_t Posicion = 0;
    int32_t Longitud = 0;
    bool Vacio() const { return Posicion == Longitud; }
};

// The life of a forwarded connection. Each side ends on its own (half-close):
// after the client's end of data the server's reply still flows to the client,
// and after the server's end of data the client may still send.
enum class TEstadoConexion {
    ecEsperandoTls,     // server bytes flow to the client; client bytes are held
    ecAbierta,          // both directions flow
    ecDrenandoACliente, // the client has finished (end sent on the channel)
    ecDrenandoASsh,     // the server has finished (client's write side shut)
    ecCerrada           // nothing flows; freed on the next clean-up
};

enum class TSucesoConexion {
    scTlsVerificado, // the first packet is the TLS request
    scFinCliente,    // the client shut its write side, all its bytes passed on
    scFinCanal,      // the channel reached its end, all its bytes delivered
    scRechazo,       // no TLS request (wrong first packet, or none in time)
    scFallo          // a socket error, or the channel closed under us
};

// One accepted local connection and its channel.
class TConexionMySql {
public:
    // Sets TCP_NODELAY and non-blocking mode on ASocket (closed when this raises).
    explicit TConexionMySql(TDescriptor ASocket);

    TEstadoConexion Estado() const { return FEstado; }
    // Client bytes may go to the channel / server bytes to the client.
    bool HaciaSsh() const {
        return FEstado == TEstadoConexion::ecAbierta || FEstado == TEstadoConexion::ecDrenandoASsh;
    }
    bool HaciaCliente() const {
        return FEstado == TEstadoConexion::ecEsperandoTls ||
               FEstado == TEstadoConexion::ecAbierta ||
               FEstado == TEstadoConexion::ecDrenandoACliente;
    }

    TDescriptor FSocket;
    TCanalSsh FCanal;
    TBufferTunel FDesdeMySql;
    TBufferTunel FDesdeSsh;
    std::uint64_t FInicio;
    // Set whenever bytes moved or the state changed; the thread clears it each pass.
    bool FActividad = false;

private:
    friend class TReenvioMySqlSsh;
    TEstadoConexion FEstado = TEstadoConexion::ecEsperandoTls;
};

class TReenvioMySqlSsh {
public:
    // ASocketSsh is the session's socket: waited on between passes, and made
    // blocking for the short sends that libssh2 cannot resume (keep-alive).
    TReenvioMySqlSsh(std::shared_ptr<TApiSsh2> AApi, TDescriptor AEscucha, LIBSSH2_SESSION* ASesion,
                     std::string ADestino, std::uint16_t APuertoDestino, int32_t AEsperaMs,
                     int ASocketSsh);
    ~TReenvioMySqlSsh();

    void Iniciar();
    // Asks the thread to end and waits for it.
    void Terminar();
    bool Terminado() const { return FTerminado.load(); }

private:
    using TListaConexiones = std::vector<std::unique_ptr<TConexionMySql>>;

    // The libssh2 call of one connection that left a packet half sent. Until it
    // is finished, libssh2 1.10 fails every other send of the session (and a
    // read may send a window adjustment), so nothing else touches the session.
    enum class TOperacionSsh { opEscribir, opLeer };
    struct TPendiente {
        TConexionMySql* Conexion = nullptr;
        TOperacionSsh Operacion = TOperacionSsh::opEscribir;
        std::uint64_t Desde = 0;
    };

    void Ejecutar(std::stop_token AParada);
    bool SesionLibre() const { return FPendiente.Conexion == nullptr; }
    void Cambiar(TConexionMySql& AConexion, TSucesoConexion ASuceso);
    void Rechazar(TConexionMySql& AConexion);
    void Depurar(TListaConexiones& ALista);
    void Aceptar(TListaConexiones& ALista);
    void EnviarKeepAlive();
    void Atender(TListaConexiones& ALista);
    void LeerDeMySql(TConexionMySql& AConexion);
    void EscribirEnSsh(TConexionMySql& AConexion);
    void LeerDeSsh(TConexionMySql& AConexion);
    void EscribirEnMySql(TConexionMySql& AConexion);
    // After a call that may have sent: records it as pending when libssh2 holds
    // part of a packet back.
    void AnotarSiPendiente(TConexionMySql& AConexion, TOperacionSsh AOperacion);
    void Esperar(const TListaConexiones& ALista);

    std::shared_ptr<TApiSsh2> FApi;
    TDescriptor FEscucha;
    LIBSSH2_SESSION* FSesion;
    std::string FDestino;
    std::uint16_t FPuertoDestino;
    int32_t FEsperaMs;
    int FSocketSsh;
    TPendiente FPendiente;
    std::uint64_t FProximoKeepAlive = 0;
    std::atomic<bool> FTerminado{false};
    std::jthread FHilo;
};

} // namespace almacora
