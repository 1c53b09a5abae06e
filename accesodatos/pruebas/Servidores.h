// Connection facts of the test servers (from the ctest fixtures' environment).
#pragma once

#include "accesodatos/Conexion.h"
#include "accesodatos/Consulta.h"
#include "pruebas/soporte/Entorno.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace almacora::datos::pruebas {

using ::almacora::pruebas::Entorno;

// APrefijo: the start of the server's ALMACORA_PRUEBA_... facts.
inline void ConfigurarMariaDbEn(TConexion& C, const std::string& APrefijo) {
    const std::string& p = APrefijo;
    C.ProviderName = "MySQL";
    C.Server = Entorno((p + "SERVIDOR").c_str());
    C.Port = std::stoi(Entorno((p + "PUERTO").c_str()));
    C.Username = Entorno((p + "USUARIO").c_str());
    C.Password = Entorno((p + "CLAVE").c_str());
    C.SpecificOptions.Asignar("MySQL.Charset", "utf8mb4");
}

inline void ConfigurarMariaDb(TConexion& C, bool ATls = true) {
    ConfigurarMariaDbEn(C, ATls ? "ALMACORA_PRUEBA_MARIADB_" : "ALMACORA_PRUEBA_MARIADB_SIN_TLS_");
}

// The servers whose global sql_mode is the default, NO_BACKSLASH_ESCAPES or ANSI_QUOTES.
struct TServidorModo {
    const char* Nombre;
    const char* Prefijo;
};
inline constexpr TServidorModo ServidoresPorModo[] = {
    {"modo_por_defecto", "ALMACORA_PRUEBA_MARIADB_SIN_TLS_"},
    {"sin_escapes", "ALMACORA_PRUEBA_MARIADB_SIN_ESCAPES_"},
    {"comillas_ansi", "ALMACORA_PRUEBA_MARIADB_COMILLAS_ANSI_"}};

// An administrator's connection to the MariaDB with TLS, verified against its CA.
inline std::unique_ptr<TConexion> ConectarMariaDbTls() {
    auto c = std::make_unique<TConexion>();
    c->ProviderName = "MySQL";
    c->Server = Entorno("ALMACORA_PRUEBA_MARIADB_SERVIDOR");
    c->Port = std::stoi(Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO"));
    c->Username = Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO");
    c->Password = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
    c->SpecificOptions.Asignar("MySQL.Protocol", "mpSSL");
    c->SpecificOptions.Asignar("MySQL.SSLCACert", Entorno("ALMACORA_PRUEBA_MARIADB_CA"));
    c->Conectar();
    return c;
}

inline void ConfigurarPostgreSql(TConexion& C) {
    C.ProviderName = "PostgreSQL";
    C.Server = Entorno("ALMACORA_PRUEBA_POSTGRESQL_SERVIDOR");
    C.Port = std::stoi(Entorno("ALMACORA_PRUEBA_POSTGRESQL_PUERTO"));
    C.Username = Entorno("ALMACORA_PRUEBA_POSTGRESQL_USUARIO");
    C.Password = Entorno("ALMACORA_PRUEBA_POSTGRESQL_CLAVE");
    C.Database = Entorno("ALMACORA_PRUEBA_POSTGRESQL_BASE");
}

// A database name of this process alone (tests share the servers).
inline std::string NombreBase(const std::string& APrefijo) {
    static std::atomic<int> n{0};
    return APrefijo + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// First field of the first row of a query.
inline std::string Escalar(TConexion& C, const std::string& ASql) {
    TConsulta q(C);
    q.AsignarSQL(ASql);
    q.Abrir();
    if (q.Vacia() || !q.Filas()[0][0])
        return "NULL";
    return *q.Filas()[0][0];
}

} // namespace almacora::datos::pruebas
