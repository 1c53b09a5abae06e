// Loading a large ficha into the window (read, parse, section tree and first
// field list) against the bare nlohmann/json parse of the same file.
// Usage: bench_ficha [workers, default 5000] [brackets per worker, default 12]
// Each measurement runs in its own child process, so its peak memory is its own.
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ventana/NominaDialogos.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Reloj = std::chrono::steady_clock;

std::string GenerarFicha(int ATrabajadores, int ATramos) {
    std::ostringstream Texto;
    Texto << "\xEF\xBB\xBF{\"ccc\":\"28123456789\",\"referencia\":\"CRA-2024-05\",\"campos\":{},"
             "\"trabajadores\":[";
    for (int T = 0; T < ATrabajadores; ++T) {
        Texto << (T ? "," : "") << "{\"naf\":\"28" << 100000000 + T << "\",\"nif\":\""
              << 10000000 + T << "Z\",\"nombre\":\"Trabajador n\\u00FAmero " << T + 1
              << "\",\"tramos\":[";
        for (int B = 0; B < ATramos; ++B)
            Texto << (B ? "," : "") << "{\"desde\":\"2024-" << (B % 12 < 9 ? "0" : "") << B % 12 + 1
                  << "-01\",\"hasta\":\"2024-" << (B % 12 < 9 ? "0" : "") << B % 12 + 1
                  << "-28\",\"datos\":[{\"tipo\":\"C\",\"codigo\":\"0" << B
                  << "\",\"valor\":\"1523.45\"},{\"tipo\":\"C\",\"codigo\":\"1" << B
                  << "\",\"valor\":\"30\"}]}";
        Texto << "],\"cra\":[{\"periodo\":\"2024-05\",\"codigo\":\"0001\",\"inclusion\":\"1\","
                 "\"importe\":\"1523.45\",\"actuacion\":\"A\"}]}";
    }
    Texto << "]}";
    return Texto.str();
}

long KilobytesDeEstado(const char* ACampo) {
    std::ifstream Estado("/proc/self/status");
    std::string Linea;
    while (std::getline(Estado, Linea))
        if (Linea.rfind(ACampo, 0) == 0)
            return std::atol(Linea.c_str() + std::strlen(ACampo));
    return 0;
}

void ReiniciarPico() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct TMedida {
    double Milisegundos = 0; // best of the rounds
    double MegabytesPico = 0;
};

// Runs AMedir in a child process: the first round gives the peak memory above
// the state just before it, every round a time.
template <typename F> TMedida EnHijo(int ARondas, F AMedir) {
    int Tubo[2];
    if (pipe(Tubo) != 0)
        std::exit(2);
    const pid_t Hijo = fork();
    if (Hijo == 0) {
        close(Tubo[0]);
        TMedida Medida = AMedir(ARondas);
        if (write(Tubo[1], &Medida, sizeof Medida) != sizeof Medida)
            _exit(3);
        _exit(0);
    }
    close(Tubo[1]);
    TMedida Medida;
    if (read(Tubo[0], &Medida, sizeof Medida) != sizeof Medida)
        std::exit(4);
    int Estado = 0;
    waitpid(Hijo, &Estado, 0);
    return Medida;
}

template <typename F> TMedida Rondas(int ARondas, F AUna) {
    TMedida Medida{1e300, 0};
    for (int R = 0; R < ARondas; ++R) {
        ReiniciarPico();
        const long Base = KilobytesDeEstado("VmRSS:");
        const auto Inicio = Reloj::now();
        AUna();
        const double Ms = std::chrono::duration<double, std::milli>(Reloj::now() - Inicio).count();
        if (R == 0)
            Medida.MegabytesPico = (KilobytesDeEstado("VmHWM:") - Base) / 1024.0;
        Medida.Milisegundos = std::min(Medida.Milisegundos, Ms);
    }
    return Medida;
}

} // namespace

int main(int argc, char** argv) {
    const int Trabajadores = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int Tramos = argc > 2 ? std::atoi(argv[2]) : 12;
    const int RondasPorMedida = 3;
    const auto Ruta = std::filesystem::temp_directory_path() /
                      ("almacora-bench-ficha-" + std::to_string(getpid()) + ".json");
    { std::ofstream(Ruta, std::ios::binary) << GenerarFicha(Trabajadores, Tramos); }
    const double MegabytesArchivo = std::filesystem::file_size(Ruta) / 1048576.0;

    const TMedida Analisis = EnHijo(RondasPorMedida, [&](int ARondas) {
        return Rondas(ARondas, [&] {
            std::ifstream Entrada(Ruta, std::ios::binary);
            std::string Texto((std::istreambuf_iterator<char>(Entrada)), {});
            auto Documento = nlohmann::json::parse(Texto.begin() + 3, Texto.end());
            if (!Documento.is_object())
                std::exit(5);
        });
    });

    const TMedida Modelo = EnHijo(RondasPorMedida, [&](int ARondas) {
        return Rondas(ARondas, [&] {
            if (!almacora::LeerFicha(Ruta).EsObjeto())
                std::exit(7);
        });
    });

    const TMedida Carga = EnHijo(RondasPorMedida, [&](int ARondas) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        int Argc = 1;
        QApplication Aplicacion(Argc, argv);
        almacora::escritorio::TfrmSalariano Ventana;
        return Rondas(ARondas, [&] {
            Ventana.CargarDatos(3, Ruta.string());
            if (Ventana.findChild<QTreeWidget*>("Secciones")->topLevelItemCount() != 1)
                std::exit(6);
        });
    });
    std::filesystem::remove(Ruta);

    std::printf("ficha: %d workers x %d brackets, %.1f MB\n", Trabajadores, Tramos,
                MegabytesArchivo);
    std::printf("bare nlohmann/json parse:       %8.1f ms  peak +%7.1f MB\n", Analisis.Milisegundos,
                Analisis.MegabytesPico);
    std::printf("ficha model alone (read+parse): %8.1f ms  peak +%7.1f MB\n", Modelo.Milisegundos,
                Modelo.MegabytesPico);
    std::printf("load, tree and first list:      %8.1f ms  peak +%7.1f MB\n", Carga.Milisegundos,
                Carga.MegabytesPico);
    std::printf("time ratio %.2f (goal <= 3), peak / file size %.2f (goal < 10)\n",
                Carga.Milisegundos / Analisis.Milisegundos, Carga.MegabytesPico / MegabytesArchivo);
    return 0;
}
