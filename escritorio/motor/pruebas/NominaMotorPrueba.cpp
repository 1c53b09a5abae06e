/*
 * Tests the runner that starts the engine, using the recording engine to check what reaches it and
 * what it leaves behind: arguments, working folder, standard input, inherited descriptors, failure
 * messages, missing or unstartable engines, failures while preparing the capture file,
 * cancellation and escaped descendants. Before each test, the fixture points TMPDIR at a folder of
 * its own and clears every behaviour variable the recording engine reads. Most tests therefore end
 * by requiring that folder to be empty. The process tests read the pids the recording engine
 * writes and check through /proc that those processes are gone.
 */
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "escritorio/motor/NominaMotor.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace almacora;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder as $TMPDIR, so a capture file left
// behind shows, and sets the recording engine's behaviour through the environment.
class TNominaMotor : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal FTemporal;
    pruebas::CarpetaTemporal FTrabajo;
    // Declared after FTrabajo, so member initialisation order has that folder ready before this
    // path is built from it.
    fs::path FRegistro = FTrabajo / "registro.txt";

    std::string FTmpdirPrevio;
    bool FHabiaTmpdir = false;

    void SetUp() override {
        // Kept so TearDown can restore TMPDIR exactly, including its absence.
        if (const char* previo = std::getenv("TMPDIR")) {
            FHabiaTmpdir = true;
            FTmpdirPrevio = previo;
        }
        setenv("TMPDIR", FTemporal.Ruta().c_str(), 1);
        setenv("MOTOR_GRABADOR_REGISTRO", FRegistro.c_str(), 1);
        // setenv changes this process's environment, which the engine is started with, so a
        // variable set by an earlier test would otherwise leak into this one.
        for (const char* variable :
             {"MOTOR_GRABADOR_SALIDA", "MOTOR_GRABADOR_ERRORES", "MOTOR_GRABADOR_CODIGO",
              "MOTOR_GRABADOR_SIN_FIN", "MOTOR_GRABADOR_SIN_TERM", "MOTOR_GRABADOR_SESION",
              "MOTOR_GRABADOR_HUERFANO"})
            unsetenv(variable);
    }
    void TearDown() override {
        if (FHabiaTmpdir)
            setenv("TMPDIR", FTmpdirPrevio.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    void Comportamiento(const char* ASalida, const char* AErrores, int ACodigo) {
        setenv("MOTOR_GRABADOR_SALIDA", ASalida, 1);
        setenv("MOTOR_GRABADOR_ERRORES", AErrores, 1);
        setenv("MOTOR_GRABADOR_CODIGO", std::to_string(ACodigo).c_str(), 1);
    }
    // Only EAlmacora is caught; any other exception escapes and fails the test. A run that raises
    // nothing reports "sin error".
    std::string MensajeDeFallo(const std::vector<std::string>& AArgumentos = {"calcular"}) {
        try {
            EjecutarMotor(AArgumentos);
        } catch (const EAlmacora& e) {
            return e.what();
        }
        return "sin error";
    }
    // The runner makes its capture file under TMPDIR, so an empty folder shows that each run
    // deleted it, on success and on failure alike.
    bool TemporalVacia() const { return fs::is_empty(FTemporal.Ruta()); }
};

} // namespace

