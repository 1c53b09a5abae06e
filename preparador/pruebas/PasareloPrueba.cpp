// The built pasarelo run as a child process against the real MariaDB of the test
// environment (TLS on), as a caller sees it: standard output and exit code.
#include "accesodatos/Conexion.h"
#include "accesodatos/Consulta.h"
#include "accesodatos/pruebas/Servidores.h"
#include "perfiles/Cifrado.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Entorno.h"
#include "pruebas/soporte/Proceso.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace almacora;
using almacora::pruebas::CarpetaTemporal;
using almacora::pruebas::EjecutarProceso;
using almacora::pruebas::TResultadoProceso;
namespace fs = std::filesystem;

namespace {

const std::string LineaFallo =
    "No se pudo preparar la conexión. Revise el perfil y los permisos de MariaDB.\n";
const std::string BaseFacturacion = "pasarelo_remesial";
const std::string BaseSinPreparar = "pasarelo_sin_preparar";

using pruebas::Entorno;

enum class TFormatoClave { Actual, Legado, Ninguno };

using TCambiosPerfil = std::map<std::string, std::string>;

class Pasarelo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Sql("DROP DATABASE IF EXISTS " + BaseFacturacion);
        Sql("CREATE DATABASE " + BaseFacturacion);
        Sql("CREATE TABLE " + BaseFacturacion +
            ".rms_empresas (CODIGO_EMP CHAR(3) PRIMARY KEY, NOMBRE VARCHAR(60))");
        Sql("DROP DATABASE IF EXISTS " + BaseSinPreparar);
        Sql("CREATE DATABASE " + BaseSinPreparar);
    }

    static void TearDownTestSuite() {
        Sql("DROP DATABASE IF EXISTS " + BaseFacturacion);
        Sql("DROP DATABASE IF EXISTS " + BaseSinPreparar);
        Sql("DROP DATABASE IF EXISTS libranel");
    }

    void SetUp() override { Sql("DROP DATABASE IF EXISTS libranel"); }

    static std::unique_ptr<datos::TConexion> Administrador() {
        return datos::pruebas::ConectarMariaDbTls();
    }

    static void Sql(const std::string& ASql) { Administrador()->Ejecutar(ASql); }

    // First column of every row, NULL as "NULL".
    static std::vector<std::string> Columna(const std::string& ASql) {
        auto conexion = Administrador();
        datos::TConsulta consulta(*conexion);
        consulta.AsignarSQL(ASql);
        consulta.Abrir();
        std::vector<std::string> valores;
        for (const auto& fila : consulta.Filas())
            valores.push_back(fila.at(0).value_or("NULL"));
        return valores;
    }

    static std::vector<std::string> Registro() {
        return Columna("SELECT paso FROM libranel.lbn_registro ORDER BY id");
    }

    // A profile for the test server, TLS required and the CA checked, with the
    // password protected in the file; ACambios replaces or adds keys.
    fs::path Perfil(const TCambiosPerfil& ACambios = {},
                    TFormatoClave AFormato = TFormatoClave::Actual, std::string AClave = "") {
        if (AClave.empty())
            AClave = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
        TCambiosPerfil claves = {
            {"Motor", "MariaDB"},
            {"HostName", Entorno("ALMACORA_PRUEBA_MARIADB_SERVIDOR")},
            {"Puerto", Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO")},
            {"Database", BaseFacturacion},
            {"User", Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO")},
            {"SSLMode", "requerido"},
            {"SSLCACert", Entorno("ALMACORA_PRUEBA_MARIADB_CA")},
            {"Pooling", "0"},
        };
        if (AFormato == TFormatoClave::Actual)
            claves["PasswordEn"] = CifrarClave(AClave);
        else if (AFormato == TFormatoClave::Legado)
            claves["PasswordEn"] = CifrarAes(AClave, ParClaveLegada().Clave, ParClaveLegada().Iv);
        for (const auto& [clave, valor] : ACambios)
            claves[clave] = valor;
        std::string texto = "[ConnData]\r\n";
        for (const auto& [clave, valor] : claves)
            texto += clave + "=" + valor + "\r\n";
        return FCarpeta.Escribir("perfil.ini", texto);
    }

    fs::path Scripts(const std::map<std::string, std::string>& AArchivos) {
        const fs::path carpeta = FCarpeta / "scripts";
        fs::remove_all(carpeta);
        fs::create_directory(carpeta);
        for (const auto& [nombre, texto] : AArchivos)
            FCarpeta.Escribir("scripts/" + nombre, texto);
        return carpeta;
    }

    static TResultadoProceso Ejecutar(const std::vector<std::string>& AArgumentos,
                                      bool ADiagnostico = true) {
        return EjecutarProceso(PASARELO_PROGRAMA, AArgumentos,
                               {ADiagnostico ? "PASARELO_DIAGNOSTICO=1" : "PASARELO_DIAGNOSTICO="});
    }

    CarpetaTemporal FCarpeta;
};

// Expects the failure line alone on standard output, exit code 1, and (with
// diagnostics on) the error's own message on standard error.
void EsperarFallo(const TResultadoProceso& AResultado, const std::string& AMensaje,
                  const std::string& ASalidaPrevia = "") {
    EXPECT_EQ(AResultado.Salida, ASalidaPrevia + LineaFallo);
    EXPECT_EQ(AResultado.Codigo, 1);
    EXPECT_NE(AResultado.Error.find(AMensaje), std::string::npos) << AResultado.Error;
}

// The accounting product's folder in miniature: creation scripts, a script that
// runs in every preparation, and a verifier. Every script notes its step.
const std::map<std::string, std::string> ScriptsCompletos = {
    {"0010_x.sql", "CREATE DATABASE IF NOT EXISTS pruebalibranel;\n"
                   "CREATE TABLE IF NOT EXISTS PruebaLibranel.lbn_registro (\n"
                   "  id INT AUTO_INCREMENT PRIMARY KEY, paso VARCHAR(20));\n"
                   "INSERT INTO PRUEBALIBRANEL.lbn_registro (paso) VALUES ('0010');\n"},
    {"001_X.SQL", "INSERT INTO pruebaLIBRANEL.lbn_registro (paso) VALUES ('001X');"},
    {"001_base.sql", "\xEF\xBB\xBFUSE pruebalibranel;\n"
                     "CREATE TABLE lbn_empresas (CODIGO_EMP CHAR(3), USUARIO_ALTA VARCHAR(20),\n"
                     "  BASE_DATOS_REMESIAL_EMP VARCHAR(64));\n"
                     "INSERT INTO lbn_empresas VALUES ('001', 'INSTALADOR', NULL),\n"
                     "  ('002', 'INSTALADOR', NULL), ('001', 'OTRO', NULL);\n"},
    // Unqualified: relies on the current database being the accounting one.
    {"010_datos.sql", "DELIMITER //\n"
                      "INSERT INTO lbn_registro (paso) VALUES ('010')//\n"
                      "DELIMITER ;\n"},
    {"002_verifica.sql", "INSERT INTO lbn_registro (paso) VALUES ('002');"},
    {"README.txt", "DROP DATABASE libranel;"},
};

} // namespace

