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
    for (std::string& Argumento : AArgumentos)
        argv.push_back(Argumento.data());
    argv.push_back(nullptr);
    const escritorio::TLineaOrdenes Linea =
        escritorio::LeerLineaOrdenes(static_cast<int>(argv.size()) - 1, argv.data());
    TLectura Resultado{Linea.Accion, Linea.Fichas, {}, Linea.Error};
    if (Linea.Accion == TAccionArranque::aaAbrir) {
        EXPECT_EQ(Linea.ArgumentosQt.front(), argv[0]);
        EXPECT_EQ(Linea.ArgumentosQt.back(), nullptr);
        for (std::size_t I = 1; I + 1 < Linea.ArgumentosQt.size(); ++I)
            Resultado.Qt.emplace_back(Linea.ArgumentosQt[I]);
    }
    return Resultado;
}

const std::string Sugerencia = "Pruebe «salariano --help» para más información.\n";

// Fichas, Qt's own options with their values and ours, read as GNU programs do.
TEST(LineaOrdenes, FichasOpcionesDeQtYLasPropias) {
    const auto Abrir = TAccionArranque::aaAbrir;
    const auto Error = TAccionArranque::aaError;
    const struct {
        std::vector<std::string> Argumentos;
        TLectura Esperada;
    } Casos[] = {
        {{}, {Abrir, {}, {}, ""}},
        {{"enero.json", "/datos/contrato.json"},
         {Abrir, {"enero.json", "/datos/contrato.json"}, {}, ""}},
        // A ficha named like an option of Qt goes after "--" and never reaches Qt.
        {{"-platform", "offscreen", "enero.json", "--style=fusion", "-reverse", "--", "-style",
          "--help"},
         {Abrir,
          {"enero.json", "-style", "--help"},
          {"-platform", "offscreen", "--style=fusion", "-reverse"},
          ""}},
        {{"-", "--qwindowtitle", "Nóminas"}, {Abrir, {"-"}, {"--qwindowtitle", "Nóminas"}, ""}},
        {{"-display", ":1", "--help"}, {TAccionArranque::aaAyuda, {}, {}, ""}},
        {{"enero.json", "-h"}, {TAccionArranque::aaAyuda, {}, {}, ""}},
        {{"--version", "--desconocida"}, {TAccionArranque::aaVersion, {}, {}, ""}},
        {{"enero.json", "--abrir"},
         {Error, {}, {}, "salariano: opción no reconocida: «--abrir»\n" + Sugerencia}},
        {{"-x"}, {Error, {}, {}, "salariano: opción no reconocida: «-x»\n" + Sugerencia}},
        {{"--help=todo"},
         {Error, {}, {}, "salariano: opción no reconocida: «--help=todo»\n" + Sugerencia}},
        {{"-platformx", "offscreen"},
         {Error, {}, {}, "salariano: opción no reconocida: «-platformx»\n" + Sugerencia}},
        {{"enero.json", "-platform"},
         {Error, {}, {}, "salariano: la opción «-platform» necesita un valor\n" + Sugerencia}},
    };
    for (const auto& Caso : Casos) {
        const TLectura Hallada = Leer(Caso.Argumentos);
        const std::string Nombre = testing::PrintToString(Caso.Argumentos);
        EXPECT_EQ(Hallada.Accion, Caso.Esperada.Accion) << Nombre;
        EXPECT_EQ(Hallada.Error, Caso.Esperada.Error) << Nombre;
        if (Hallada.Accion == TAccionArranque::aaAbrir) {
            EXPECT_EQ(Hallada.Fichas, Caso.Esperada.Fichas) << Nombre;
            EXPECT_EQ(Hallada.Qt, Caso.Esperada.Qt) << Nombre;
        }
    }
}

// The real program: --help and --version answer without a desktop (Qt would
// abort on the X11 platform without a display), an unknown option is a usage
// error with exit code 2 and nothing on standard output.
TEST(Salariano, AyudaVersionYOpcionDesconocida) {
    const std::vector<std::string> SinEscritorio{"QT_QPA_PLATFORM=xcb",
                                                 "DISPLAY=", "WAYLAND_DISPLAY="};
    const TResultadoProceso Ayuda = EjecutarProceso(RUTA_SALARIANO, {"--help"}, SinEscritorio);
    EXPECT_EQ(Ayuda.Codigo, 0) << Ayuda.Error;
    EXPECT_EQ(Ayuda.Salida, escritorio::TextoAyuda());
    EXPECT_TRUE(Ayuda.Salida.starts_with("Uso: salariano [OPCIÓN]... [FICHA]...\n"));
    EXPECT_EQ(Ayuda.Error, "");

    const TResultadoProceso Version =
        EjecutarProceso(RUTA_SALARIANO, {"-style", "fusion", "--version"}, SinEscritorio);
    EXPECT_EQ(Version.Codigo, 0) << Version.Error;
    EXPECT_EQ(Version.Salida, "salariano (Almacora) " ALMACORA_VERSION "\n");
    EXPECT_EQ(Version.Error, "");

    const TResultadoProceso Desconocida =
        EjecutarProceso(RUTA_SALARIANO, {"-platform", "offscreen", "--nada"}, SinEscritorio);
    EXPECT_EQ(Desconocida.Codigo, 2);
    EXPECT_EQ(Desconocida.Salida, "");
    EXPECT_EQ(Desconocida.Error, "salariano: opción no reconocida: «--nada»\n" + Sugerencia);
}

