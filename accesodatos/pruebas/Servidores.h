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

inline void ConfigurarMariaDb(TConexion& C, bool ATls = true) {
    std::string p = ATls ? "ALMACORA_PRUEBA_MARIADB_" : "ALMACORA_PRUEBA_MARIADB_SIN_TLS_";
    C.ProviderName = "MySQL";
    C.Server = Entorno((p + "SERVIDOR").c_str());
    C.Port = std::stoi(Entorno((p + "PUERTO").c_str()));
    C.Username = Entorno((p + "USUARIO").c_str());
    C.Password = Entorno((p + "CLAVE").c_str());
    C.SpecificOptions.Asignar("MySQL.Charset", "utf8mb4");
}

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