TEST_F(Pasarelo, ArgumentosMalFormadosSoloDanLaLineaDeFallo) {
    const std::string perfil = Perfil().string();
    const std::vector<std::vector<std::string>> casos = {
        {}, {"probar"}, {"probar", perfil, "x", "y"}, {"instalar", perfil}, {"", perfil}};
    for (const auto& argumentos : casos)
        EsperarFallo(Ejecutar(argumentos), "Indique la operación y el perfil.");
}

TEST_F(Pasarelo, ProbarEnCualquierEscrituraYConTercerArgumentoIgnorado) {
    const std::string perfil = Perfil().string();
    for (const std::vector<std::string>& argumentos : {std::vector<std::string>{"probar", perfil},
                                                       {"PROBAR", perfil},
                                                       {"PrObAr", perfil, "/no/existe"}}) {
        const TResultadoProceso r = Ejecutar(argumentos);
        EXPECT_EQ(r.Salida, "OK\n") << r.Error;
        EXPECT_EQ(r.Codigo, 0);
        EXPECT_EQ(r.Error, "");
    }
}

// Runs pasarelo with a library preloaded that notes, as the process ends,
// whether it can be dumped and which libraries it loaded (EstadoProceso.cpp).
TResultadoProceso EjecutarAnotando(const std::vector<std::string>& AArgumentos,
                                   const fs::path& AAnotacion) {
    // A sanitised build wants its runtime first; the preloaded library is not it.
    const char* opciones = std::getenv("ASAN_OPTIONS");
    return EjecutarProceso(
        PASARELO_PROGRAMA, AArgumentos,
        {"LD_PRELOAD=" ESTADO_PROCESO_BIBLIOTECA, "ALMACORA_PRUEBA_ESTADO=" + AAnotacion.string(),
         std::string("ASAN_OPTIONS=") + (opciones ? opciones : "") + ":verify_asan_link_order=0"});
}

