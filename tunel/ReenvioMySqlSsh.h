// The forwarding thread of a tunnel: accepts local database clients on the
// tunnel's listener and copies each one's bytes through its own SSH direct-tcpip
// channel. A client must open with a MySQL TLS request before a byte of it
// reaches the server. At most a few clients are forwarded at once: each holds
// a channel and so a connection of the database server, and a local user who
// could open them without limit would fill the server's max_connections.
#pragma once

#include "comun/ManejadoresC.h"
#include "tunel/ApiSsh2.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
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
enum class TEstadoCliente {
    ecEsperandoTls,     // server bytes flow to the client; client bytes are held
    ecAbierta,          // both directions flow
    ecDrenandoACliente, // the client has finished (end sent on the channel)
    ecDrenandoASsh,     // the server has finished (client's write side shut)
    ecCerrada           // nothing flows; freed on the next clean-up (stays last)
};

enum class TSucesoCliente {
    scTlsVerificado, // the first packet is the TLS request
    scFinCliente,    // the client shut its write side, all its bytes passed on
    scFinCanal,      // the channel reached its end, all its bytes delivered
    scRechazo,       // no TLS request (wrong first packet, or none in time)
    scFallo          // a socket error, or the channel closed under us (stays last)
};

inline constexpr int NumeroEstadosCliente = static_cast<int>(TEstadoCliente::ecCerrada) + 1;
inline constexpr int NumeroSucesosCliente = static_cast<int>(TSucesoCliente::scFallo) + 1;

// What a change of state does to the client's socket and channel.
enum class TEfectoCliente {
    efNinguno,
    efRechazar,        // the server gets a login it refuses; the client's bytes are dropped
    efEnviarFinCanal,  // the client's end of data goes on to the server
    efCerrarEscritura, // the server's end of data reaches the client (its write side shut)
};

// The outcome of an event in a state. A pair the forwarding never produces is
// not Esperada: it closes the client, since bytes must not flow in a state the
// bookkeeping did not mean.
struct TTransicionCliente {
    TEstadoCliente Siguiente;
    TEfectoCliente Efecto;
    bool Esperada;
    bool operator==(const TTransicionCliente&) const = default;
};

// The per-client state table, free of sockets and channels.
TTransicionCliente TransicionCliente(TEstadoCliente AEstado, TSucesoCliente ASuceso);

// The names of states and events as the code spells them, for the trace.
const char* NombreEstadoCliente(TEstadoCliente AEstado);
const char* NombreSucesoCliente(TSucesoCliente ASuceso);

// One forwarded client: a local MySQL client accepted by the listener and its SSH
// channel (not a database connection of the data-access layer).
class TConexionMySql {
public:
    // Sets TCP_NODELAY and non-blocking mode on ASocket (closed when this raises).
    // ANumero tells the client apart in the trace.
    TConexionMySql(TDescriptor ASocket, unsigned ANumero);

    TEstadoCliente Estado() const { return FEstado; }
    // Client bytes may go to the channel / server bytes to the client.
    bool HaciaSsh() const {
        return FEstado == TEstadoCliente::ecAbierta || FEstado == TEstadoCliente::ecDrenandoASsh;
    }
    bool HaciaCliente() const {
        return FEstado == TEstadoCliente::ecEsperandoTls || FEstado == TEstadoCliente::ecAbierta ||
               FEstado == TEstadoCliente::ecDrenandoACliente;
    }

    TDescriptor FSocket;
    TCanalSsh FCanal;
    TBufferTunel FDesdeMySql;
    TBufferTunel FDesdeSsh;
    std::uint64_t FInicio;
    unsigned FNumero;
    // Set whenever bytes moved or the state changed; the thread clears it each pass.
    bool FActividad = false;

private:
    friend class TReenvioMySqlSsh;
    TEstadoCliente FEstado = TEstadoCliente::ecEsperandoTls;
};

class TReenvioMySqlSsh {
public:
    // ASocketSsh is the session's socket: waited on between passes, and made
    // blocking for the short sends that libssh2 cannot resume (keep-alive).
    // AMaximoClientes (at least 1) clients are forwarded at once; one more is
    // accepted and closed at once, before any channel is opened for it. Only
    // clients of this process's user are served: any other's is closed as it is
    // accepted, without a channel and without taking a place.
    TReenvioMySqlSsh(std::shared_ptr<TApiSsh2> AApi, TDescriptor AEscucha, LIBSSH2_SESSION* ASesion,
                     std::string ADestino, std::uint16_t APuertoDestino, int32_t AEsperaMs,
                     int ASocketSsh, int AMaximoClientes);
    ~TReenvioMySqlSsh();

    void Iniciar();
    // Asks the thread to end and waits for it.
    void Terminar();
    bool Terminado() const { return FTerminado.load(); }
    // Why the thread ended on its own (the failure's message); empty while it
    // runs and after an ending asked for by Terminar. Set before any client is
    // closed, so a client that saw its connection end finds it.
    std::string MotivoFin() const;

private:
    using TListaClientes = std::vector<std::unique_ptr<TConexionMySql>>;

    // The libssh2 call of one connection that left a packet half sent. Until it
    // is finished, libssh2 1.10 fails every other send of the session (and a
    // read may send a window adjustment), so nothing else touches the session.
    enum class TOperacionSsh { opEscribir, opLeer };
    struct TPendiente {
        TConexionMySql* Cliente = nullptr;
        TOperacionSsh Operacion = TOperacionSsh::opEscribir;
        std::uint64_t Desde = 0;
    };

    void Ejecutar(std::stop_token AParada);
    bool SesionLibre() const { return FPendiente.Cliente == nullptr; }
    void Cambiar(TConexionMySql& ACliente, TSucesoCliente ASuceso);
    // The side effect of a change; false when it found the channel already closed.
    bool Efectuar(TConexionMySql& ACliente, TEfectoCliente AEfecto);
    void Rechazar(TConexionMySql& ACliente);
    bool EnviarFin(TConexionMySql& ACliente);
    void Depurar(TListaClientes& ALista);
    void Aceptar(TListaClientes& ALista);
    // The next waiting client of this process's user, closing those of others
    // on the way; invalid when none waits.
    TDescriptor AceptarPropio();
    // Closes, without a channel, every client waiting beyond the cap.
    void RechazarExcedentes();
    void EnviarKeepAlive();
    void Atender(TListaClientes& ALista);
    void LeerDeMySql(TConexionMySql& ACliente);
    void EscribirEnSsh(TConexionMySql& ACliente);
    void LeerDeSsh(TConexionMySql& ACliente);
    void EscribirEnMySql(TConexionMySql& ACliente);
    // After a call that may have sent: records it as pending when libssh2 holds
    // part of a packet back.
    void AnotarSiPendiente(TConexionMySql& ACliente, TOperacionSsh AOperacion);
    void Esperar(const TListaClientes& ALista);

    std::shared_ptr<TApiSsh2> FApi;
    TDescriptor FEscucha;
    LIBSSH2_SESSION* FSesion;
    std::string FDestino;
    std::uint16_t FPuertoDestino;
    int32_t FEsperaMs;
    int FSocketSsh;
    std::size_t FMaximoClientes;
    uid_t FUsuario;
    unsigned FClientes = 0; // clients accepted so far, for the trace
    TPendiente FPendiente;
    std::uint64_t FProximoKeepAlive = 0;
    mutable std::mutex FControlMotivo;
    std::string FMotivoFin;
    std::atomic<bool> FTerminado{false};
    std::jthread FHilo;
};

} // namespace almacora