TEST_F(TNominaMotor, CadaArgumentoLlegaIntactoConEntradaNulaYSinCambiarDeCarpeta) {
    // Empty text, quotes, backslashes, non-ASCII letters and a tab must each arrive as one
    // argument, unsplit and unchanged.
    const std::vector<std::string> argumentos = {
        "plantilla", "",           "con espacios",       "comillas \"dentro\" y \"\"",
        "C:\\",      "barras\\\\", "/ruta/año ñ/é.json", "--esquemas",
        "a\tb"};
    // The engine is found beside the executable even from another working folder.
    const fs::path previa = fs::current_path();
    // The recorded cwd must be this folder, so the runner neither changes the engine's folder nor
    // depends on it to find the engine.
    fs::current_path(FTrabajo.Ruta());
    // Descriptors the program holds without close-on-exec, as one inherited
    // from whoever started it, stay out of the engine.
    const int heredado = open("/dev/null", O_RDONLY);
    int tuberia[2] = {-1, -1};
    ASSERT_EQ(pipe(tuberia), 0);
    EXPECT_NO_THROW(EjecutarMotor(argumentos));
    for (const int descriptor : {heredado, tuberia[0], tuberia[1]})
        close(descriptor);
    fs::current_path(previa);

    std::string esperado;
    for (const auto& argumento : argumentos) {
        std::string escapado;
        for (char c : argumento) {
            if (c == '"' || c == '\\')
                escapado += '\\';
            escapado += c;
        }
        esperado += "\"" + escapado + "\"\n";
    }
    // "stdin=nulo" requires the engine's standard input to be /dev/null.
    esperado += "cwd=" + FTrabajo.Ruta().string() + "\nstdin=nulo\nfds=0 1 2\n";
    EXPECT_EQ(LeerArchivoBinario(FRegistro), esperado);
    EXPECT_TRUE(TemporalVacia());
}

TEST_F(TNominaMotor, MensajeDeUnaEjecucionFallida) {
    struct TCaso {
        const char *Salida, *Errores;
        int Codigo;
        std::string Esperado;
    };
    // In order, the cases require: the JSON error line on standard error over the one on standard
    // output, with CRLF tolerated; trimmed plain errors with inner line breaks kept; a default
    // text for no output; a leading BOM skipped and a number kept as its text; output without an
    // error object returned trimmed; and an invalid byte turned into U+FFFD.
    const TCaso casos[] = {
        {"Calculando...\n{\"error\":\"Primero\"}\r\n",
         "{\"error\": \"Falta el NIF del trabajador.\"}\r\ntraza\n", 1,
         "Falta el NIF del trabajador."},
        {"", "  Algo salió mal\n en el motor \n\n", 3, "Algo salió mal\n en el motor"},
        {"", "", 1, "El motor de generación terminó sin un resultado."},
        {"\xEF\xBB\xBF{\"error\":42.50}", "", 2, "42.50"},
        {"{\"aviso\":\"x\"}\n[\"error\"]\n", "", 1, "{\"aviso\":\"x\"}\n[\"error\"]"},
        {"roto \xFF\n", "", 1, "roto \xEF\xBF\xBD"},
    };
    for (const auto& c : casos) {
        Comportamiento(c.Salida, c.Errores, c.Codigo);
        EXPECT_EQ(MensajeDeFallo(), c.Esperado) << c.Salida << c.Errores;
    }
    EXPECT_TRUE(TemporalVacia());
}

// Only the exit code decides success; an error line on code 0 is ignored.
TEST_F(TNominaMotor, UnaLineaDeErrorConCodigoCeroEsExito) {
    Comportamiento("{\"error\":\"no importa\"}\n", "", 0);
    EXPECT_EQ(MensajeDeFallo(), "sin error");
    EXPECT_TRUE(TemporalVacia());
}

TEST_F(TNominaMotor, MotorAusenteNoArrancaNada) {
    // No folder, a link to nothing, and a folder standing where the program should be.
    fs::create_directories(FTrabajo / "carpeta" / "motor-salariano");
    fs::create_directory_symlink(FTrabajo / "no-existe", FTrabajo / "enlace");
    for (const fs::path& ruta : {FTrabajo / "motor" / "motor-salariano", FTrabajo / "enlace",
                                 FTrabajo / "carpeta" / "motor-salariano"}) {
        try {
            EjecutarMotorEn(ruta, {"plantilla"});
            ADD_FAILURE() << ruta << ": sin error";
        } catch (const EArchivoNoEncontrado& e) {
            EXPECT_STREQ(
                e.what(),
                "Falta el motor de Salariano. Abre la aplicación desde su carpeta completa.");
        } catch (const EAlmacora& e) {
            ADD_FAILURE() << ruta << ": " << e.what();
        }
    }
    // No record file means the engine was never started in any of the three cases.
    EXPECT_FALSE(fs::exists(FRegistro));
    EXPECT_TRUE(TemporalVacia());
}

