// Bounded reconnection on a real server: a session killed during a read is retried
// within the window (with its current database) and given up after it.
#include "accesodatos/Consulta.h"
#include "conexiones/UniDataReconexionAcotada.h"
#include "pruebas/soporte/Entorno.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace almacora {
namespace {

using namespace std::chrono_literals;
using datos::EBaseDatos;
using datos::TConexion;
using datos::TConsulta;

using pruebas::Entorno;

void Configurar(TConexion& C) {
    C.ProviderName = "MySQL";
    C.Server = Entorno("ALMACORA_PRUEBA_MARIADB_SERVIDOR");
    C.Port = std::stoi(Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO"));
    C.Username = Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO");
    C.Password = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
    C.SpecificOptions.Asignar("MySQL.Protocol", "mpSSL");
    C.SpecificOptions.Asignar("MySQL.SSLCACert", Entorno("ALMACORA_PRUEBA_MARIADB_CA"));
}

TEST(ReconexionAcotadaServidor, ReintentaDentroDeLaVentanaYSeRindeDespues) {
    TConexion admin, c;
    Configurar(admin);
    Configurar(c);
    admin.Conectar();
    const std::string base = "acotada_" + std::to_string(getpid());
    admin.Ejecutar("CREATE DATABASE `" + base + "`");
    c.Options.LocalFailover = true;
    std::uint64_t ahora = 5'000'000;
    InstalarReconexionAcotada(&c, 15000).AsignarReloj([&] { return ahora; });
    c.Conectar();
    c.Ejecutar("USE `" + base + "`");

    auto leerMientrasMatan = [&] {
        auto id = c.IdSesion();
        std::jthread asesino([&, id] {
            std::this_thread::sleep_for(400ms);
            admin.Ejecutar("KILL CONNECTION " + std::to_string(id));
        });
        TConsulta q(c);
        q.AsignarSQL("SELECT SLEEP(3) AS s, DATABASE() AS d");
        q.Abrir();
        return *q.Valor(0, "d");
    };
    EXPECT_EQ(leerMientrasMatan(), base); // first loss of the episode: retried
    ahora += 14000;
    EXPECT_EQ(leerMientrasMatan(), base); // still inside the window
    ahora += 1000;                        // 15 s after the episode began
    EXPECT_THROW(leerMientrasMatan(), EBaseDatos);
    EXPECT_FALSE(c.Conectada());
    admin.Ejecutar("DROP DATABASE `" + base + "`");
}

} // namespace
} // namespace almacora
