// Connection profile records and their enumerations: how to reach one database.
// The profile holds no password; passwords travel in TConfiguracionConexionResuelta.
#pragma once

#include <cstdint>
#include <string>

namespace almacora {

// Unscoped on purpose: the enumerators carry their own prefix. A value outside
// the list can still arrive (from a cast), and the operations answer for it.
enum TMotorBBDD : std::uint8_t {
    mbMariaDB = 0, // also reached as MySQL
    mbPostgreSQL = 1,
    mbSQLServer = 2,
};

enum TModoSSLConexion : std::uint8_t {
    sslDesactivado = 0,
    sslPreferido = 1,
    sslRequerido = 2,
    sslVerificarCA = 3,       // server certificate checked against the CA certificate
    sslVerificarCompleto = 4, // as PostgreSQL's verify-full
};

struct TConfiguracionPoolConexion {
    bool Habilitado = false;
    bool Validar = false;
    int MinimoConexiones = 0;
    int MaximoConexiones = 0;
    int TiempoEsperaSeg = 0;
    // Handed to the pool in milliseconds as a 32-bit integer, hence at most 2147483.
    int TiempoVidaSeg = 0;

    bool operator==(const TConfiguracionPoolConexion&) const = default;
};

struct TPerfilTunelSsh {
    bool Habilitado = false;
    std::string Servidor;
    int Puerto = 0;
    std::string Usuario;
    // Confirmed host-key fingerprint: "SHA256:" and 43 characters.
    std::string Huella;

    bool operator==(const TPerfilTunelSsh&) const = default;
};

struct TPerfilConexion {
    std::string Id; // also the first segment of the credential reference
    TMotorBBDD Motor = mbMariaDB;
    std::string Servidor;
    int Puerto = 0;
    std::string BaseDatos;
    std::string Esquema; // required for PostgreSQL and SQL Server
    std::string Usuario;
    TModoSSLConexion SSL = sslDesactivado;
    int TimeoutConexionSeg = 0;
    int TimeoutComandoSeg = 0;
    TConfiguracionPoolConexion Pool;
    std::string RutaCertificadoCA;
    std::string RutaCertificadoCliente;
    std::string RutaClavePrivada;
    TPerfilTunelSsh Ssh;

    bool operator==(const TPerfilConexion&) const = default;
};

// What each engine offers, handed out by the connection factory.
struct TCapacidadesMotorBBDD {
    TMotorBBDD Motor = mbMariaDB;
    bool Esquemas = false;                  // schemas apart from databases
    bool TiposMatriz = false;               // array column types
    bool ClausulaReturning = false;         // INSERT/UPDATE ... RETURNING
    bool DdlTransaccional = false;          // DDL inside a transaction can be rolled back
    bool NombresCalificadosEsquema = false; // names qualified as schema.object
    bool LimitOffset = false;               // LIMIT/OFFSET paging
    bool JsonBinario = false;               // binary JSON type
    bool Transacciones = false;
    bool ConsultasParametrizadas = false;

    bool operator==(const TCapacidadesMotorBBDD&) const = default;
};

} // namespace almacora
