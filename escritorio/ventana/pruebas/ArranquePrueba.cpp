// The program's start and end as a terminal and a session manager see them:
// its command line, and the signals that close it leaving nothing behind.
#include "escritorio/ventana/LineaOrdenes.h"
#include "escritorio/ventana/SenalesCierre.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Proceso.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace almacora::pruebas {
namespace {

namespace fs = std::filesystem;
using escritorio::TAccionArranque;

struct TLectura {
    TAccionArranque Accion;
    std::vector<std::string> Fichas;
    std::vector<std::string> Qt; // after the program's name
    std::string Error;
};

TLectura Leer(std::vector<std::string> AArgumentos) {
    AArgumentos.insert(AArgumentos.begin(), "salariano");
    std::vector<char*> argv;
    for (std::string& argumento : AArgumentos)
        argv.push_back(argumento.data());
    argv.push_back(nullptr);
    const escritorio::TLineaOrdenes linea =
        escritorio::LeerLineaOrdenes(static_cast<int>(argv.size()) - 1, argv.data());
    TLectura resultado{linea.Accion, linea.Fichas, {}, linea.Error};
    if (linea.Accion == TAccionArranque::aaAbrir) {
        EXPECT_EQ(linea.ArgumentosQt.front(), argv[0]);
        EXPECT_EQ(linea.ArgumentosQt.back(), nullptr);
        for (std::size_t i = 1; i + 1 < linea.ArgumentosQt.size(); ++i)
            resultado.Qt.emplace_back(linea.ArgumentosQt[i]);
    }
    return resultado;
}

const std::string Sugerencia = "Pruebe «salariano --help» para más información.\n";

// Fichas, Qt's own options with their values and ours, read as GNU programs do.
TEST(LineaOrdenes, FichasOpcionesDeQtYLasPropias) {
    const auto abrir = TAccionArranque::aaAbrir;
    const auto error = TAccionArranque::aaError;
    const struct {
        std::vector<std::string> Argumentos;
        TLectura Esperada;
    } casos[] = {
        {{}, {abrir, {}, {}, ""}},
        {{"enero.json", "/datos/contrato.json"},
         {abrir, {"enero.json", "/datos/contrato.json"}, {}, ""}},
        // A ficha named like an option of Qt goes after "--" and never reaches Qt.
        {{"-platform", "offscreen", "enero.json", "--style=fusion", "-reverse", "--", "-style",
          "--help"},
         {abrir,
          {"enero.json", "-style", "--help"},
          {"-platform", "offscreen", "--style=fusion", "-reverse"},
          ""}},
        {{"-", "--qwindowtitle", "Nóminas"}, {abrir, {"-"}, {"--qwindowtitle", "Nóminas"}, ""}},
        {{"-display", ":1", "--help"}, {TAccionArranque::aaAyuda, {}, {}, ""}},
        {{"enero.json", "-h"}, {TAccionArranque::aaAyuda, {}, {}, ""}},
        {{"--version", "--desconocida"}, {TAccionArranque::aaVersion, {}, {}, ""}},
        {{"enero.json", "--abrir"},
         {error, {}, {}, "salariano: opción no reconocida: «--abrir»\n" + Sugerencia}},
        {{"-x"}, {error, {}, {}, "salariano: opción no reconocida: «-x»\n" + Sugerencia}},
        {{"--help=todo"},
         {error, {}, {}, "salariano: opción no reconocida: «--help=todo»\n" + Sugerencia}},
        {{"-platformx", "offscreen"},
         {error, {}, {}, "salariano: opción no reconocida: «-platformx»\n" + Sugerencia}},
        {{"enero.json", "-platform"},
         {error, {}, {}, "salariano: la opción «-platform» necesita un valor\n" + Sugerencia}},
    };
    for (const auto& caso : casos) {
        const TLectura hallada = Leer(caso.Argumentos);
        const std::string nombre = testing::PrintToString(caso.Argumentos);
        EXPECT_EQ(hallada.Accion, caso.Esperada.Accion) << nombre;
        EXPECT_EQ(hallada.Error, caso.Esperada.Error) << nombre;
        if (hallada.Accion == TAccionArranque::aaAbrir) {
            EXPECT_EQ(hallada.Fichas, caso.Esperada.Fichas) << nombre;
            EXPECT_EQ(hallada.Qt, caso.Esperada.Qt) << nombre;
        }
    }
}

// The real program: --help and --version answer without a desktop (Qt would
// abort on the X11 platform without a display), an unknown option is a usage
// error with exit code 2 and nothing on standard output.
TEST(Salariano, AyudaVersionYOpcionDesconocida) {
    const std::vector<std::string> sinEscritorio{"QT_QPA_PLATFORM=xcb",
                                                 "DISPLAY=", "WAYLAND_DISPLAY="};
    const TResultadoProceso ayuda = EjecutarProceso(RUTA_SALARIANO, {"--help"}, sinEscritorio);
    EXPECT_EQ(ayuda.Codigo, 0) << ayuda.Error;
    EXPECT_EQ(ayuda.Salida, escritorio::TextoAyuda());
    EXPECT_TRUE(ayuda.Salida.starts_with("Uso: salariano [OPCIÓN]... [FICHA]...\n"));
    EXPECT_EQ(ayuda.Error, "");

    const TResultadoProceso version =
        EjecutarProceso(RUTA_SALARIANO, {"-style", "fusion", "--version"}, sinEscritorio);
    EXPECT_EQ(version.Codigo, 0) << version.Error;
    EXPECT_EQ(version.Salida, "salariano (Almacora) " ALMACORA_VERSION "\n");
    EXPECT_EQ(version.Error, "");

    const TResultadoProceso desconocida =
        EjecutarProceso(RUTA_SALARIANO, {"-platform", "offscreen", "--nada"}, sinEscritorio);
    EXPECT_EQ(desconocida.Codigo, 2);
    EXPECT_EQ(desconocida.Salida, "");
    EXPECT_EQ(desconocida.Error, "salariano: opción no reconocida: «--nada»\n" + Sugerencia);
}

// The folders Qt's settings went to in ACarpeta.
std::vector<std::string> Ajustes(const fs::path& ACarpeta) {
    std::vector<std::string> nombres;
    for (const auto& entrada : fs::directory_iterator(ACarpeta))
        if (entrada.path().filename().string().starts_with("salariano-ajustes-"))
            nombres.push_back(entrada.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

// Starts the program on the offscreen platform with its temporary folder in
// ATemporal; standard output and error go to ASalida.
pid_t Arrancar(const fs::path& ATemporal, const fs::path& ASalida,
               const std::vector<std::string>& AArgumentos = {}) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("TMPDIR=") &&
            !std::string_view(*e).starts_with("QT_QPA_PLATFORM="))
            entorno.emplace_back(*e);
    entorno.push_back("TMPDIR=" + ATemporal.string());
    entorno.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& variable : entorno)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> argumentos{RUTA_SALARIANO};
    argumentos.insert(argumentos.end(), AArgumentos.begin(), AArgumentos.end());
    std::vector<char*> argv;
    for (std::string& argumento : argumentos)
        argv.push_back(argumento.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, ASalida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    pid_t pid = -1;
    const int fallo =
        posix_spawn(&pid, RUTA_SALARIANO, &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    EXPECT_EQ(fallo, 0);
    return fallo == 0 ? pid : -1;
}

// The wait status once the process ends, or none after 30 seconds (it is then killed).
std::optional<int> Esperar(pid_t APid) {
    for (int intento = 0; intento < 300; ++intento) {
        int estado = 0;
        if (waitpid(APid, &estado, WNOHANG) == APid)
            return estado;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(APid, SIGKILL);
    waitpid(APid, nullptr, 0);
    return std::nullopt;
}

// The number of a process that has ended and been reaped: no process has it now.
pid_t NumeroLibre() {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Each closing signal ends the program as that signal would (so a shell sees
// 128 + its number), after the window and Qt's settings folder are gone. At
// start the program removes the settings folders of runs that were killed,
// and only those: a living process's folder, and names not of that form, stay.
TEST(Salariano, LasSenalesDeCierreNoDejanNada) {
    for (const int senal : {SIGTERM, SIGINT, SIGHUP}) {
        CarpetaTemporal temporal, registro;
        const std::string muerto = "salariano-ajustes-" + std::to_string(NumeroLibre()) + "-AbC123";
        const std::string vivo = "salariano-ajustes-" + std::to_string(getpid()) + "-XyZ789";
        const std::string ajeno = "salariano-ajustes-AbC123";
        for (const std::string& nombre : {muerto, vivo, ajeno}) {
            fs::create_directory(temporal / nombre);
            temporal.Escribir(nombre + "/QtProject.conf", "[FileDialog]\n");
        }
        const pid_t pid = Arrancar(temporal.Ruta(), registro / "salida");
        ASSERT_GT(pid, 0);
        const std::string propio = "salariano-ajustes-" + std::to_string(pid) + "-";
        // Its own folder shows the run is up, with the signals already caught.
        QElapsedTimer reloj;
        reloj.start();
        const auto arrancado = [&] {
            for (const std::string& nombre : Ajustes(temporal.Ruta()))
                if (nombre.starts_with(propio))
                    return true;
            return false;
        };
        while (!arrancado() && reloj.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(arrancado()) << registro.Leer("salida");
        EXPECT_EQ(kill(pid, senal), 0);
        const std::optional<int> estado = Esperar(pid);
        ASSERT_TRUE(estado.has_value()) << "no terminó con la señal " << senal;
        EXPECT_TRUE(WIFSIGNALED(*estado) && WTERMSIG(*estado) == senal)
            << "estado " << *estado << ": " << registro.Leer("salida");
        EXPECT_EQ(Ajustes(temporal.Ruta()), (std::vector<std::string>{vivo, ajeno}))
            << "señal " << senal;
    }
}

// In the program's own loop: a signal becomes a call on the loop's thread,
// once, whatever follows it; the handler goes with the object.
TEST(SenalesCierre, LlegaAlBucleUnaSolaVez) {
    std::vector<int> recibidas;
    {
        escritorio::TSenalesCierre senales([&](int ASenal) {
            recibidas.push_back(ASenal);
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        });
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_TRUE(recibidas.empty()); // nothing runs inside the handler
        QElapsedTimer reloj;
        reloj.start();
        while (recibidas.empty() && reloj.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(raise(SIGINT), 0);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(recibidas, std::vector<int>{SIGHUP});
        EXPECT_EQ(senales.Recibida(), SIGHUP);
    }
    struct sigaction actual {};
    sigaction(SIGTERM, nullptr, &actual);
    EXPECT_EQ(actual.sa_handler, SIG_DFL);
}

} // namespace
} // namespace almacora::pruebas