// The folders Qt's settings went to in ACarpeta.
std::vector<std::string> Ajustes(const fs::path& ACarpeta) {
    std::vector<std::string> Nombres;
    for (const auto& Entrada : fs::directory_iterator(ACarpeta))
        if (Entrada.path().filename().string().starts_with("salariano-ajustes-"))
            Nombres.push_back(Entrada.path().filename().string());
    std::sort(Nombres.begin(), Nombres.end());
    return Nombres;
}

// Starts the program on the offscreen platform with its temporary folder in
// ATemporal; standard output and error go to ASalida.
pid_t Arrancar(const fs::path& ATemporal, const fs::path& ASalida,
               const std::vector<std::string>& AArgumentos = {}) {
    std::vector<std::string> Entorno;
    for (char** E = environ; *E; ++E)
        if (!std::string_view(*E).starts_with("TMPDIR=") &&
            !std::string_view(*E).starts_with("QT_QPA_PLATFORM="))
            Entorno.emplace_back(*E);
    Entorno.push_back("TMPDIR=" + ATemporal.string());
    Entorno.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> Envp;
    for (std::string& Variable : Entorno)
        Envp.push_back(Variable.data());
    Envp.push_back(nullptr);
    std::vector<std::string> Argumentos{RUTA_SALARIANO};
    Argumentos.insert(Argumentos.end(), AArgumentos.begin(), AArgumentos.end());
    std::vector<char*> Argv;
    for (std::string& Argumento : Argumentos)
        Argv.push_back(Argumento.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Acciones;
    posix_spawn_file_actions_init(&Acciones);
    posix_spawn_file_actions_addopen(&Acciones, 1, ASalida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&Acciones, 1, 2);
    pid_t Pid = -1;
    const int Fallo =
        posix_spawn(&Pid, RUTA_SALARIANO, &Acciones, nullptr, Argv.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Acciones);
    EXPECT_EQ(Fallo, 0);
    return Fallo == 0 ? Pid : -1;
}

// The wait status once the process ends, or none after 30 seconds (it is then killed).
std::optional<int> Esperar(pid_t APid) {
    for (int Intento = 0; Intento < 300; ++Intento) {
        int Estado = 0;
        if (waitpid(APid, &Estado, WNOHANG) == APid)
            return Estado;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(APid, SIGKILL);
    waitpid(APid, nullptr, 0);
    return std::nullopt;
}

// The number of a process that has ended and been reaped: no process has it now.
pid_t NumeroLibre() {
    const pid_t Pid = fork();
    if (Pid == 0)
        _exit(0);
    waitpid(Pid, nullptr, 0);
    return Pid;
}

// Each closing signal ends the program as that signal would (so a shell sees
// 128 + its number), after the window and Qt's settings folder are gone. At
// start the program removes the settings folders of runs that were killed,
// and only those: a living process's folder, and names not of that form, stay.
TEST(Salariano, LasSenalesDeCierreNoDejanNada) {
    for (const int Senal : {SIGTERM, SIGINT, SIGHUP}) {
        CarpetaTemporal Temporal, Registro;
        const std::string Muerto = "salariano-ajustes-" + std::to_string(NumeroLibre()) + "-AbC123";
        const std::string Vivo = "salariano-ajustes-" + std::to_string(getpid()) + "-XyZ789";
        const std::string Ajeno = "salariano-ajustes-AbC123";
        for (const std::string& Nombre : {Muerto, Vivo, Ajeno}) {
            fs::create_directory(Temporal / Nombre);
            Temporal.Escribir(Nombre + "/QtProject.conf", "[FileDialog]\n");
        }
        const pid_t Pid = Arrancar(Temporal.Ruta(), Registro / "salida");
        ASSERT_GT(Pid, 0);
        const std::string Propio = "salariano-ajustes-" + std::to_string(Pid) + "-";
        // Its own folder shows the run is up, with the signals already caught.
        QElapsedTimer Reloj;
        Reloj.start();
        const auto Arrancado = [&] {
            for (const std::string& Nombre : Ajustes(Temporal.Ruta()))
                if (Nombre.starts_with(Propio))
                    return true;
            return false;
        };
        while (!Arrancado() && Reloj.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(Arrancado()) << Registro.Leer("salida");
        EXPECT_EQ(kill(Pid, Senal), 0);
        const std::optional<int> Estado = Esperar(Pid);
        ASSERT_TRUE(Estado.has_value()) << "no terminó con la señal " << Senal;
        EXPECT_TRUE(WIFSIGNALED(*Estado) && WTERMSIG(*Estado) == Senal)
            << "estado " << *Estado << ": " << Registro.Leer("salida");
        EXPECT_EQ(Ajustes(Temporal.Ruta()), (std::vector<std::string>{Vivo, Ajeno}))
            << "señal " << Senal;
    }
}

// In the program's own loop: a signal becomes a call on the loop's thread,
// once, whatever follows it; the handler goes with the object.
TEST(SenalesCierre, LlegaAlBucleUnaSolaVez) {
    std::vector<int> Recibidas;
    {
        escritorio::TSenalesCierre Senales([&](int ASenal) {
            Recibidas.push_back(ASenal);
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        });
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_TRUE(Recibidas.empty()); // nothing runs inside the handler
        QElapsedTimer Reloj;
        Reloj.start();
        while (Recibidas.empty() && Reloj.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(raise(SIGINT), 0);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(Recibidas, std::vector<int>{SIGHUP});
        EXPECT_EQ(Senales.Recibida(), SIGHUP);
    }
    struct sigaction Actual {};
    sigaction(SIGTERM, nullptr, &Actual);
    EXPECT_EQ(Actual.sa_handler, SIG_DFL);
}

} // namespace
} // namespace almacora::pruebas
