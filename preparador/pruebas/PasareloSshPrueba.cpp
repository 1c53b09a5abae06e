// The built pasarelo reaching the test MariaDB through the SSH test server, with
// both passwords protected in the profile file.
#include "accesodatos/Conexion.h"
#include "accesodatos/Consulta.h"
#include "accesodatos/pruebas/Servidores.h"
#include "perfiles/Cifrado.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Entorno.h"
#include "pruebas/soporte/EntornoSsh.h"
#include "pruebas/soporte/Proceso.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace almacora {
namespace {

using namespace pruebas;

const std::string BaseRemesialSsh = "pasarelo_ssh_remesial";
const std::string LineaFallo =
    "No se pudo preparar la conexión. Revise el perfil y los permisos de MariaDB.\n";

std::unique_ptr<datos::TConexion> Administrador() {
    return datos::pruebas::ConectarMariaDbTls();
}

class PasareloSsh : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto c = Administrador();
        c->Ejecutar("DROP DATABASE IF EXISTS " + BaseRemesialSsh);
        c->Ejecutar("CREATE DATABASE " + BaseRemesialSsh);
        c->Ejecutar("CREATE TABLE " + BaseRemesialSsh +
                    ".rms_empresas (CODIGO_EMP CHAR(3) PRIMARY KEY)");
    }
    static void TearDownTestSuite() {
        auto c = Administrador();
        c->Ejecutar("DROP DATABASE IF EXISTS " + BaseRemesialSsh);
        c->Ejecutar("DROP DATABASE IF EXISTS libranel");
    }

    // SSL mode "desactivado" on purpose: the tunnel alone makes the client open TLS.
    std::string Perfil(const std::map<std::string, std::string>& ACambios = {}) {
        std::map<std::string, std::string> claves = {
            {"Motor", "MariaDB"},
            {"HostName", "127.0.0.1"},
            {"Puerto", Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO")},
            {"Database", BaseRemesialSsh},
            {"User", Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO")},
            {"PasswordEn", CifrarClave(Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE"))},
            {"SSLMode", "desactivado"},
            {"Pooling", "0"},
            {"ssh", "1"},
            {"hostssh", "localhost"},
            {"portssh", std::to_string(FSsh.Puerto("principal"))},
            {"userssh", FSsh.Usuario},
            {"huellassh", FSsh.Huella},
            {"passh", CifrarClave(FSsh.Clave)},
        };
        for (const auto& [clave, valor] : ACambios)
            claves[clave] = valor;
        std::string texto = "[ConnData]\r\n";
        for (const auto& [clave, valor] : claves)
            texto += clave + "=" + valor + "\r\n";
        return FCarpeta.Escribir("perfil.ini", texto).string();
    }

    TResultadoProceso Ejecutar(const std::vector<std::string>& AArgumentos,
                               const std::string& ADiagnostico = "1") {
        return EjecutarProceso(
            PASARELO_PROGRAMA, AArgumentos,
            {"PASARELO_DIAGNOSTICO=" + ADiagnostico, "XDG_DATA_HOME=" + FCarpeta.Ruta().string()});
    }

    TEntornoSsh FSsh;
    CarpetaTemporal FCarpeta;
};

TEST_F(PasareloSsh, ProbarYLibranelPasanPorElTunel) {
    TResultadoProceso r = Ejecutar({"probar", Perfil()});
    EXPECT_EQ(r.Salida, "OK\n") << r.Error;
    EXPECT_EQ(r.Codigo, 0);

    FCarpeta.Escribir(
        "scripts/001_base.sql",
        "CREATE DATABASE IF NOT EXISTS pruebalibranel;\nUSE pruebalibranel;\n"
        "CREATE TABLE pruebalibranel.lbn_empresas (CODIGO_EMP CHAR(3),\n"
        "  USUARIO_ALTA VARCHAR(20), BASE_DATOS_REMESIAL_EMP VARCHAR(64));\n"
        "INSERT INTO pruebalibranel.lbn_empresas VALUES ('001', 'INSTALADOR', NULL);\n");
    FCarpeta.Escribir("scripts/002_verifica.sql", "SELECT COUNT(*) FROM lbn_empresas;");
    r = Ejecutar({"libranel", Perfil(), (FCarpeta / "scripts").string()});
    EXPECT_EQ(r.Salida, "001_base.sql\nOK\n") << r.Error;
    EXPECT_EQ(r.Codigo, 0);
    const auto administrador = Administrador();
    datos::TConsulta consulta(*administrador);
    consulta.AsignarSQL("SELECT BASE_DATOS_REMESIAL_EMP AS b FROM libranel.lbn_empresas");
    consulta.Abrir();
    EXPECT_EQ(consulta.Valor(0, "b"), BaseRemesialSsh);

    // The runtime was staged for this run under the user's data folder.
    EXPECT_TRUE(std::filesystem::exists(FCarpeta / "almacora" / "runtime-ssh"));
}

TEST_F(PasareloSsh, LosFallosSshDanLaLineaDeFallo) {
    std::string otraHuella = FSsh.Huella;
    otraHuella.back() = otraHuella.back() == 'A' ? 'B' : 'A';
    const std::pair<std::map<std::string, std::string>, std::string> casos[] = {
        {{{"huellassh", otraHuella}}, "La huella del servidor SSH no coincide."},
        {{{"passh", CifrarClave("no-es-la-clave")}}, "No se pudo autenticar al usuario SSH"},
        {{{"portssh", std::to_string(FSsh.Puerto("sin-reenvio"))}}, ""},
    };
    for (const auto& [cambios, mensaje] : casos) {
        const TResultadoProceso r = Ejecutar({"probar", Perfil(cambios)});
        EXPECT_EQ(r.Salida, LineaFallo) << mensaje;
        EXPECT_EQ(r.Codigo, 1);
        EXPECT_NE(r.Error.find(mensaje), std::string::npos) << r.Error;
        EXPECT_EQ(r.Error.find(FSsh.Clave), std::string::npos) << "la contraseña no se muestra";
    }
}

// Through the tunnel the client connects to 127.0.0.1, so that is the name the
// database certificate is checked against; the diagnostic says so.
TEST_F(PasareloSsh, AFailedCertificateCheckThroughTheTunnelNamesTheLoopbackAddress) {
    const TResultadoProceso r =
        Ejecutar({"probar", Perfil({{"SSLMode", "requerido"},
                                    {"SSLCACert", Entorno("ALMACORA_PRUEBA_MARIADB_CA_AJENA")}})});
    EXPECT_EQ(r.Salida, LineaFallo);
    EXPECT_NE(r.Error.find("el certificado del servidor de base de datos debe nombrar 127.0.0.1"),
              std::string::npos)
        << r.Error;
}

// The tunnel's own reason reaches the diagnostic: here its SSH connection drops
// while the database client waits for the server's greeting, which the client
// alone would report as a lost connection.
TEST_F(PasareloSsh, ElDiagnosticoDicePorQueSeDetuvoElTunel) {
    const std::string nombre = "caida-" + std::to_string(::getpid());
    const std::uint16_t puertoSsh = FSsh.Arrancar(nombre);
    TServidorFalso servidor([&](int ASocket) {
        // The channel is open: cut the SSH connection, then wait for it to go.
        FSsh.Cortar(nombre);
        RecibirExacto(ASocket, 1);
    });
    const TResultadoProceso r =
        Ejecutar({"probar", Perfil({{"portssh", std::to_string(puertoSsh)},
                                    {"Puerto", std::to_string(servidor.Puerto())}})});
    FSsh.Detener(nombre);
    EXPECT_EQ(r.Salida, LineaFallo);
    // The cause comes first; what the database client saw follows, without the
    // certificate hint, which is about a check that never ran.
    EXPECT_EQ(r.Error.rfind("El túnel SSH se había detenido: ", 0), 0u) << r.Error;
    EXPECT_EQ(r.Error.find("certificado"), std::string::npos) << r.Error;
}

// With 2 the tunnel's clients' changes of state go to standard error, by name;
// standard output stays the same.
TEST_F(PasareloSsh, ElDiagnostico2TrazaLosEstadosDeLosClientesDelTunel) {
    const TResultadoProceso r = Ejecutar({"probar", Perfil()}, "2");
    EXPECT_EQ(r.Salida, "OK\n") << r.Error;
    EXPECT_NE(r.Error.find("túnel: cliente 1: ecEsperandoTls + scTlsVerificado -> ecAbierta"),
              std::string::npos)
        << r.Error;
    EXPECT_EQ(Ejecutar({"probar", Perfil()}).Error, "") << "con 1 nada se traza";
}

} // namespace
} // namespace almacora