TEST_F(TNominaMotor, FallosAlPrepararLaCapturaNoDejanNadaNiArrancanElMotor) {
    // The temporary folder is gone: the capture file cannot be made.
    setenv("TMPDIR", (FTrabajo / "no-existe").c_str(), 1);
    try {
        EjecutarMotor({"plantilla"});
        ADD_FAILURE() << "sin error";
    } catch (const EEntradaSalida& e) {
        EXPECT_EQ(e.what(), "No se pudo crear el archivo temporal en " +
                                (FTrabajo / "no-existe").string() +
                                ": no existe el archivo o la carpeta.");
    }
    setenv("TMPDIR", FTemporal.Ruta().c_str(), 1);

    // One descriptor left: the capture file gets it and /dev/null cannot be opened.
    auto libreDesde = [](int ADesde) {
        while (fcntl(ADesde, F_GETFD) != -1)
            ++ADesde;
        return ADesde;
    };
    const int primeroLibre = libreDesde(0);
    const int siguienteLibre = libreDesde(primeroLibre + 1);
    rlimit previo{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previo), 0);
    rlimit limitado = previo;
    // Every descriptor below the limit except primeroLibre is open, so exactly one is free. For
    // example, with 0 to 4 open and 5 and 6 free, the limit is 6 and only 5 can be taken.
    limitado.rlim_cur = static_cast<rlim_t>(siguienteLibre);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limitado), 0);
    std::string mensaje = "sin error";
    try {
        EjecutarMotor({"plantilla"});
    } catch (const ESistemaOperativo& e) {
        mensaje = e.what();
    } catch (const EAlmacora& e) {
        mensaje = std::string("otro error: ") + e.what();
    }
    // Restored before the checks, so the rest of the test runs with the usual limit.
    setrlimit(RLIMIT_NOFILE, &previo);
    EXPECT_NE(mensaje, "sin error");
    EXPECT_EQ(mensaje.find("otro error"), std::string::npos) << mensaje;
    // The lowest free descriptor is unchanged only if the capture file's descriptor was closed
    // when the run failed.
    EXPECT_EQ(libreDesde(0), primeroLibre) << "a descriptor was left open";
    EXPECT_FALSE(fs::exists(FRegistro));
    EXPECT_TRUE(TemporalVacia());
}

TEST_F(TNominaMotor, UnMotorQueNoSePuedeArrancarDaElErrorDelSistema) {
    // The message is Spanish whatever the locale and names the engine.
    setenv("LC_ALL", "C", 1);
    const fs::path falso = FTrabajo.Escribir("motor-salariano", "no es un programa");
    // A file that is not executable fails with a permission error; an executable text file with no
    // interpreter line fails as an invalid executable.
    const std::pair<fs::perms, std::string> casos[] = {
        {fs::perms::owner_read | fs::perms::owner_write, "permiso denegado"},
        {fs::perms::owner_all, "no es un programa ejecutable válido"}};
    for (const auto& [permisos, texto] : casos) {
        fs::permissions(falso, permisos);
        try {
            EjecutarMotorEn(falso, {"plantilla"});
            ADD_FAILURE() << texto << ": sin error";
        } catch (const ESistemaOperativo& e) {
            EXPECT_EQ(e.what(),
                      "No se pudo iniciar el motor " + falso.string() + ": " + texto + ".");
        }
    }
    unsetenv("LC_ALL");
    EXPECT_TRUE(TemporalVacia());
}

