// A database connection: settings, connect/disconnect, statements, owned helper
// components, pooling and local failover with session restore.
#pragma once

#include "accesodatos/Componente.h"
#include "accesodatos/ErrorBaseDatos.h"
#include "accesodatos/Eventos.h"
#include "accesodatos/SesionSql.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace almacora::datos {

class IEnlace;
struct TParametrosEnlace;

struct TOpcionesPool {
    bool Validate = false;               // check a pooled link with a round trip before lending it
    int MinPoolSize = 0;                 // links a pool keeps open (restored as links are lent)
    int MaxPoolSize = 100;               // links a pool may have open (lent plus idle)
    std::int64_t ConnectionLifetime = 0; // ms a link may live; 0 = no limit
};

struct TOpcionesConexion {
    bool LocalFailover = false;    // reconnect when the link drops (see TManejadorConexionPerdida)
    bool DisconnectedMode = false; // operations on a closed connection open it first
};

// Provider-specific options, "Provider.Key" = text (keys compare without regard to
// ASCII case; assigning an existing key replaces its value in place).
//
// "MySQL": "MySQL.UseUnicode" (True/False), "MySQL.Charset", "MySQL.Interactive"
// (True/False), "MySQL.Protocol" ("mpDefault" or "mpSSL": TLS is mandatory and checked
// after connecting), "MySQL.SSLCACert" (the server certificate is then verified against
// it, host name included), "MySQL.SSLCert", "MySQL.SSLKey".
// "PostgreSQL": "PostgreSQL.UseUnicode", "PostgreSQL.Charset", "PostgreSQL.ApplicationName",
// "PostgreSQL.Schema", "PostgreSQL.SSLMode" ("smDisable", "smAllow", "smPrefer",
// "smRequire", "smVerifyCA", "smVerifyFull"), "PostgreSQL.SSLCACert", "PostgreSQL.SSLCert",
// "PostgreSQL.SSLKey".
// Both: "ConnectionTimeout" (seconds, decimal).
// Options of the other provider are ignored; an unknown key or value of the active
// provider fails at Conectar with a clear message.
class TOpcionesEspecificas {
public:
    void Asignar(std::string_view AClave, std::string_view AValor);
    std::optional<std::string> Valor(std::string_view AClave) const;
    void Quitar(std::string_view AClave);
    void Limpiar() { FElementos.clear(); }
    bool Vacia() const { return FElementos.empty(); }
    const std::vector<std::pair<std::string, std::string>>& Elementos() const { return FElementos; }

private:
    std::vector<std::pair<std::string, std::string>> FElementos;
};

// One connection, used by one thread at a time. Settings are read when it connects.
//
// Pooling: with Pooling true, Conectar borrows a link from a process-wide pool keyed
// by provider, server, port, database, user, password and specific options, and
// Desconectar gives it back (session reset); QuitarDelPool closes the link instead.
//
// Local failover: when Options.LocalFailover is true and an operation finds the link
// gone, OnConnectionLost is raised with the proposed TModoReintento; the connection
// then reconnects and restores its session (the current database, after any USE;
// every statement that only set session settings, user variables, NAMES or CHARACTER
// SET to literal values, in order; see ClasificarSesion) before failing or repeating
// the operation. When the lost session held anything that running those again would not
// give back or would do twice (a variable set to a computed value, a prepared statement,
// a lock, a temporary table, a procedure's leftovers), the loss is final: the operation
// fails with the loss, the link stays closed and nothing is run again. If re-establishing the link
// fails the event is raised again (cause clConectar) after a short pause, until the handler answers
// rmRaise; without a handler one reconnection is tried. Once a script has sent a
// statement (TScript), the session holds what it did and the loss is final in the same
// way. If the session cannot be
// restored (say the current database is gone) the operation fails: it never runs
// against another database. Once a lost link is given up, the next operation in
// disconnected mode reopens it with the session restored the same way (an explicit
// Conectar or Desconectar starts afresh).
class TConexion {
public:
    TConexion();
    ~TConexion(); // closes the link, then frees the owned components
    TConexion(const TConexion&) = delete;
    TConexion& operator=(const TConexion&) = delete;

