// Loading large fichas into the window, in two comparisons:
//  1. 5,000 workers x 12 brackets: the bare nlohmann/json parse of the file, the
//     ficha model alone (read and parse) and the window (read, parse, section
//     tree and first field list). Goals: window <= 3x the bare parse, peak
//     memory <= 10x the file.
//  2. One section of 100,000 members, as an object of 100,000 keys and, in a file
//     of the same size, as an array of 100,000 elements: the model alone, and the
//     window with the section selected (its whole field list filled). Goal: the
//     object within 2x the array.
// Usage: bench_ficha [rounds, default 5] [workers, default 5000]
//                    [brackets per worker, default 12] [section members, default 100000]
// Every measurement runs once in a child process of its own, so its peak memory
// is its own; the variants of a comparison take turns (A B C A B C ...) and the
// tables give medians.
#include "FichasGrandes.h"
#include "bench/soporte/Mediana.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using almacora::bench::GenerarFicha;
using almacora::bench::GenerarSeccion;
using Reloj = std::chrono::steady_clock;
namespace fs = std::filesystem;

long KilobytesDeEstado(const char* ACampo) {
    std::ifstream Estado("/proc/self/status");
    std::string Linea;
    while (std::getline(Estado, Linea))
        if (Linea.rfind(ACampo, 0) == 0)
            return std::atol(Linea.c_str() + std::strlen(ACampo));
    return 0;
}

struct TMedida {
    double Milisegundos = 0;
    double MegabytesPico = 0; // above the state just before the measured step
};

// What a child does: its set-up (untimed) hands back the step to time.
using TPreparar = std::function<std::function<void()>(int AArgc, char** AArgv)>;

TMedida MedirEnHijo(const TPreparar& APreparar, int AArgc, char** AArgv) {
    int Tubo[2];
    if (pipe(Tubo) != 0)
        std::exit(2);
    const pid_t Hijo = fork();
    if (Hijo == 0) {
        close(Tubo[0]);
        const std::function<void()> Paso = APreparar(AArgc, AArgv);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const long Base = KilobytesDeEstado("VmRSS:");
        const auto Inicio = Reloj::now();
        Paso();
        TMedida Medida;
        Medida.Milisegundos =
            std::chrono::duration<double, std::milli>(Reloj::now() - Inicio).count();
        Medida.MegabytesPico = (KilobytesDeEstado("VmHWM:") - Base) / 1024.0;
        if (write(Tubo[1], &Medida, sizeof Medida) != sizeof Medida)
            _exit(3);
        _exit(0);
    }
    close(Tubo[1]);
    TMedida Medida;
    const bool Leida = read(Tubo[0], &Medida, sizeof Medida) == sizeof Medida;
    close(Tubo[0]);
    int Estado = 0;
    waitpid(Hijo, &Estado, 0);
    if (!Leida || !WIFEXITED(Estado) || WEXITSTATUS(Estado) != 0) {
        std::fprintf(stderr, "a measurement failed (status %d)\n", Estado);
        std::exit(4);
    }
    return Medida;
}

using almacora::bench::Mediana;

struct TVariante {
    std::string Nombre;
    TPreparar Preparar;
    std::vector<double> Milisegundos, Megabytes;
    double MsMediana() const { return Mediana(Milisegundos); }
    double MbMediana() const { return Mediana(Megabytes); }
};

// Runs the variants in turn, ARondas times over.
void Alternar(std::vector<TVariante>& AVariantes, int ARondas, int AArgc, char** AArgv) {
    for (int R = 0; R < ARondas; ++R)
        for (TVariante& V : AVariantes) {
            const TMedida M = MedirEnHijo(V.Preparar, AArgc, AArgv);
            V.Milisegundos.push_back(M.Milisegundos);
            V.Megabytes.push_back(M.MegabytesPico);
        }
}

void Imprimir(const std::vector<TVariante>& AVariantes, double AMegabytesArchivo) {
    std::printf("| %-44s | median ms | min ms | max ms | peak MB | peak / file |\n", "measurement");
    std::printf("|%s|-----------|--------|--------|---------|-------------|\n",
                std::string(46, '-').c_str());
    for (const TVariante& V : AVariantes)
        std::printf("| %-44s | %9.1f | %6.1f | %6.1f | %7.1f | %11.2f |\n", V.Nombre.c_str(),
                    V.MsMediana(), *std::min_element(V.Milisegundos.begin(), V.Milisegundos.end()),
                    *std::max_element(V.Milisegundos.begin(), V.Milisegundos.end()), V.MbMediana(),
                    V.MbMediana() / AMegabytesArchivo);
}