// The client library keeps its own copy of the password, so the process makes
// itself non-dumpable before anything else: read back from inside the process.
TEST(PasareloProceso, ElProcesoNoSePuedeVolcar) {
    CarpetaTemporal carpeta;
    const TResultadoProceso r =
        EjecutarAnotando({"probar", (carpeta / "no-existe.ini").string()}, carpeta / "estado");
    EXPECT_EQ(r.Salida, LineaFallo);
    EXPECT_TRUE(carpeta.Leer("estado").starts_with("volcable=0\n")) << carpeta.Leer("estado");
}

// A MariaDB profile with its password in the file needs neither the PostgreSQL
// client library nor the Secret Service one: neither is loaded at all.
TEST_F(Pasarelo, ProbarNoCargaBibliotecasQueElPerfilNoNecesita) {
    const fs::path anotacion = FCarpeta / "estado";
    EXPECT_EQ(EjecutarAnotando({"probar", Perfil().string()}, anotacion).Salida, "OK\n");
    const std::string estado = FCarpeta.Leer("estado");
    EXPECT_NE(estado.find("libmariadb.so"), std::string::npos) << estado;
    EXPECT_EQ(estado.find("libpq.so"), std::string::npos) << estado;
    EXPECT_EQ(estado.find("libsecret-1.so"), std::string::npos) << estado;
    EXPECT_EQ(estado.find("libglib-2.0.so"), std::string::npos) << estado;
}

TEST_F(Pasarelo, PerfilAusenteOCarpetaFallaAntesDeLeer) {
    for (const fs::path& ruta : {FCarpeta / "no-existe.ini", FCarpeta.Ruta()})
        EsperarFallo(Ejecutar({"probar", ruta.string()}), "Instale y configure Almacora.");
}

// The profile given by a name of the standard input, redirected from a profile
// with LF line ends: its own settings are used (TLS required, the test server),
// never the defaults, and the file is left as it was (the repair is made in
// memory).
TEST_F(Pasarelo, PerfilPorLaEntradaEstandar) {
    const fs::path perfil = Perfil();
    std::string texto = FCarpeta.Leer("perfil.ini");
    std::erase(texto, '\r');
    for (const char* ruta : {"/dev/stdin", "/dev/fd/0"}) {
        FCarpeta.Escribir("perfil.ini", texto);
        const TResultadoProceso resultado = EjecutarProceso(
            PASARELO_PROGRAMA, {"probar", ruta}, {"PASARELO_DIAGNOSTICO=1"}, perfil.string());
        EXPECT_EQ(resultado.Salida, "OK\n") << ruta << ": " << resultado.Error;
        EXPECT_EQ(resultado.Codigo, 0) << ruta;
        EXPECT_EQ(FCarpeta.Leer("perfil.ini"), texto) << ruta;
    }
    // A profile only root may open, handed by root to a user who may not open
    // it by its name: the program (which makes itself non-dumpable, so its
    // own /proc entries belong to root) reads it from the descriptor.
    ASSERT_EQ(chmod(perfil.c_str(), 0600), 0);
    const TResultadoProceso resultado =
        EjecutarProceso("setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", PASARELO_PROGRAMA,
                         "probar", "/dev/stdin"},
                        {"PASARELO_DIAGNOSTICO=1"}, perfil.string());
    EXPECT_EQ(resultado.Error.find("No se pudo leer el archivo"), std::string::npos)
        << resultado.Error;
    EXPECT_EQ(resultado.Salida, "OK\n") << resultado.Error;
}

