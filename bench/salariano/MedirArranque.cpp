// Start-up: from exec to the window shown, Salariano's main window against a
// bare Qt 6 main window of the same size. Goal: Salariano <= 1.25x.
// Usage: bench_arranque [pairs, default 6]
// Each run is a child process that execs this program in one mode; the child
// reports the monotonic clock when its window is exposed, and the parent takes
// the time from just before exec. Runs alternate (A B A B ...) and the table
// gives medians. Under the display in DISPLAY (e.g. xvfb-run), else offscreen.
// A third window, the bare one with one line of text, measures the share no
// window with text avoids: the first text loads the font configuration.
#include "bench/soporte/Mediana.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

long long Ahora() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now().time_since_epoch())
        .count();
}

// The child: build the window, show it, and write the clock once it is exposed.
enum class TVentana { veQt, veQtConTexto, veSalariano };

int Mostrar(int AArgc, char** AArgv, TVentana AVentana, int ADescriptor) {
    QApplication aplicacion(AArgc, AArgv);
    std::unique_ptr<QMainWindow> ventana;
    if (AVentana == TVentana::veSalariano) {
        ventana = std::make_unique<almacora::escritorio::TfrmSalariano>();
    } else {
        ventana = std::make_unique<QMainWindow>();
        ventana->setWindowTitle(QStringLiteral("Salariano"));
        // The size Salariano takes: its usual one, bounded by the screen.
        QSize tamano(1140, 760);
        if (const QScreen* pantalla = QApplication::primaryScreen())
            tamano = tamano.boundedTo(pantalla->availableGeometry().size());
        ventana->resize(tamano);
        if (AVentana == TVentana::veQtConTexto)
            ventana->setCentralWidget(
                new QLabel(QStringLiteral("Nóminas, contratos y cotización")));
    }
    ventana->show();
    if (!QTest::qWaitForWindowExposed(ventana.get(), 10000))
        return 2;
    const long long fin = Ahora();
    if (write(ADescriptor, &fin, sizeof fin) != static_cast<ssize_t>(sizeof fin))
        return 3;
    return 0;
}

// One run: exec of this program in the given mode; microseconds to the window shown.
long long Medir(const char* APrograma, const char* AModo) {
    int tubo[2];
    if (pipe(tubo) != 0)
        std::exit(1);
    const long long inicio = Ahora();
    const pid_t hijo = fork();
    if (hijo == 0) {
        close(tubo[0]);
        const std::string descriptor = std::to_string(tubo[1]);
        execl(APrograma, APrograma, AModo, descriptor.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(tubo[1]);
    long long fin = 0;
    const bool leido = read(tubo[0], &fin, sizeof fin) == static_cast<ssize_t>(sizeof fin);
    close(tubo[0]);
    int estado = 0;
    waitpid(hijo, &estado, 0);
    if (!leido || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        std::fprintf(stderr, "La ejecución %s falló.\n", AModo);
        std::exit(1);
    }
    return fin - inicio;
}

using almacora::bench::Mediana;

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        const std::string modo = argv[1];
        const TVentana ventana = modo == "salariano" ? TVentana::veSalariano
                                 : modo == "texto"   ? TVentana::veQtConTexto
                                                     : TVentana::veQt;
        return Mostrar(argc, argv, ventana, std::atoi(argv[2]));
    }
    const int pares = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* programa = "/proc/self/exe";
    std::vector<long long> bare, texto, salariano;
    Medir(programa, "qt"); // warms the file cache for both: the same executable
    for (int i = 0; i < pares; ++i) {
        bare.push_back(Medir(programa, "qt"));
        texto.push_back(Medir(programa, "texto"));
        salariano.push_back(Medir(programa, "salariano"));
    }
    const double medianaQt = Mediana(bare) / 1000.0, medianaTexto = Mediana(texto) / 1000.0,
                 medianaSalariano = Mediana(salariano) / 1000.0;
    std::printf("Arranque hasta la ventana visible, %d turnos alternos (%s)\n", pares,
                std::getenv("DISPLAY") ? "X" : "offscreen");
    std::printf("| Ventana | Mediana (ms) |\n|---|---|\n");
    std::printf("| Qt 6 QMainWindow vacía, mismo tamaño | %.1f |\n", medianaQt);
    std::printf("| Qt 6 QMainWindow con una línea de texto | %.1f |\n", medianaTexto);
    std::printf("| Salariano | %.1f |\n", medianaSalariano);
    std::printf("Razón Salariano / Qt: %.2fx (objetivo <= 1.25x)\n", medianaSalariano / medianaQt);
    std::printf("Razón Salariano / Qt con texto: %.2fx; la primera línea de texto cuesta %.1f ms\n",
                medianaSalariano / medianaTexto, medianaTexto - medianaQt);
    return 0;
}
