// The factory's routing through the SSH tunnel, against the real OpenSSH and
// MariaDB test servers.
#include "accesodatos/Conexion.h"
#include "accesodatos/Consulta.h"
#include "comun/Errores.h"
#include "conexiones/UniDataConexionFabrica.h"
#include "perfiles/ConexionPerfil.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Entorno.h"
#include "pruebas/soporte/EntornoSsh.h"
#include "tunel/TunelMySqlSsh.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace almacora {
namespace {

using namespace pruebas;
using namespace std::chrono_literals;

// The fixture supplies FEntorno, the SSH test servers with their ports, user, password and host
// key fingerprint.
class TunelFabrica : public TPruebaConSsh {
protected:
    // The test MariaDB through the "principal" SSH server, SSL mode "desactivado":
    // the tunnel alone makes the connection open TLS.
    static TConfiguracionConexionResuelta Configuracion() {
        TConfiguracionConexionResuelta c;
        c.Perfil = PerfilPredeterminado(mbMariaDB);
        c.Perfil.Servidor = "127.0.0.1";
        c.Perfil.Puerto = std::stoi(Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO"));
        c.Perfil.Usuario = Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO");
        c.Perfil.BaseDatos = "mysql";
        c.Perfil.SSL = sslDesactivado;
        c.Perfil.TimeoutConexionSeg = 20;
        // Positional fields: enabled, host, port of the "principal" server, user and fingerprint.
        c.Perfil.Ssh = {true, "localhost", FEntorno->Puerto("principal"), FEntorno->Usuario,
                        FEntorno->Huella};
        c.Credencial = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
        c.CredencialSsh = FEntorno->Clave;
        return c;
    }

    // Returns null when the connection is not routed through a tunnel; later tests rely on that to
    // check removal.
    static TComponenteTunelConexion* Componente(const datos::TConexion& AConexion) {
        return AConexion.BuscarComponente<TComponenteTunelConexion>("TunelMySqlSsh");
    }
};

// Both connections share one tunnel, and each has Server and Port rewritten to that tunnel's local
// endpoint, with protocol mpSSL even though the profile's SSL is off.
TEST_F(TunelFabrica, LasConexionesDeUnPerfilCompartenUnTunelYAbrenTls) {
    auto fabrica = CrearFabricaConexiones(Configuracion(), "");
    auto primera = fabrica->CrearConexion();
    auto segunda = fabrica->CrearConexion();
    ASSERT_NE(Componente(*primera), nullptr);
    ASSERT_NE(Componente(*segunda), nullptr);
    auto tunel = Componente(*primera)->Tunel;
    EXPECT_EQ(Componente(*segunda)->Tunel, tunel);
    EXPECT_EQ(Componente(*primera)->Perfil.Ssh.Usuario, FEntorno->Usuario);
    for (const auto* c : {primera.get(), segunda.get()}) {
        EXPECT_EQ(c->Server, "127.0.0.1");
        EXPECT_EQ(c->Port, tunel->Puerto());
        EXPECT_EQ(c->SpecificOptions.Valor("MySQL.Protocol").value_or(""), "mpSSL");
    }
    fabrica->Conectar(primera.get());
    fabrica->Conectar(segunda.get());
    // A non-empty cipher shows TLS was actually negotiated through the tunnel.
    EXPECT_FALSE(segunda->CifradoTls().empty());
    datos::TConsulta consulta(*segunda);
    consulta.AsignarSQL("SELECT 41 + 1 AS r");
    consulta.Abrir();
    EXPECT_EQ(consulta.Valor(0, "r"), "42");

    // The tunnel outlives the factory while a connection holds it.
    std::weak_ptr<ITunelMySqlSsh> vigilado = tunel;
    // The test's own reference is dropped first, so only the two connections' components keep the
    // tunnel alive.
    tunel.reset();
    fabrica.reset();
    EXPECT_FALSE(vigilado.expired());
    primera.reset();
    segunda.reset();
    EXPECT_TRUE(vigilado.expired());
}

// ActualizarTunelSsh drops the factory's cached tunnel (watched once no connection
// holds it) only when the new settings or password need another one; the next
// configuration then goes with the new user or password.
TEST_F(TunelFabrica, SoloUnCambioQueImportaDescartaElTunelGuardado) {
    // Turns a lowercase first letter into uppercase by shifting 'a'..'z' onto 'A'..'Z'.
    std::string otroUsuario = FEntorno->Usuario;
    otroUsuario[0] = static_cast<char>(otroUsuario[0] - 'a' + 'A');
    enum TDespues { dMismoTunel, dRechazado, dSinTunel };
    struct TCaso {
        const char* Cambio;
        std::function<void(TPerfilTunelSsh&)> Aplicar;
        std::string Clave; // empty keeps the current password
        TDespues Despues;
    };
    // The host case change and the same password keep the cached tunnel. Another user or password
    // discards it, and the next configuration fails. Turning SSH off discards it and leaves no
    // component.
    const TCaso casos[] = {
        {"mayúsculas del servidor SSH", [](TPerfilTunelSsh& s) { s.Servidor = "LocalHost"; }, "",
         dMismoTunel},
        {"la misma contraseña", [](TPerfilTunelSsh&) {}, FEntorno->Clave, dMismoTunel},
        // Same account, another spelling of its name: the server refuses it.
        {"usuario SSH", [&](TPerfilTunelSsh& s) { s.Usuario = otroUsuario; }, "", dRechazado},
        {"otra contraseña", [](TPerfilTunelSsh&) {}, "otra-clave", dRechazado},
        {"túnel apagado", [](TPerfilTunelSsh& s) { s.Habilitado = false; }, "", dSinTunel},
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.Cambio);
        const auto fabrica = CrearFabricaConexiones(Configuracion(), "");
        // A reference dynamic_cast throws std::bad_cast if the factory lacks this interface, which
        // fails the case.
        auto& tuneles = dynamic_cast<IConfiguracionTunelSsh&>(*fabrica);
        EXPECT_TRUE(tuneles.TieneCredencialSsh());
        // The temporary connection is destroyed at the end of this statement, leaving the
        // factory's cache as the only holder, so expiry below means the cache dropped it.
        const std::weak_ptr<ITunelMySqlSsh> cacheado = Componente(*fabrica->CrearConexion())->Tunel;
        ASSERT_FALSE(cacheado.expired());
        TPerfilTunelSsh ssh = Configuracion().Perfil.Ssh;
        caso.Aplicar(ssh);
        tuneles.ActualizarTunelSsh(ssh, caso.Clave);
        EXPECT_EQ(cacheado.expired(), caso.Despues != dMismoTunel);
        datos::TConexion conexion;
        if (caso.Despues == dRechazado) {
            // There is no configured connection to inspect when configuring fails, so the
            // remaining checks are skipped.
            EXPECT_THROW(fabrica->ConfigurarConexion(&conexion), EAlmacora);
            continue;
        }
        fabrica->ConfigurarConexion(&conexion);
        if (caso.Despues == dSinTunel)
            EXPECT_EQ(Componente(conexion), nullptr);
        else
            EXPECT_EQ(Componente(conexion)->Tunel, cacheado.lock());
    }
}

// The lock is held while a new tunnel connects: configurations racing on a fresh
// factory still build a single tunnel.
TEST_F(TunelFabrica, ConfiguracionesALaVezConstruyenUnSoloTunel) {
    const auto fabrica = CrearFabricaConexiones(Configuracion(), "");
    constexpr int NumeroHilos = 3;
    datos::TConexion conexiones[NumeroHilos];
    std::string errores[NumeroHilos];
    // The latch releases all three threads together so they race on the fresh factory. Each thread
    // stores its error instead of asserting inside it.
    std::latch salida(NumeroHilos);
    {
        // Leaving this scope destroys the jthreads, which joins them before the checks.
        std::vector<std::jthread> hilos;
        for (int i = 0; i < NumeroHilos; ++i)
            hilos.emplace_back([&, i] {
                salida.arrive_and_wait();
                try {
                    fabrica->ConfigurarConexion(&conexiones[i]);
                } catch (const std::exception& e) {
                    errores[i] = e.what();
                }
            });
    }
    for (int i = 0; i < NumeroHilos; ++i) {
        // ASSERT stops before dereferencing a missing component.
        ASSERT_EQ(errores[i], "");
        ASSERT_NE(Componente(conexiones[i]), nullptr);
        EXPECT_EQ(Componente(conexiones[i])->Tunel, Componente(conexiones[0])->Tunel) << i;
    }
}

// A new tunnel that fails to connect leaves the cached one in place.
TEST_F(TunelFabrica, UnTunelNuevoFallidoConservaElGuardado) {
    const auto fabrica = CrearFabricaConexiones(Configuracion(), "");
    const std::weak_ptr<ITunelMySqlSsh> cacheado = Componente(*fabrica->CrearConexion())->Tunel;
    TPerfilConexion otraHuella = Configuracion().Perfil;
    // Toggling one character between 'A' and 'B' guarantees the fingerprint differs from the
    // server's.
    char& letra = otraHuella.Ssh.Huella[20];
    letra = letra == 'A' ? 'B' : 'A';
    datos::TConexion conexion;
    EXPECT_THROW(
        fabrica->ConfigurarConexionTemporal(&conexion, otraHuella, Configuracion().Credencial),
        EAlmacora);
    ASSERT_FALSE(cacheado.expired());
    // The same connection object is reused after the failed temporary configuration.
    fabrica->ConfigurarConexion(&conexion);
    EXPECT_EQ(Componente(conexion)->Tunel, cacheado.lock());
}

TEST_F(TunelFabrica, UnPerfilSinSshLiberaElComponente) {
    const auto fabrica = CrearFabricaConexiones(Configuracion(), "");
    auto conexion = fabrica->CrearConexion();
    ASSERT_NE(Componente(*conexion), nullptr);
    TPerfilConexion directo = Configuracion().Perfil;
    directo.Ssh.Habilitado = false;
    directo.SSL = sslRequerido;
    // Reconfiguring without SSH removes the component and connects straight to the profile's port.
    fabrica->ConfigurarConexionTemporal(conexion.get(), directo, Configuracion().Credencial);
    EXPECT_EQ(Componente(*conexion), nullptr);
    EXPECT_EQ(conexion->Port, directo.Puerto);
}

TEST_F(TunelFabrica, SinContrasenaSshSeRechazaAntesDeConectar) {
    TConfiguracionConexionResuelta c = Configuracion();
    c.CredencialSsh.clear();
    const auto fabrica = CrearFabricaConexiones(c, "");
    auto conexion = std::make_unique<datos::TConexion>();
    try {
        fabrica->ConfigurarConexion(conexion.get());
        ADD_FAILURE() << "se esperaba un error";
    } catch (const EArgumento& e) {
        // The empty SSH password is rejected with EArgumento before any connection attempt.
        EXPECT_STREQ(e.what(), "Falta la contraseña SSH.");
    }
}

TEST_F(TunelFabrica, UnTunelDetenidoSeSustituyeEnLaSiguienteConfiguracion) {
    // A separate SSH server under a per-process name can be cut without touching the "principal"
    // one; Arrancar returns its port.
    const std::string nombre = "fabrica-" + std::to_string(::getpid());
    TConfiguracionConexionResuelta c = Configuracion();
    c.Perfil.Ssh.Puerto = FEntorno->Arrancar(nombre);
    const auto fabrica = CrearFabricaConexiones(c, "");
    auto conexion = fabrica->CrearConexion();
    const auto primero = Componente(*conexion)->Tunel;
    FEntorno->Cortar(nombre);
    // The drop shows once the thread touches the session: a local client does it.
    for (int i = 0; i < 200 && primero->Activo(); ++i) {
        try {
            TClienteLocal cliente(primero->Puerto(), 200);
            cliente.Leer(1);
        } catch (const std::runtime_error&) {
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(primero->Activo());
    // The connection still tied to the stopped tunnel tells why it stopped.
    EXPECT_EQ(MotivoFinTunel(*conexion), primero->MotivoFin());
    EXPECT_NE(MotivoFinTunel(*conexion), "");
    // The next configuration replaces the stopped tunnel, and the end reason read through the
    // connection becomes empty again.
    fabrica->ConfigurarConexion(conexion.get());
    const auto segundo = Componente(*conexion)->Tunel;
    EXPECT_NE(segundo, primero);
    EXPECT_TRUE(segundo->Activo());
    EXPECT_EQ(MotivoFinTunel(*conexion), "");
    // Connecting proves the replacement tunnel works before its server is stopped.
    fabrica->Conectar(conexion.get());
    FEntorno->Detener(nombre);
}

// Seconds are multiplied by 1000 and clamped to the int32 maximum: 2147483 × 1000 = 2147483000
// fits, while 2147484 × 1000 = 2147484000 exceeds 2147483647 and saturates.
TEST(TiempoTunel, ElPlazoDeConexionEnMilisegundosSeSatura) {
    const std::pair<int, std::int32_t> casos[] = {{1, 1000},
                                                  {20, 20000},
                                                  {2147483, 2147483000},
                                                  {2147484, 2147483647},
                                                  {2147483647, 2147483647}};
    for (const auto& [segundos, ms] : casos)
        EXPECT_EQ(TiempoTunelMs(segundos), ms) << segundos;
}

} // namespace
} // namespace almacora