// A mistyped path to some other text file (0640, LF line ends), given directly
// or through a link: the failure names the missing section and the file keeps
// every byte, its mode and its inode.
TEST_F(Pasarelo, ArchivoQueNoEsPerfilQuedaIntacto) {
    const std::string bytes = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/false\n";
    const fs::path texto = FCarpeta.Escribir("passwd", bytes);
    fs::permissions(texto, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(texto, FCarpeta / "perfil.ini");
    struct stat antes {};
    stat(texto.c_str(), &antes);
    for (const fs::path& ruta : {texto, FCarpeta / "perfil.ini"}) {
        EsperarFallo(Ejecutar({"probar", ruta.string()}),
                     "El perfil de conexión no es válido: el archivo " + ruta.string() +
                         " no tiene la sección [ConnData].");
        EXPECT_EQ(FCarpeta.Leer("passwd"), bytes);
        struct stat despues {};
        stat(texto.c_str(), &despues);
        EXPECT_EQ(despues.st_ino, antes.st_ino);
        EXPECT_EQ(despues.st_mode, antes.st_mode);
    }
}

TEST_F(Pasarelo, PerfilesQueNoLleganAConectar) {
    const std::pair<TCambiosPerfil, std::string> casos[] = {
        // Refused at the engine test, before any connection is tried.
        {{{"Motor", "PostgreSQL"}}, "Se requiere una conexión MariaDB."},
        {{{"SSLMode", "preferido"}}, "El modo SSL preferido no está soportado de forma segura"},
        {{{"Motor", "Oracle"}}, "El motor de base de datos \"Oracle\" no está soportado."},
    };
    for (const auto& [cambios, mensaje] : casos)
        EsperarFallo(Ejecutar({"probar", Perfil(cambios).string()}), mensaje);
}

TEST_F(Pasarelo, ContrasenaEnElArchivoEnAmbosFormatosYSinElla) {
    for (TFormatoClave formato : {TFormatoClave::Actual, TFormatoClave::Legado}) {
        const TResultadoProceso r = Ejecutar({"probar", Perfil({}, formato).string()});
        EXPECT_EQ(r.Salida, "OK\n") << r.Error;
        EXPECT_EQ(r.Codigo, 0);
    }
    // No password anywhere, or a wrong one: the server refuses the user, and the
    // diagnostic says so in Spanish before the server's own text.
    const std::string denegado =
        "Acceso denegado: usuario o contraseña incorrectos. Detalle MariaDB (1045): ";
    EsperarFallo(Ejecutar({"probar", Perfil({}, TFormatoClave::Ninguno).string()}),
                 denegado + "#28000Access denied");
    EsperarFallo(Ejecutar({"probar", Perfil({}, TFormatoClave::Actual, "no-es-la-clave").string()}),
                 denegado + "#28000Access denied");
}

// The whole test runs inside a throwaway Secret Service (pruebas/entorno/con-llavero).
TEST_F(Pasarelo, ContrasenaEnElServicioDeSecretos) {
    const std::string referencia = "Remesial/BBDD/pasarelo-prueba";
    std::string utf16;
    for (char c : Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE")) // ASCII password
        utf16 += std::string{c, '\0'};
    const fs::path secreto = FCarpeta.Escribir("secreto", utf16);
    const TResultadoProceso guardado =
        EjecutarProceso("secret-tool",
                        {"store", "--label=Almacora", "xdg:schema", "com.almacora.Credencial",
                         "destino", referencia},
                        {}, secreto.string());
    ASSERT_EQ(guardado.Codigo, 0) << "FALTA el servicio de secretos: " << guardado.Error;

    const TResultadoProceso r = Ejecutar(
        {"probar", Perfil({{"CredentialRef", referencia}}, TFormatoClave::Ninguno).string()});
    EXPECT_EQ(r.Salida, "OK\n") << r.Error;
    EXPECT_EQ(r.Codigo, 0);
}

TEST_F(Pasarelo, PerfilConPoolConectaIgual) {
    const TResultadoProceso r = Ejecutar({"probar", Perfil({{"Pooling", "1"}}).string()});
    EXPECT_EQ(r.Salida, "OK\n") << r.Error;
    EXPECT_EQ(r.Codigo, 0);
}

// A pool would open its minimum of three links at once. An account allowed a single
// connection (and no tables of its own, so the run ends at the readiness test) shows that the
// run opens only one.
TEST_F(Pasarelo, PerfilConPoolAbreUnaSolaConexion) {
    const std::string cuenta = "'pasarelo_una'@'%'";
    Sql("DROP USER IF EXISTS " + cuenta);
    Sql("CREATE USER " + cuenta + " IDENTIFIED BY 'Una-Sola-1' WITH MAX_USER_CONNECTIONS 1");
    const TResultadoProceso r = Ejecutar({"probar", Perfil({{"User", "pasarelo_una"},
                                                            {"Database", "information_schema"},
                                                            {"Pooling", "1"},
                                                            {"PoolMin", "3"}},
                                                           TFormatoClave::Actual, "Una-Sola-1")
                                                        .string()});
    Sql("DROP USER " + cuenta);
    EsperarFallo(r, "La base de Almacora no está preparada.");
}

// The readiness test asks the server about the names exactly as the profile writes them.
TEST_F(Pasarelo, ElNombreDeLaBaseConservaSusMayusculas) {
    const std::string base = "Pasarelo_Mayusculas";
    Sql("DROP DATABASE IF EXISTS " + base);
    Sql("CREATE DATABASE " + base);
    Sql("CREATE TABLE " + base + ".rms_empresas (CODIGO_EMP CHAR(3))");
    const TResultadoProceso r = Ejecutar({"probar", Perfil({{"Database", base}}).string()});
    Sql("DROP DATABASE " + base);
    EXPECT_EQ(r.Salida, "OK\n") << r.Error;
    EXPECT_EQ(r.Codigo, 0);
}

TEST_F(Pasarelo, BaseSinPrepararFallaInclusoAlProbar) {
    const std::string perfil = Perfil({{"Database", BaseSinPreparar}}).string();
    for (const char* operacion : {"probar", "libranel"})
        EsperarFallo(Ejecutar({operacion, perfil, Scripts(ScriptsCompletos).string()}),
                     "La base de Almacora no está preparada.");
    EXPECT_TRUE(Columna("SHOW DATABASES LIKE 'libranel'").empty());
}

TEST_F(Pasarelo, PrimeraInstalacionYActualizacion) {
    const std::string perfil = Perfil().string();
    const std::string scripts = Scripts(ScriptsCompletos).string();

    TResultadoProceso r = Ejecutar({"libranel", perfil, scripts});
    EXPECT_EQ(r.Salida, "0010_x.sql\n001_X.SQL\n001_base.sql\n010_datos.sql\nOK\n") << r.Error;
    EXPECT_EQ(r.Codigo, 0);
    EXPECT_EQ(Registro(), (std::vector<std::string>{"0010", "001X", "010", "002"}));
    // Only the first company created by the installer is linked.
    EXPECT_EQ(Columna("SELECT CONCAT(CODIGO_EMP, USUARIO_ALTA, '=', "
                      "IFNULL(BASE_DATOS_REMESIAL_EMP, '-')) FROM libranel.lbn_empresas "
                      "ORDER BY 1"),
              (std::vector<std::string>{"001INSTALADOR=" + BaseFacturacion, "001OTRO=-",
                                        "002INSTALADOR=-"}));

    // Update: "001_" scripts skipped, the others run in the accounting database, no UPDATE.
    Sql("UPDATE libranel.lbn_empresas SET BASE_DATOS_REMESIAL_EMP = 'otra'");
    r = Ejecutar({"LIBRANEL", perfil, scripts});
    EXPECT_EQ(r.Salida, "0010_x.sql\n010_datos.sql\nOK\n") << r.Error;
    EXPECT_EQ(r.Codigo, 0);
    EXPECT_EQ(Registro(),
              (std::vector<std::string>{"0010", "001X", "010", "002", "0010", "010", "002"}));
    EXPECT_EQ(Columna("SELECT DISTINCT BASE_DATOS_REMESIAL_EMP FROM libranel.lbn_empresas"),
              std::vector<std::string>{"otra"});
    EXPECT_TRUE(Columna("SHOW DATABASES LIKE 'pruebalibranel'").empty());
}

// Pasarelo with its standard error on a terminal (a pseudo-terminal read here) and its
// standard output on a pipe: what each received.
TResultadoProceso EjecutarConTerminal(const std::vector<std::string>& AArgumentos,
                                      const std::vector<std::string>& AEntorno) {
    const int maestro = posix_openpt(O_RDWR | O_NOCTTY);
    if (maestro < 0 || grantpt(maestro) != 0 || unlockpt(maestro) != 0)
        throw std::runtime_error("no hay pseudoterminal");
    const std::string esclavo = ptsname(maestro);
    int tubo[2];
    if (pipe(tubo) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        const int terminal = open(esclavo.c_str(), O_RDWR | O_NOCTTY);
        dup2(terminal, STDERR_FILENO);
        dup2(tubo[1], STDOUT_FILENO);
        const int nulo = open("/dev/null", O_RDONLY);
        dup2(nulo, STDIN_FILENO);
        for (const std::string& e : AEntorno)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(PASARELO_PROGRAMA)};
        for (const std::string& a : AArgumentos)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PASARELO_PROGRAMA, argv.data());
        _exit(127);
    }
    close(tubo[1]);
    TResultadoProceso r;
    // Both read as they come, so that neither side's buffer can hold the child up.
    std::thread lectorError([&] {
        char b[4096];
        for (ssize_t n; (n = read(maestro, b, sizeof b)) > 0;)
            r.Error.append(b, static_cast<std::size_t>(n));
    });
    char b[4096];
    for (ssize_t n; (n = read(tubo[0], b, sizeof b)) > 0;)
        r.Salida.append(b, static_cast<std::size_t>(n));
    close(tubo[0]);
    int estado = 0;
    waitpid(pid, &estado, 0);
    // The terminal side is closed with the child: reading the master then ends (EIO).
    lectorError.join();
    close(maestro);
    r.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return r;
}