TPreparar AnalisisDesnudo(const fs::path& ARuta) {
    return [ARuta](int, char**) -> std::function<void()> {
        return [ARuta] {
            std::ifstream Entrada(ARuta, std::ios::binary);
            std::string Texto((std::istreambuf_iterator<char>(Entrada)), {});
            const auto Documento = nlohmann::json::parse(Texto.begin() + 3, Texto.end());
            if (!Documento.is_object())
                std::exit(5);
        };
    };
}

TPreparar ModeloSolo(const fs::path& ARuta) {
    return [ARuta](int, char**) -> std::function<void()> {
        return [ARuta] {
            if (!almacora::LeerFicha(ARuta).EsObjeto())
                std::exit(7);
        };
    };
}

// The window opens the file on the Seguridad Social tab; with AFilas > 0 the
// first section below the root is then selected and must list AFilas fields.
TPreparar Ventana(const fs::path& ARuta, int AFilas) {
    return [ARuta, AFilas](int AArgc, char** AArgv) -> std::function<void()> {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int Argc = AArgc;
        static QApplication Aplicacion(Argc, AArgv);
        static almacora::escritorio::TfrmSalariano VentanaPrincipal;
        return [ARuta, AFilas] {
            VentanaPrincipal.CargarDatos(3, ARuta.string());
            // The visible tab's editor: the one the ficha went to.
            const QWidget* editor =
                VentanaPrincipal.findChild<QStackedWidget*>("Editores")->currentWidget();
            auto* arbol = editor->findChild<QTreeView*>("Secciones");
            if (arbol->model()->rowCount() != 1)
                std::exit(6);
            if (AFilas > 0) {
                arbol->setCurrentIndex(arbol->model()->index(0, 0, arbol->model()->index(0, 0)));
                if (editor->findChild<QTreeView*>("Campos")->model()->rowCount() != AFilas)
                    std::exit(8);
            }
        };
    };
}

fs::path Escribir(const std::string& ANombre, const std::string& ATexto) {
    const fs::path Ruta = fs::temp_directory_path() /
                          ("almacora-bench-" + ANombre + "-" + std::to_string(getpid()) + ".json");
    std::ofstream(Ruta, std::ios::binary) << ATexto;
    return Ruta;
}

double Megabytes(const fs::path& ARuta) {
    return static_cast<double>(fs::file_size(ARuta)) / 1048576.0;
}

} // namespace

int main(int argc, char** argv) {
    const int Rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int Trabajadores = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int Tramos = argc > 3 ? std::atoi(argv[3]) : 12;
    const int Miembros = argc > 4 ? std::atoi(argv[4]) : 100000;

    const fs::path Nominas = Escribir("trabajadores", GenerarFicha(Trabajadores, Tramos));
    const fs::path Objeto = Escribir("objeto", GenerarSeccion(Miembros, true));
    const fs::path Lista = Escribir("lista", GenerarSeccion(Miembros, false));

    std::vector<TVariante> Grandes{
        {"bare nlohmann/json parse", AnalisisDesnudo(Nominas), {}, {}},
        {"ficha model alone (read+parse)", ModeloSolo(Nominas), {}, {}},
        {"window: load, tree and first list", Ventana(Nominas, 0), {}, {}}};
    std::vector<TVariante> Secciones{
        {"model: array of " + std::to_string(Miembros) + " elements", ModeloSolo(Lista), {}, {}},
        {"model: object of " + std::to_string(Miembros) + " keys", ModeloSolo(Objeto), {}, {}},
        {"window + section list: array", Ventana(Lista, Miembros), {}, {}},
        {"window + section list: object", Ventana(Objeto, Miembros), {}, {}}};
    Alternar(Grandes, Rondas, argc, argv);
    Alternar(Secciones, Rondas, argc, argv);

    std::printf("%d rounds, each variant in turn, one child process per measurement\n\n", Rondas);
    std::printf("ficha of %d workers x %d brackets, %.1f MB\n\n", Trabajadores, Tramos,
                Megabytes(Nominas));
    Imprimir(Grandes, Megabytes(Nominas));
    std::printf(
        "\nwindow / bare parse: %.2f (goal <= 3); window peak / file: %.2f (goal <= 10)\n\n",
        Grandes[2].MsMediana() / Grandes[0].MsMediana(),
        Grandes[2].MbMediana() / Megabytes(Nominas));
    std::printf("section of %d members: object file %.2f MB, array file %.2f MB\n\n", Miembros,
                Megabytes(Objeto), Megabytes(Lista));
    Imprimir(Secciones, Megabytes(Objeto));
    std::printf("\nobject / array, model: %.2f; window: %.2f (goal <= 2)\n",
                Secciones[1].MsMediana() / Secciones[0].MsMediana(),
                Secciones[3].MsMediana() / Secciones[2].MsMediana());

    for (const fs::path& Ruta : {Nominas, Objeto, Lista})
        fs::remove(Ruta);
    return 0;
}
