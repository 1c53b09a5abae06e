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
    std::ifstream estado("/proc/self/status");
    std::string linea;
    while (std::getline(estado, linea))
        if (linea.rfind(ACampo, 0) == 0)
            return std::atol(linea.c_str() + std::strlen(ACampo));
    return 0;
}

struct TMedida {
    double Milisegundos = 0;
    double MegabytesPico = 0; // above the state just before the measured step
};

// What a child does: its set-up (untimed) hands back the step to time.
using TPreparar = std::function<std::function<void()>(int AArgc, char** AArgv)>;

TMedida MedirEnHijo(const TPreparar& APreparar, int AArgc, char** AArgv) {
    int tubo[2];
    if (pipe(tubo) != 0)
        std::exit(2);
    const pid_t hijo = fork();
    if (hijo == 0) {
        close(tubo[0]);
        const std::function<void()> paso = APreparar(AArgc, AArgv);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const long base = KilobytesDeEstado("VmRSS:");
        const auto inicio = Reloj::now();
        paso();
        TMedida medida;
        medida.Milisegundos =
            std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
        medida.MegabytesPico = (KilobytesDeEstado("VmHWM:") - base) / 1024.0;
        if (write(tubo[1], &medida, sizeof medida) != sizeof medida)
            _exit(3);
        _exit(0);
    }
    close(tubo[1]);
    TMedida medida;
    const bool leida = read(tubo[0], &medida, sizeof medida) == sizeof medida;
    close(tubo[0]);
    int estado = 0;
    waitpid(hijo, &estado, 0);
    if (!leida || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        std::fprintf(stderr, "a measurement failed (status %d)\n", estado);
        std::exit(4);
    }
    return medida;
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
    for (int r = 0; r < ARondas; ++r)
        for (TVariante& v : AVariantes) {
            const TMedida m = MedirEnHijo(v.Preparar, AArgc, AArgv);
            v.Milisegundos.push_back(m.Milisegundos);
            v.Megabytes.push_back(m.MegabytesPico);
        }
}

void Imprimir(const std::vector<TVariante>& AVariantes, double AMegabytesArchivo) {
    std::printf("| %-44s | median ms | min ms | max ms | peak MB | peak / file |\n", "measurement");
    std::printf("|%s|-----------|--------|--------|---------|-------------|\n",
                std::string(46, '-').c_str());
    for (const TVariante& v : AVariantes)
        std::printf("| %-44s | %9.1f | %6.1f | %6.1f | %7.1f | %11.2f |\n", v.Nombre.c_str(),
                    v.MsMediana(), *std::min_element(v.Milisegundos.begin(), v.Milisegundos.end()),
                    *std::max_element(v.Milisegundos.begin(), v.Milisegundos.end()), v.MbMediana(),
                    v.MbMediana() / AMegabytesArchivo);
}

TPreparar AnalisisDesnudo(const fs::path& ARuta) {
    return [ARuta](int, char**) -> std::function<void()> {
        return [ARuta] {
            std::ifstream entrada(ARuta, std::ios::binary);
            std::string texto((std::istreambuf_iterator<char>(entrada)), {});
            const auto documento = nlohmann::json::parse(texto.begin() + 3, texto.end());
            if (!documento.is_object())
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
        static int argc = AArgc;
        static QApplication aplicacion(argc, AArgv);
        static almacora::escritorio::TfrmSalariano ventanaPrincipal;
        return [ARuta, AFilas] {
            ventanaPrincipal.CargarDatos(3, ARuta.string());
            // The visible tab's editor: the one the ficha went to.
            const QWidget* editor =
                ventanaPrincipal.findChild<QStackedWidget*>("Editores")->currentWidget();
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
    const fs::path ruta = fs::temp_directory_path() /
                          ("almacora-bench-" + ANombre + "-" + std::to_string(getpid()) + ".json");
    std::ofstream(ruta, std::ios::binary) << ATexto;
    return ruta;
}

double Megabytes(const fs::path& ARuta) {
    return static_cast<double>(fs::file_size(ARuta)) / 1048576.0;
}

} // namespace

int main(int argc, char** argv) {
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int trabajadores = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int tramos = argc > 3 ? std::atoi(argv[3]) : 12;
    const int miembros = argc > 4 ? std::atoi(argv[4]) : 100000;

    const fs::path nominas = Escribir("trabajadores", GenerarFicha(trabajadores, tramos));
    const fs::path objeto = Escribir("objeto", GenerarSeccion(miembros, true));
    const fs::path lista = Escribir("lista", GenerarSeccion(miembros, false));

    std::vector<TVariante> grandes{
        {"bare nlohmann/json parse", AnalisisDesnudo(nominas), {}, {}},
        {"ficha model alone (read+parse)", ModeloSolo(nominas), {}, {}},
        {"window: load, tree and first list", Ventana(nominas, 0), {}, {}}};
    std::vector<TVariante> secciones{
        {"model: array of " + std::to_string(miembros) + " elements", ModeloSolo(lista), {}, {}},
        {"model: object of " + std::to_string(miembros) + " keys", ModeloSolo(objeto), {}, {}},
        {"window + section list: array", Ventana(lista, miembros), {}, {}},
        {"window + section list: object", Ventana(objeto, miembros), {}, {}}};
    Alternar(grandes, rondas, argc, argv);
    Alternar(secciones, rondas, argc, argv);

    std::printf("%d rounds, each variant in turn, one child process per measurement\n\n", rondas);
    std::printf("ficha of %d workers x %d brackets, %.1f MB\n\n", trabajadores, tramos,
                Megabytes(nominas));
    Imprimir(grandes, Megabytes(nominas));
    std::printf(
        "\nwindow / bare parse: %.2f (goal <= 3); window peak / file: %.2f (goal <= 10)\n\n",
        grandes[2].MsMediana() / grandes[0].MsMediana(),
        grandes[2].MbMediana() / Megabytes(nominas));
    std::printf("section of %d members: object file %.2f MB, array file %.2f MB\n\n", miembros,
                Megabytes(objeto), Megabytes(lista));
    Imprimir(secciones, Megabytes(objeto));
    std::printf("\nobject / array, model: %.2f; window: %.2f (goal <= 2)\n",
                secciones[1].MsMediana() / secciones[0].MsMediana(),
                secciones[3].MsMediana() / secciones[2].MsMediana());

    for (const fs::path& ruta : {nominas, objeto, lista})
        fs::remove(ruta);
    return 0;
}