// Non-string values come back as their JSON text and string values unescaped. An empty string is a
// valid message, and lines after it are ignored. Output with only blank lines gives the default
// text.
TEST(LeerErrorMotor, ValoresDelMiembroError) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"{\"error\":true}", "true"},
        {"{\"error\":null}", "null"},
        {"{\"error\":\"\"}\nmás", ""},
        {"{\"error\":\"a\\nb\"}", "a\nb"},
        {"{\"error\":{\"codigo\":7}}", "{\"codigo\":7}"},
        {"\n\n", "El motor de generación terminó sin un resultado."},
    };
    for (const auto& [salida, esperado] : casos)
        EXPECT_EQ(LeerErrorMotor(salida), esperado) << salida;
}

TEST(NuevaRutaTemporal, NombreEnLaCarpetaTemporalSinCrearArchivo) {
    pruebas::CarpetaTemporal temporal;
    const char* previo = std::getenv("TMPDIR");
    const std::string tmpdirPrevio = previo ? previo : "";
    setenv("TMPDIR", temporal.Ruta().c_str(), 1);
    const fs::path ruta = NuevaRutaTemporal();
    EXPECT_EQ(ruta.parent_path(), temporal.Ruta());
    EXPECT_TRUE(std::regex_match(
        ruta.filename().string(),
        std::regex(R"(salariano-\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}\.json)")));
    // Each call gives a fresh name, and none of the calls creates a file.
    EXPECT_NE(NuevaRutaTemporal(), ruta);
    EXPECT_TRUE(fs::is_empty(temporal.Ruta()));
    unsetenv("TMPDIR");
    // With TMPDIR unset, the name falls back to /tmp.
    EXPECT_EQ(NuevaRutaTemporal().parent_path(), fs::path("/tmp"));
    if (previo)
        setenv("TMPDIR", tmpdirPrevio.c_str(), 1);
}

