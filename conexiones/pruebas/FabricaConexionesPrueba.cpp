#include "accesodatos/Componente.h"
#include "accesodatos/Conexion.h"
#include "accesodatos/Consulta.h"
#include "accesodatos/ErrorBaseDatos.h"
#include "comun/Errores.h"
#include "comun/Servidores.h"
#include "conexiones/UniDataConexionFabrica.h"
#include "conexiones/UniDataReconexionAcotada.h"
#include "perfiles/ConexionPerfil.h"
#include "perfiles/ConexionPerfilIni.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Entorno.h"
#include "pruebas/soporte/ErroresEsperados.h"
#include "pruebas/soporte/EscuchaLoopback.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace almacora;

namespace {

TConfiguracionConexionResuelta Configuracion(TMotorBBDD AMotor, TModoSSLConexion ASsl) {
    TConfiguracionConexionResuelta c;
    c.Perfil = PerfilPredeterminado(AMotor);
    c.Perfil.Servidor = "db.ejemplo";
    c.Perfil.BaseDatos = "remesial";
    c.Perfil.Usuario = "contable";
    c.Perfil.SSL = ASsl;
    // The verifying modes need a CA certificate to be a valid profile at all.
    if (ASsl == sslVerificarCA || ASsl == sslVerificarCompleto)
        c.Perfil.RutaCertificadoCA = "/etc/ca.pem";
    c.Perfil.TimeoutConexionSeg = 7;
    c.Credencial = "S3creta";
    return c;
}

std::string Opcion(const datos::TConexion& AConexion, const char* AClave) {
    return AConexion.SpecificOptions.Valor(AClave).value_or("<ausente>");
}

using pruebas::Entorno;
using pruebas::EsperarError;

// The test MariaDB (TLS on, its CA verified), as the test account.
TConfiguracionConexionResuelta ConfiguracionMariaDbDePrueba() {
    TConfiguracionConexionResuelta c = Configuracion(mbMariaDB, sslRequerido);
    c.Perfil.Servidor = Entorno("ALMACORA_PRUEBA_MARIADB_SERVIDOR");
    c.Perfil.Puerto = std::stoi(Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO"));
    c.Perfil.Usuario = Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO");
    c.Perfil.BaseDatos = "information_schema";
    c.Perfil.RutaCertificadoCA = Entorno("ALMACORA_PRUEBA_MARIADB_CA");
    c.Credencial = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
    return c;
}

std::string Escalar(datos::TConexion& AConexion, const std::string& ASql) {
    datos::TConsulta consulta(AConexion);
    consulta.AsignarSQL(ASql);
    consulta.Abrir();
    return consulta.Vacia() || !consulta.Filas()[0][0] ? "NULL" : *consulta.Filas()[0][0];
}

} // namespace

TEST(FabricaConexiones, OpcionesMariaDBSegunModoSsl) {
    TConfiguracionConexionResuelta c = Configuracion(mbMariaDB, sslRequerido);
    c.Perfil.Puerto = 3307;
    c.Perfil.Pool = {true, true, 2, 9, 15, 60};
    c.Perfil.RutaCertificadoCA = "/etc/ca.pem";
    auto fabrica = CrearFabricaConexiones(c, "");
    std::unique_ptr<datos::TConexion> conexion = fabrica->CrearConexion();

    EXPECT_FALSE(conexion->Conectada());
    EXPECT_EQ(conexion->ProviderName, "MySQL");
    EXPECT_EQ(conexion->Server, "db.ejemplo");
    EXPECT_EQ(conexion->Port, 3307);
    EXPECT_EQ(conexion->Database, "remesial");
    EXPECT_EQ(conexion->Username, "contable");
    EXPECT_EQ(conexion->Password, "S3creta");
    EXPECT_FALSE(conexion->LoginPrompt);
    EXPECT_TRUE(conexion->Pooling);
    EXPECT_TRUE(conexion->PoolingOptions.Validate);
    EXPECT_EQ(conexion->PoolingOptions.MinPoolSize, 2);
    EXPECT_EQ(conexion->PoolingOptions.MaxPoolSize, 9);
    EXPECT_EQ(conexion->PoolingOptions.ConnectionLifetime, 60000);
    EXPECT_TRUE(conexion->Options.LocalFailover);
    EXPECT_TRUE(conexion->Options.DisconnectedMode);
    EXPECT_TRUE(conexion->OnConnectionLost);
    const auto* reconexion = conexion->BuscarComponente<TReconexionAcotada>("ReconexionAcotada");
    ASSERT_NE(reconexion, nullptr);
    EXPECT_EQ(reconexion->VentanaMs(), 15000u);

    const std::vector<std::pair<std::string, std::string>> esperadas = {
        {"ConnectionTimeout", "7"},   {"MySQL.UseUnicode", "True"},
        {"MySQL.Charset", "utf8mb4"}, {"MySQL.Interactive", "True"},
        {"MySQL.Protocol", "mpSSL"},  {"MySQL.SSLCACert", "/etc/ca.pem"},
    };
    EXPECT_EQ(conexion->SpecificOptions.Elementos(), esperadas);

    TPerfilConexion sinSsl = c.Perfil;
    sinSsl.SSL = sslDesactivado;
    sinSsl.RutaCertificadoCA.clear();
    fabrica->ConfigurarConexionTemporal(conexion.get(), sinSsl, "otra");
    EXPECT_EQ(Opcion(*conexion, "MySQL.Protocol"), "mpDefault");
    EXPECT_EQ(Opcion(*conexion, "MySQL.SSLCACert"), "<ausente>");
    EXPECT_EQ(conexion->Password, "otra");
    // The temporary form leaves the stored configuration alone.
    EXPECT_EQ(fabrica->PerfilConexion().SSL, sslRequerido);
    fabrica->ConfigurarConexion(conexion.get());
    EXPECT_EQ(conexion->Password, "S3creta");
    EXPECT_EQ(Opcion(*conexion, "MySQL.Protocol"), "mpSSL");
}

TEST(FabricaConexiones, OpcionesPostgreSQLSegunModoSsl) {
    // (Certificates are only valid with SSL on.)
    const std::pair<TModoSSLConexion, const char*> modos[] = {
        {sslPreferido, "smPrefer"}, {sslRequerido, "smRequire"}, {sslVerificarCA, "smVerifyCA"}};
    for (auto [modo, esperado] : modos) {
        TConfiguracionConexionResuelta c = Configuracion(mbPostgreSQL, modo);
        c.Perfil.Esquema = "contab";
        c.Perfil.RutaCertificadoCA = "/etc/ca-pg.pem";
        c.Perfil.RutaCertificadoCliente = "/etc/cliente.pem";
        c.Perfil.RutaClavePrivada = "/etc/cliente.key";
        auto conexion = CrearFabricaConexiones(c, "")->CrearConexion();
        EXPECT_EQ(conexion->ProviderName, "PostgreSQL");
        const std::vector<std::pair<std::string, std::string>> esperadas = {
            {"ConnectionTimeout", "7"},
            {"PostgreSQL.UseUnicode", "True"},
            {"PostgreSQL.Charset", "UTF8"},
            {"PostgreSQL.ApplicationName", "Almacora"},
            {"PostgreSQL.Schema", "contab"},
            {"PostgreSQL.SSLMode", esperado},
            {"PostgreSQL.SSLCACert", "/etc/ca-pg.pem"},
            {"PostgreSQL.SSLCert", "/etc/cliente.pem"},
            {"PostgreSQL.SSLKey", "/etc/cliente.key"},
        };
        EXPECT_EQ(conexion->SpecificOptions.Elementos(), esperadas) << esperado;
    }
    auto sinSsl =
        CrearFabricaConexiones(Configuracion(mbPostgreSQL, sslDesactivado), "")->CrearConexion();
    EXPECT_EQ(Opcion(*sinSsl, "PostgreSQL.SSLMode"), "smDisable");
    EXPECT_EQ(Opcion(*sinSsl, "PostgreSQL.SSLCACert"), "<ausente>");
}

TEST(FabricaConexiones, PerfilesSinAdaptadorSeRechazan) {
    EsperarError<EArgumento>(
        [] { CrearFabricaConexiones(Configuracion(mbMariaDB, sslPreferido), ""); },
        "El modo SSL preferido no está soportado de forma segura por el adaptador "
        "MariaDB/MySQL actual.");
    EsperarError<EArgumento>(
        [] { CrearFabricaConexiones(Configuracion(mbMariaDB, sslVerificarCA), ""); },
        "El modo SSL verificar-ca no está soportado de forma segura por el adaptador "
        "MariaDB/MySQL actual.");
    EsperarError<EArgumento>(
        [] { CrearFabricaConexiones(Configuracion(mbPostgreSQL, sslVerificarCompleto), ""); },
        "La verificación SSL completa de PostgreSQL requiere SecureBridge y no está "
        "disponible en el adaptador actual.");
    EsperarError<ENoAdmitido>(
        [] { CrearFabricaConexiones(Configuracion(mbSQLServer, sslDesactivado), ""); },
        "El motor SQL Server está previsto por el contrato, pero su adaptador de conexión "
        "todavía no está implementado.");
    EsperarError<EArgumento>(
        [] {
            TConfiguracionConexionResuelta c = Configuracion(mbMariaDB, sslDesactivado);
            c.Perfil.Servidor = "  ";
            CrearFabricaConexiones(c, "");
        },
        [] {
            TPerfilConexion p = Configuracion(mbMariaDB, sslDesactivado).Perfil;
            p.Servidor = "  ";
            std::string problema;
            ValidarPerfilConexion(p, problema);
            return "El perfil de conexión no es válido: " + problema + ".";
        }());

    // A refused profile given later leaves the factory as it was.
    auto fabrica = CrearFabricaConexiones(Configuracion(mbMariaDB, sslDesactivado), "");
    TPerfilConexion otro = fabrica->PerfilConexion();
    otro.SSL = sslPreferido;
    EXPECT_THROW(fabrica->ActualizarConfiguracion(otro, "x"), EArgumento);
    EXPECT_EQ(fabrica->PerfilConexion().SSL, sslDesactivado);
    auto conexion = std::make_unique<datos::TConexion>();
    EXPECT_THROW(fabrica->ConfigurarConexionTemporal(conexion.get(), otro, "x"), EArgumento);
    EXPECT_THROW(
        fabrica->CrearPerfilAdministrativo(Configuracion(mbSQLServer, sslDesactivado).Perfil),
        EFueraDeRango);
    EsperarError<EArgumento>([&] { fabrica->ConfigurarConexion(nullptr); },
                             "La conexión no está asignada.");
    EsperarError<EArgumento>([&] { fabrica->InicializarSesion(nullptr); },
                             "La conexión no está asignada.");
}

TEST(FabricaConexiones, GuardarSinRutaNoEscribeNada) {
    pruebas::CarpetaTemporal carpeta;
    const auto anterior = std::filesystem::current_path();
    std::filesystem::current_path(carpeta.Ruta());
    for (const char* ruta : {"", " \t"}) {
        const auto fabrica = CrearFabricaConexiones(Configuracion(mbMariaDB, sslDesactivado), ruta);
        EsperarError<EOperacionNoValida>([&] { fabrica->GuardarConfiguracion(); },
                                         "La fábrica de conexiones no tiene una ruta de "
                                         "configuración.");
    }
    std::filesystem::current_path(anterior);
    EXPECT_TRUE(std::filesystem::is_empty(carpeta.Ruta()));
}

// What is saved is the configuration in force, not the one the factory started with.
TEST(FabricaConexiones, GuardarEscribeLaConfiguracionActual) {
    pruebas::CarpetaTemporal carpeta;
    const std::string ruta = (carpeta / "perfil.ini").string();
    TConfiguracionConexionResuelta c = Configuracion(mbMariaDB, sslDesactivado);
    c.ReferenciaCredencial = "Remesial/BBDD/fabrica";
    auto fabrica = CrearFabricaConexiones(c, ruta);
    TPerfilConexion nuevo = fabrica->PerfilConexion();
    nuevo.Servidor = "otro.ejemplo";
    nuevo.SSL = sslRequerido;
    fabrica->ActualizarConfiguracion(nuevo, "Nueva-Clave");
    fabrica->GuardarConfiguracion();

    const TConfiguracionConexionResuelta leida = LeerConfiguracionConexion(ruta);
    EXPECT_EQ(leida.Perfil.Servidor, "otro.ejemplo");
    EXPECT_EQ(leida.Perfil.SSL, sslRequerido);
    EXPECT_EQ(leida.Credencial, "Nueva-Clave");
}

TEST(FabricaConexiones, PerfilAdministrativoYConsultas) {
    TConfiguracionConexionResuelta c = Configuracion(mbPostgreSQL, sslRequerido);
    auto fabrica = CrearFabricaConexiones(c, "");
    const TPerfilConexion pg = fabrica->CrearPerfilAdministrativo(c.Perfil);
    EXPECT_EQ(pg.BaseDatos, "postgres");
    EXPECT_EQ(pg.Esquema, "public");
    EXPECT_EQ(pg.Servidor, c.Perfil.Servidor);
    TPerfilConexion maria = Configuracion(mbMariaDB, sslDesactivado).Perfil;
    maria.Esquema = "algo";
    const TPerfilConexion adm = fabrica->CrearPerfilAdministrativo(maria);
    EXPECT_EQ(adm.BaseDatos, "information_schema");
    EXPECT_EQ(adm.Esquema, "");

    EXPECT_EQ(fabrica->EtiquetaMotor(), "PostgreSQL");
    EXPECT_EQ(fabrica->CapacidadesMotor().Motor, mbPostgreSQL);
    ASSERT_NE(fabrica->DialectoSql(), nullptr);
    // Other engines get the generic sentence, with the password masked.
    EXPECT_EQ(fabrica->FormatearError(1062, "dup S3creta", true),
              "Error en base de datos [1062]:\r\ndup ***");

    auto credencial = std::dynamic_pointer_cast<IEstadoCredencialConexion>(fabrica);
    ASSERT_NE(credencial, nullptr);
    EXPECT_TRUE(credencial->TieneCredencial());
    fabrica->ActualizarConfiguracion(maria, "");
    EXPECT_FALSE(credencial->TieneCredencial());
    EXPECT_EQ(fabrica->EtiquetaMotor(), "MariaDB");
    EXPECT_EQ(fabrica->FormatearError(1062, "dup", false),
              "Ya existe un registro con ese valor (entrada duplicada).");
}

TEST(FabricaConexiones, MismoTunel) {
    TPerfilConexion a = Configuracion(mbMariaDB, sslDesactivado).Perfil;
    a.Ssh = {true, "ssh.ejemplo", 22, "tunel", "SHA256:" + std::string(43, 'A')};
    struct Caso {
        const char* Cambio;
        void (*Aplicar)(TPerfilConexion&);
        bool Mismo;
    } casos[] = {
        {"nada", [](TPerfilConexion&) {}, true},
        {"mayúsculas del servidor SSH", [](TPerfilConexion& p) { p.Ssh.Servidor = "SSH.Ejemplo"; },
         true},
        {"mayúsculas del servidor", [](TPerfilConexion& p) { p.Servidor = "DB.EJEMPLO"; }, true},
        {"usuario SSH", [](TPerfilConexion& p) { p.Ssh.Usuario = "Tunel"; }, false},
        {"huella", [](TPerfilConexion& p) { p.Ssh.Huella.back() = 'B'; }, false},
        {"puerto SSH", [](TPerfilConexion& p) { p.Ssh.Puerto = 2222; }, false},
        {"puerto", [](TPerfilConexion& p) { p.Puerto = 3307; }, false},
        {"túnel apagado", [](TPerfilConexion& p) { p.Ssh.Habilitado = false; }, false},
    };
    for (const Caso& caso : casos) {
        TPerfilConexion b = a;
        caso.Aplicar(b);
        EXPECT_EQ(MismoTunel(a, b), caso.Mismo) << caso.Cambio;
    }
}

TEST(FabricaConexiones, CredencialSsh) {
    auto fabrica = CrearFabricaConexiones(Configuracion(mbMariaDB, sslDesactivado), "");
    auto tunel = std::dynamic_pointer_cast<IConfiguracionTunelSsh>(fabrica);
    ASSERT_NE(tunel, nullptr);
    EXPECT_FALSE(tunel->TieneCredencialSsh());
    TPerfilTunelSsh ssh{true, "ssh.ejemplo", 22, "tunel", "SHA256:" + std::string(43, 'A')};
    EsperarError<EArgumento>([&] { tunel->ActualizarTunelSsh(ssh, ""); },
                             "Falta la contraseña SSH.");
    EXPECT_FALSE(fabrica->PerfilConexion().Ssh.Habilitado);
    tunel->ActualizarTunelSsh(ssh, "clave-ssh");
    EXPECT_TRUE(tunel->TieneCredencialSsh());
    EXPECT_EQ(fabrica->PerfilConexion().Ssh.Usuario, "tunel");
    // An empty password keeps the current one.
    ssh.Usuario = "otro";
    tunel->ActualizarTunelSsh(ssh, "");
    EXPECT_TRUE(tunel->TieneCredencialSsh());
    EXPECT_EQ(fabrica->PerfilConexion().Ssh.Usuario, "otro");
}

// A helper of another kind going by the tunnel component's name is neither freed nor
// replaced: the configuration fails first, before it asks for the SSH password.
TEST(FabricaConexiones, OtroComponenteConElNombreDelTunelNoSeToca) {
    struct TAjeno : datos::TComponente {
        TAjeno() : datos::TComponente("tunelmysqlssh") {}
    };
    auto fabrica = CrearFabricaConexiones(Configuracion(mbMariaDB, sslDesactivado), "");
    TPerfilConexion conSsh = fabrica->PerfilConexion();
    conSsh.Ssh = {true, "ssh.ejemplo", 22, "tunel", "SHA256:" + std::string(43, 'A')};
    for (const TPerfilConexion& perfil : {fabrica->PerfilConexion(), conSsh}) {
        SCOPED_TRACE(perfil.Ssh.Habilitado ? "con SSH" : "sin SSH");
        datos::TConexion conexion;
        const datos::TComponente& ajeno = conexion.AgregarComponente(std::make_unique<TAjeno>());
        EsperarError<EArgumento>(
            [&] { fabrica->ConfigurarConexionTemporal(&conexion, perfil, "x"); },
            "La conexión ya tiene otro componente llamado TunelMySqlSsh.");
        EXPECT_EQ(conexion.BuscarComponente("TunelMySqlSsh"), &ajeno);
    }
}

// Connector/C reads a host holding ";" or "=" as a list of settings ("no.existe.invalid;"
// connected to the local server), libpq reads "," as a list and "/" as a socket
// folder. Such a server is refused before anything connects: by the profile, and
// again by the link for a value that reaches it another way.
TEST(FabricaConexiones, UnServidorQueLaBibliotecaLeeriaComoAjustesNoConectaANingunSitio) {
    pruebas::TEscuchaLoopback escucha;
    const std::string puerto = std::to_string(escucha.Puerto());
    const std::string servidores[] = {"no.existe.invalid;",
                                      "db.example.com;ssl_enforce=0;port=" + puerto,
                                      "host=127.0.0.1",
                                      "127.0.0.1 ",
                                      "local host",
                                      "127.0.0.1\n",
                                      "127.0.0.1\x01",
                                      "127.0.0.1,127.0.0.1",
                                      "/tmp",
                                      "::1"};
    for (const TMotorBBDD motor : {mbMariaDB, mbPostgreSQL})
        for (const std::string& servidor : servidores) {
            SCOPED_TRACE(EtiquetaMotorBBDD(motor) + " «" + servidor + "»");
            TConfiguracionConexionResuelta c = Configuracion(motor, sslDesactivado);
            c.Perfil.Servidor = servidor;
            c.Perfil.Puerto = escucha.Puerto();
            EsperarError<EArgumento>([&] { CrearFabricaConexiones(c, ""); },
                                     "El perfil de conexión no es válido: " +
                                         std::string(MensajeServidorNoValido) + ".");
            datos::TConexion conexion;
            conexion.ProviderName = motor == mbMariaDB ? "MySQL" : "PostgreSQL";
            conexion.Server = servidor;
            conexion.Port = escucha.Puerto();
            conexion.Database = "remesial";
            conexion.Username = "contable";
            EsperarError<EArgumento>([&] { conexion.Conectar(); }, MensajeServidorNoValido);
        }
    pollfd p{escucha.Socket(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "ninguna conexión llegó a la escucha";
}

// The certificate files are opened as the profile is: a FIFO is refused at once,
// never read (the client library would wait on it for ever).
TEST(FabricaConexiones, UnArchivoTlsQueNoEsRegularSeRechazaSinEsperar) {
    pruebas::CarpetaTemporal carpeta;
    const std::string fifo = (carpeta / "ca.pem").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string falta = (carpeta / "no-esta.pem").string();
    const struct {
        TMotorBBDD Motor;
        TModoSSLConexion Ssl;
        const char* Opcion;
    } casos[] = {{mbMariaDB, sslRequerido, "MySQL.SSLCACert"},
                 {mbPostgreSQL, sslVerificarCA, "PostgreSQL.SSLCACert"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Opcion);
        TConfiguracionConexionResuelta c = Configuracion(caso.Motor, caso.Ssl);
        c.Perfil.Servidor = "127.0.0.1";
        c.Perfil.RutaCertificadoCA = fifo;
        auto fabrica = CrearFabricaConexiones(c, "");
        auto conexion = fabrica->CrearConexion();
        EsperarError<EEntradaSalida>([&] { fabrica->Conectar(conexion.get()); },
                                     "El archivo " + fifo + " de " + caso.Opcion +
                                         " no es un archivo regular.");
        c.Perfil.RutaCertificadoCA = falta;
        EsperarError<EEntradaSalida>(
            [&] { fabrica->ConectarTemporal(conexion.get(), c.Perfil, "x"); },
            "No se pudo abrir el archivo de " + std::string(caso.Opcion) + " " + falta +
                ": no existe el archivo o la carpeta.");
    }
}

// Against the real MariaDB of the test environment (TLS on).
TEST(FabricaConexionesServidor, ConectaConTlsYPreparaLaSesion) {
    TConfiguracionConexionResuelta c = ConfiguracionMariaDbDePrueba();
    auto fabrica = CrearFabricaConexiones(c, "");
    auto conexion = fabrica->CrearConexion();
    fabrica->Conectar(conexion.get());
    ASSERT_TRUE(conexion->Conectada());
    EXPECT_FALSE(conexion->CifradoTls().empty());

    datos::TConsulta consulta(*conexion);
    consulta.AsignarSQL("SELECT @@session.collation_connection AS c, @@session.wait_timeout AS w, "
                        "@@session.interactive_timeout AS i");
    consulta.Abrir();
    ASSERT_EQ(consulta.NumeroFilas(), 1u);
    EXPECT_EQ(consulta.Valor(0, "c"), "utf8mb4_spanish_ci");
    EXPECT_EQ(consulta.Valor(0, "w"), "28800");
    EXPECT_EQ(consulta.Valor(0, "i"), "28800");

    // Reconfiguring closes the open link first: it must not stay on the old settings.
    fabrica->ConfigurarConexion(conexion.get());
    EXPECT_FALSE(conexion->Conectada());

    // A wrong password fails with the server's own error and leaves it closed.
    auto mala = fabrica->CrearConexion();
    EXPECT_THROW(fabrica->ConectarTemporal(mala.get(), c.Perfil, "no-es-la-clave"), EAlmacora);
    EXPECT_FALSE(mala->Conectada());
}

// Session commands that may fail leave the connection usable: an account allowed a
// single statement an hour gets the first one through and is refused the next.
TEST(FabricaConexionesServidor, UnComandoDeSesionOpcionalQueFallaNoImpideConectar) {
    TConfiguracionConexionResuelta c = ConfiguracionMariaDbDePrueba();
    auto fabrica = CrearFabricaConexiones(c, "");
    auto admin = fabrica->CrearConexion();
    fabrica->Conectar(admin.get());
    const std::string cuenta = "'fabrica_limitada'@'" + c.Perfil.Servidor + "'";
    admin->Ejecutar("DROP USER IF EXISTS " + cuenta);
    admin->Ejecutar("CREATE USER " + cuenta +
                    " IDENTIFIED BY 'Limitada-1' WITH MAX_QUERIES_PER_HOUR 1");
    admin->Ejecutar("FLUSH USER_RESOURCES");

    TPerfilConexion limitado = c.Perfil;
    limitado.Usuario = "fabrica_limitada";
    auto conexion = fabrica->CrearConexion();
    EXPECT_NO_THROW(fabrica->ConectarTemporal(conexion.get(), limitado, "Limitada-1"));
    EXPECT_TRUE(conexion->Conectada());
    // The allowance is spent: a session command was indeed refused.
    try {
        conexion->Ejecutar("SELECT 1");
        ADD_FAILURE() << "la cuenta limitada no agotó su cupo";
    } catch (const datos::EBaseDatos& e) {
        EXPECT_EQ(e.Codigo(), 1226) << e.what();
    }
    conexion.reset();
    admin->Ejecutar("DROP USER " + cuenta);
}

// Against the real PostgreSQL of the test environment: the CA-verifying mode works.
TEST(FabricaConexionesServidor, PostgreSQLConVerificacionDeCA) {
    TConfiguracionConexionResuelta c = Configuracion(mbPostgreSQL, sslVerificarCA);
    c.Perfil.Servidor = Entorno("ALMACORA_PRUEBA_POSTGRESQL_SERVIDOR");
    c.Perfil.Puerto = std::stoi(Entorno("ALMACORA_PRUEBA_POSTGRESQL_PUERTO"));
    c.Perfil.Usuario = Entorno("ALMACORA_PRUEBA_POSTGRESQL_USUARIO");
    c.Perfil.BaseDatos = Entorno("ALMACORA_PRUEBA_POSTGRESQL_BASE");
    c.Perfil.RutaCertificadoCA = Entorno("ALMACORA_PRUEBA_POSTGRESQL_CA");
    c.Credencial = Entorno("ALMACORA_PRUEBA_POSTGRESQL_CLAVE");
    auto fabrica = CrearFabricaConexiones(c, "");
    auto conexion = fabrica->CrearConexion();
    fabrica->Conectar(conexion.get());
    EXPECT_FALSE(conexion->CifradoTls().empty());
    datos::TConsulta consulta(*conexion);
    consulta.AsignarSQL("SELECT current_setting('application_name') AS a");
    consulta.Abrir();
    EXPECT_EQ(consulta.Valor(0, "a"), "Almacora");
}

// User and database names may hold ";" and "=": they reach the server as written,
// never read as settings by the client library.
TEST(FabricaConexionesServidor, NombresConPuntoYComaEIgualLleganTalCual) {
    TConfiguracionConexionResuelta c = ConfiguracionMariaDbDePrueba();
    auto fabrica = CrearFabricaConexiones(c, "");
    auto admin = fabrica->CrearConexion();
    fabrica->Conectar(admin.get());
    const std::string usuario = "u;host=x;port=1";
    const std::string base = "b;ssl_enforce=0";
    const std::string cuenta = "'" + usuario + "'@'" + c.Perfil.Servidor + "'";
    admin->Ejecutar("DROP USER IF EXISTS " + cuenta);
    admin->Ejecutar("CREATE USER " + cuenta + " IDENTIFIED BY 'Nombres-1'");
    admin->Ejecutar("DROP DATABASE IF EXISTS `" + base + "`");
    admin->Ejecutar("CREATE DATABASE `" + base + "`");

    TPerfilConexion perfil = c.Perfil;
    perfil.Usuario = usuario;
    auto comoUsuario = fabrica->CrearConexion();
    fabrica->ConectarTemporal(comoUsuario.get(), perfil, "Nombres-1");
    EXPECT_EQ(Escalar(*comoUsuario, "SELECT CURRENT_USER()"), usuario + "@" + c.Perfil.Servidor);

    perfil = c.Perfil;
    perfil.BaseDatos = base;
    auto enLaBase = fabrica->CrearConexion();
    fabrica->ConectarTemporal(enLaBase.get(), perfil, c.Credencial);
    EXPECT_EQ(Escalar(*enLaBase, "SELECT DATABASE()"), base);

    comoUsuario.reset();
    enLaBase.reset();
    admin->Ejecutar("DROP USER " + cuenta);
    admin->Ejecutar("DROP DATABASE `" + base + "`");
}

// libpq is given the database name with expand_dbname off: a name that reads as a
// connection string reaches the server as a name.
TEST(FabricaConexionesServidor, PostgreSQLNoLeeElNombreDeLaBaseComoAjustes) {
    TConfiguracionConexionResuelta c = Configuracion(mbPostgreSQL, sslRequerido);
    c.Perfil.Servidor = Entorno("ALMACORA_PRUEBA_POSTGRESQL_SERVIDOR");
    c.Perfil.Puerto = std::stoi(Entorno("ALMACORA_PRUEBA_POSTGRESQL_PUERTO"));
    c.Perfil.Usuario = Entorno("ALMACORA_PRUEBA_POSTGRESQL_USUARIO");
    c.Perfil.BaseDatos =
        "dbname=" + Entorno("ALMACORA_PRUEBA_POSTGRESQL_BASE") + " sslmode=disable";
    c.Credencial = Entorno("ALMACORA_PRUEBA_POSTGRESQL_CLAVE");
    auto fabrica = CrearFabricaConexiones(c, "");
    auto conexion = fabrica->CrearConexion();
    const std::string mensaje =
        pruebas::MensajeDeError<EAlmacora>([&] { fabrica->Conectar(conexion.get()); });
    EXPECT_NE(mensaje.find("\"" + c.Perfil.BaseDatos + "\""), std::string::npos) << mensaje;
}