// On a terminal the running script's progress shows on standard error and is cleared
// before anything else is written there; standard output keeps exactly its lines.
TEST_F(Pasarelo, ProgresoSoloEnUnTerminalYBorradoAntesDelDiagnostico) {
    std::map<std::string, std::string> scripts = ScriptsCompletos;
    scripts["010_datos.sql"] = "DO SLEEP(0.7);\nINSERT INTO lbn_registro (paso) VALUES ('010');\n";
    const std::string perfil = Perfil().string();
    TResultadoProceso r = EjecutarConTerminal({"libranel", perfil, Scripts(scripts).string()}, {});
    EXPECT_EQ(r.Salida, "0010_x.sql\n001_X.SQL\n001_base.sql\n010_datos.sql\nOK\n");
    EXPECT_EQ(r.Codigo, 0);
    EXPECT_NE(r.Error.find("010_datos.sql 100 %"), std::string::npos) << r.Error;
    EXPECT_TRUE(r.Error.ends_with("\r\033[K")) << r.Error;

    // A failure: the diagnostic starts on a line of its own, the progress cleared first.
    scripts["020_mal.sql"] = "INSERT INTO no_existe VALUES (1);\n";
    r = EjecutarConTerminal({"libranel", perfil, Scripts(scripts).string()},
                            {"PASARELO_DIAGNOSTICO=1"});
    EXPECT_EQ(r.Codigo, 1);
    EXPECT_EQ(r.Salida, "0010_x.sql\n010_datos.sql\n020_mal.sql\n" + std::string(LineaFallo));
    const std::size_t diagnostico = r.Error.find("La tabla consultada no existe");
    ASSERT_NE(diagnostico, std::string::npos) << r.Error;
    EXPECT_NE(r.Error.rfind("\r\033[K", diagnostico), std::string::npos) << r.Error;
    EXPECT_EQ(r.Error.find(" %", diagnostico), std::string::npos)
        << "nada redibujado tras el diagnóstico: " << r.Error;
}