    // Settings.
    std::string ProviderName; // "MySQL" or "PostgreSQL"
    std::string Server;
    int Port = 0; // 0 = the provider's default
    std::string Database;
    std::string Username;
    std::string Password;     // wiped from memory when the connection is freed
    bool LoginPrompt = false; // kept for callers; there is no login dialog
    bool Pooling = false;
    TOpcionesPool PoolingOptions;
    TOpcionesEspecificas SpecificOptions;
    TOpcionesConexion Options;
    TManejadorConexionPerdida OnConnectionLost;

    // "Provider Name=MySQL;Server=...;Port=...;Database=...;User ID=..." (values with
    // ';', '=' or '"' in double quotes, '"' doubled). The password is never part of
    // the text read back; assigning a text that holds "Password=" does set it.
    // Assigning clears ProviderName, Server, Port, Database, Username and Password
    // first, so an empty text clears them.
    std::string ConnectString() const;
    void AsignarConnectString(std::string_view ATexto);

    void Conectar();    // no-op when already connected
    void Desconectar(); // no-op when not connected; a pooled link goes back to its pool
    bool Conectada() const;
    // Closes a pooled link instead of returning it (also leaves the session closed).
    void QuitarDelPool();

    // Runs one statement (no rows expected; any rows are discarded). Returns the rows
    // affected. Treated as not safe to repeat after a reconnection.
    std::uint64_t Ejecutar(const std::string& ASql);

    // Cipher of the TLS session with the server, or empty when the link is plain text.
    std::string CifradoTls() const;
    // Server-side session id (MySQL CONNECTION_ID(), PostgreSQL backend pid); 0 closed.
    std::uint64_t IdSesion() const;
    // Current database as the layer will restore it after a reconnection.
    std::string BaseDatosActual() const;

    // Owned components: the connection takes ownership; a name must be unique.
    TComponente& AgregarComponente(std::unique_ptr<TComponente> AComponente);
    TComponente* BuscarComponente(std::string_view ANombre) const;
    template <class T> T* BuscarComponente(std::string_view ANombre) const {
        return dynamic_cast<T*>(BuscarComponente(ANombre));
    }
    // Frees the named component; false when there is none.
    bool LiberarComponente(std::string_view ANombre);

    // Internal: runs an operation with failover (used by TConsulta and TScript).
    struct TOperacion;
    void EjecutarConRecuperacion(TOperacion& AOperacion);
    IEnlace& Enlace();
    // Internal: how the session reads text now (opens the link in disconnected mode).
    TLecturaSql Lectura();

private:
    void AbrirEnlace();
    void RestaurarSesion();
    // What the session keeps of a statement read as ALectura says; ACorrio: it ran
    // (false: it failed, which only matters when the text held several statements).
    void NotarSesion(const TOperacion& AOperacion, const TLecturaSql& ALectura, bool ACorrio);
    [[noreturn]] void PerdidaDefinitiva(const EBaseDatos& AError);
    // Whether the session's client character set, as the server has it, is ambiguous.
    bool JuegoSegunServidor();
    void SoltarEnlace(); // drops the link without returning it to its pool
    bool Reconectar(TComponente* AComponente, TCausaPerdida ACausa, TModoReintento& AModo);

    std::unique_ptr<IEnlace> FEnlace;
    std::shared_ptr<void> FPool; // the pool FEnlace was borrowed from, if any
    std::string FBaseDatosActual;
    std::vector<std::string> FComandosSesion;
    std::string FIrrepetible;    // a statement of the session that cannot be run again
    bool FJuegoAmbiguo = false;  // set by a statement of the session (see EsJuegoAmbiguo)
    bool FSesionPerdida = false; // the link was lost: a reopen restores the session
    std::vector<std::unique_ptr<TComponente>> FComponentes;
};

} // namespace almacora::datos