namespace {

// Whether a process is alive: present and not a zombie waiting for its parent.
bool Vivo(pid_t APid) {
    std::ifstream estado("/proc/" + std::to_string(APid) + "/stat");
    std::string linea;
    if (!std::getline(estado, linea))
        return false;
    // The state letter follows the last ')' and one space; searching from the end copes with a
    // command name that contains spaces or parentheses.
    const auto cierre = linea.rfind(')');
    return cierre != std::string::npos && cierre + 2 < linea.size() && linea[cierre + 2] != 'Z';
}

// Polls every 10 ms until the process is gone or the deadline passes, then reports the final
// state.
bool MuereAntesDe(pid_t APid, std::chrono::seconds APlazo) {
    const auto limite = std::chrono::steady_clock::now() + APlazo;
    while (Vivo(APid) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !Vivo(APid);
}

} // namespace

// An engine that never ends, with a child of its own: cancelling ends both,
// politely or, for one that ignores the request, by force. Every path kills
// what it started, so nothing outlives the test.
TEST_F(TNominaMotor, CancelarTerminaElMotorYTodoSuGrupo) {
    const struct {
        bool IgnoraTerm, Sesion;
        const char* Nombre;
    } casos[] = {{false, false, "atiende SIGTERM"},
                 {true, false, "ignora SIGTERM"},
                 {false, true, "el hijo tiene su propia sesión"}};
    for (const auto& caso : casos) {
        const bool ignoraTerm = caso.IgnoraTerm;
        SCOPED_TRACE(caso.Nombre);
        const fs::path pids = FTrabajo / (std::string("pids-") + caso.Nombre);
        setenv("MOTOR_GRABADOR_SIN_FIN", pids.c_str(), 1);
        if (ignoraTerm)
            setenv("MOTOR_GRABADOR_SIN_TERM", "1", 1);
        if (caso.Sesion)
            setenv("MOTOR_GRABADOR_SESION", "1", 1);
        // A fresh cancellation for each case, since a cancelled one stays cancelled.
        TCancelacionMotor cancelacion;
        std::string mensaje = "sin terminar";
        // EjecutarMotor blocks until the engine ends, so it runs on another thread. mensaje is
        // read only after join.
        std::thread ejecucion([&] {
            try {
                EjecutarMotor({"calcular"}, &cancelacion);
                mensaje = "sin error";
            } catch (const EAlmacora& e) {
                mensaje = e.what();
            }
        });
        pid_t motor = 0, hijo = 0;
        // Polls for up to about 30 s. The file is written by rename, so a read sees either nothing
        // or both pids.
        for (int i = 0; i < 3000 && !motor; ++i) {
            std::ifstream(pids) >> motor >> hijo;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(motor, 0);
        cancelacion.Cancelar();
        if (ignoraTerm) {
            // With SIGTERM ignored, Cancelar alone must not end the engine; only Forzar does.
            EXPECT_FALSE(cancelacion.EsperarFin(std::chrono::milliseconds(300)));
            EXPECT_TRUE(Vivo(motor));
        }
        cancelacion.Forzar(); // after 3 s the window does the same
        ejecucion.join();
        EXPECT_EQ(mensaje, "Operación cancelada.");
        // A zero wait succeeds once the run has returned, because the engine is already gone.
        EXPECT_TRUE(cancelacion.EsperarFin(std::chrono::milliseconds(0)));
        EXPECT_FALSE(Vivo(motor));
        // The child may outlive the engine briefly, even from its own session, but must die within
        // the bound.
        EXPECT_TRUE(MuereAntesDe(hijo, std::chrono::seconds(30)));
        // Kills a survivor, so a failing case leaves nothing running.
        if (hijo > 0 && Vivo(hijo))
            kill(hijo, SIGKILL);
        unsetenv("MOTOR_GRABADOR_SIN_FIN");
        unsetenv("MOTOR_GRABADOR_SIN_TERM");
        unsetenv("MOTOR_GRABADOR_SESION");
    }
    EXPECT_TRUE(TemporalVacia());

    // Cancelled before it starts, a run starts nothing.
    TCancelacionMotor antes;
    antes.Cancelar();
    fs::remove(FRegistro);
    // The cancelled object is not passed here, so this run proceeds normally and writes the
    // record.
    EXPECT_EQ(MensajeDeFallo({"calcular"}), "sin error"); // without the object: runs
    ASSERT_TRUE(fs::exists(FRegistro));
    fs::remove(FRegistro);
    try {
        // Passing the already cancelled object raises before anything starts, so no record is
        // written.
        EjecutarMotor({"calcular"}, &antes);
        ADD_FAILURE() << "sin error";
    } catch (const EAlmacora& e) {
        EXPECT_STREQ(e.what(), "Operación cancelada.");
    }
    EXPECT_FALSE(fs::exists(FRegistro));
}

// A descendant that left for a session of its own and ignores SIGTERM and
// SIGHUP does not outlive the run, even when the engine ends well.
TEST_F(TNominaMotor, NadaDeLoQueArrancaElMotorLeSobrevive) {
    const fs::path archivo = FTrabajo / "huerfano";
    setenv("MOTOR_GRABADOR_HUERFANO", archivo.c_str(), 1);
    EXPECT_EQ(MensajeDeFallo({"calcular"}), "sin error");
    unsetenv("MOTOR_GRABADOR_HUERFANO");
    pid_t huerfano = 0;
    std::ifstream(archivo) >> huerfano;
    ASSERT_GT(huerfano, 0);
    // The orphan must already be dead when the run returns, even though it left the group and
    // ignores SIGTERM and SIGHUP.
    EXPECT_FALSE(Vivo(huerfano));
    if (Vivo(huerfano))
        kill(huerfano, SIGKILL);
    // Adoption ends with the job: later orphans are not left here as zombies.
    int adopta = -1;
    // A zero flag shows this process stopped being a child subreaper once the job ended.
    ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &adopta, 0L, 0L, 0L), 0);
    EXPECT_EQ(adopta, 0);
}