TEST_F(Pasarelo, SoloElUltimoVerificadorCorreYAlFinal) {
    std::map<std::string, std::string> scripts = ScriptsCompletos;
    scripts.erase("002_verifica.sql");
    scripts["002_a.sql"] = "INSERT INTO lbn_registro (paso) VALUES ('002a');";
    scripts["002_b.sql"] = "INSERT INTO lbn_registro (paso) VALUES ('002b');";
    const TResultadoProceso r =
        Ejecutar({"libranel", Perfil().string(), Scripts(scripts).string()});
    EXPECT_EQ(r.Salida, "0010_x.sql\n001_X.SQL\n001_base.sql\n010_datos.sql\nOK\n") << r.Error;
    EXPECT_EQ(Registro(), (std::vector<std::string>{"0010", "001X", "010", "002b"}));
}

TEST_F(Pasarelo, SinVerificadorLosScriptsCorrenYLuegoFalla) {
    std::map<std::string, std::string> scripts = ScriptsCompletos;
    scripts.erase("002_verifica.sql");
    EsperarFallo(Ejecutar({"libranel", Perfil().string(), Scripts(scripts).string()}),
                 "Falta el verificador de Libranel.",
                 "0010_x.sql\n001_X.SQL\n001_base.sql\n010_datos.sql\n");
    EXPECT_EQ(Registro(), (std::vector<std::string>{"0010", "001X", "010"}));
    // The company link belongs to a completed installation only.
    EXPECT_EQ(Columna("SELECT COUNT(BASE_DATOS_REMESIAL_EMP) FROM libranel.lbn_empresas"),
              std::vector<std::string>{"0"});
}

TEST_F(Pasarelo, UnaSentenciaQueFallaDetieneLaPreparacion) {
    std::map<std::string, std::string> scripts = ScriptsCompletos;
    scripts["010_datos.sql"] = "INSERT INTO lbn_registro (paso) VALUES ('010a');\n"
                               "INSERT INTO no_existe (paso) VALUES ('010b');\n"
                               "INSERT INTO lbn_registro (paso) VALUES ('010c');\n";
    scripts["020_mas.sql"] = "INSERT INTO lbn_registro (paso) VALUES ('020');";
    EsperarFallo(Ejecutar({"libranel", Perfil().string(), Scripts(scripts).string()}),
                 "La tabla consultada no existe en la base de datos. Detalle MariaDB (1146): "
                 "#42S02Table 'libranel.no_existe' doesn't exist",
                 "0010_x.sql\n001_X.SQL\n001_base.sql\n010_datos.sql\n");
    EXPECT_EQ(Registro(), (std::vector<std::string>{"0010", "001X", "010a"}));
}

TEST_F(Pasarelo, CarpetaDeScriptsInutilizable) {
    const std::string perfil = Perfil().string();
    EsperarFallo(Ejecutar({"libranel", perfil, Scripts({{"leeme.txt", ""}}).string()}),
                 "Faltan los scripts de Libranel.");
    for (const std::string& carpeta : {(FCarpeta / "no-existe").string(), std::string()})
        EsperarFallo(Ejecutar({"libranel", perfil, carpeta}), "carpeta de scripts");
    // "libranel" without its folder argument has no folder to read.
    EsperarFallo(Ejecutar({"libranel", perfil}), "carpeta de scripts");
    // A script that is not UTF-8 stops before reaching the server.
    EsperarFallo(
        Ejecutar({"libranel", perfil, Scripts({{"001_base.sql", "SELECT 'a\xF1o';"}}).string()}),
        "UTF-8", "001_base.sql\n");
    // A script whose link leads nowhere fails when its turn comes; it is never left out.
    std::map<std::string, std::string> scripts = ScriptsCompletos;
    scripts["020_mas.sql"] = "";
    const fs::path carpeta = Scripts(scripts);
    fs::remove(carpeta / "020_mas.sql");
    fs::create_symlink(carpeta / "no-existe.sql", carpeta / "020_mas.sql");
    EsperarFallo(Ejecutar({"libranel", perfil, carpeta.string()}), "020_mas.sql",
                 "0010_x.sql\n001_X.SQL\n001_base.sql\n010_datos.sql\n020_mas.sql\n");
    // A FIFO named as a script is refused by name before anything runs (never opened).
    fs::remove(carpeta / "020_mas.sql");
    ASSERT_EQ(mkfifo((carpeta / "020_mas.sql").c_str(), 0600), 0);
    EsperarFallo(Ejecutar({"libranel", perfil, carpeta.string()}),
                 "\"020_mas.sql\" en la carpeta de scripts no es un archivo normal");
}

TEST_F(Pasarelo, ElDiagnosticoOcultaLaContrasenaYNoCambiaLaSalida) {
    const std::string clave = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
    std::map<std::string, std::string> scripts = ScriptsCompletos;
    scripts["010_datos.sql"] = "SELECT * FROM `tabla_" + clave + "`;";
    const std::vector<std::string> argumentos = {"libranel", Perfil().string(),
                                                 Scripts(scripts).string()};

    const TResultadoProceso sin = Ejecutar(argumentos, false);
    Sql("DROP DATABASE IF EXISTS libranel");
    const TResultadoProceso con = Ejecutar(argumentos, true);
    EXPECT_EQ(sin.Salida, con.Salida);
    EXPECT_EQ(sin.Codigo, 1);
    EXPECT_EQ(con.Codigo, 1);
    EXPECT_EQ(sin.Error, "");
    EXPECT_NE(con.Error.find("tabla_***"), std::string::npos) << con.Error;
    EXPECT_EQ(con.Error.find(clave), std::string::npos) << con.Error;
}
