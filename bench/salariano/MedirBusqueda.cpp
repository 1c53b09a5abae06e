// Finding text in large fichas:
//  1. In the window, on a ficha of 5,000 workers x 12 brackets: the first step
//     of a search (finding every match, then showing the first) and each later
//     step to the next match (F3), which selects and scrolls the tree and the
//     list. Goal: each step <= 50 ms.
//  2. A search that finds nothing in a section of 100,000 elements, in the
//     ficha model and in the window, taking turns with grep -c -i on the same
//     file (what a user would run on the file instead). Goal: <= 100 ms.
// Usage: bench_busqueda [rounds, default 11] [steps, default 200]
#include "FichasGrandes.h"
#include "bench/soporte/Mediana.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/BusquedaFicha.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;
namespace fs = std::filesystem;
using almacora::escritorio::TfrmSalariano;

template <typename F> double Milisegundos(F&& AHacer) {
    const auto Inicio = Reloj::now();
    AHacer();
    return std::chrono::duration<double, std::milli>(Reloj::now() - Inicio).count();
}

using almacora::bench::Mediana;

fs::path Escribir(const std::string& ANombre, const std::string& ATexto) {
    const fs::path Ruta = fs::temp_directory_path() /
                          ("almacora-bench-" + ANombre + "-" + std::to_string(getpid()) + ".json");
    std::ofstream(Ruta, std::ios::binary) << ATexto;
    return Ruta;
}

// Types the search into the find bar as keys, so it runs as a user's would.
void Teclear(TfrmSalariano& AVentana, const QString& ATexto) {
    AVentana.BuscarClick();
    auto* Campo = AVentana.findChild<QLineEdit*>("TextoBuscado");
    Campo->selectAll();
    QKeyEvent Borrar(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(Campo, &Borrar);
    for (const QChar Letra : ATexto) {
        QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(Letra));
        QApplication::sendEvent(Campo, &Tecla);
    }
}

std::string Resultado(TfrmSalariano& AVentana) {
    return AVentana.findChild<QLabel*>("ResultadoBusqueda")->text().toStdString();
}

void Fila(const char* AMedida, const std::vector<double>& AValores, const std::string& ANota) {
    std::printf("| %-52s | %9.2f | %7.2f | %7.2f | %s\n", AMedida, Mediana(AValores),
                *std::min_element(AValores.begin(), AValores.end()),
                *std::max_element(AValores.begin(), AValores.end()), ANota.c_str());
}

void Cabecera() {
    std::printf("| %-52s | median ms | min ms  | max ms  | \n", "measurement");
    std::printf("|%s|-----------|---------|---------|\n", std::string(54, '-').c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int Rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int Pasos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication Aplicacion(argc, argv);

    const fs::path Nominas =
        Escribir("busqueda-trabajadores", almacora::bench::GenerarFicha(5000, 12));
    const fs::path Lista =
        Escribir("busqueda-lista", almacora::bench::GenerarSeccion(100000, false));
    const fs::path Objeto =
        Escribir("busqueda-objeto", almacora::bench::GenerarSeccion(100000, true));

    // 1. Steps through the matches of the 5,000-worker ficha.
    std::printf("1. window, ficha of 5,000 workers x 12 brackets (%.1f MB); %d rounds of the "
                "first step, %d later steps per term\n\n",
                static_cast<double>(fs::file_size(Nominas)) / 1048576.0, Rondas, Pasos);
    Cabecera();
    {
        TfrmSalariano Ventana;
        Ventana.resize(1140, 760);
        Ventana.show();
        Ventana.CargarDatos(3, Nominas.string());
        const almacora::TValorJson Ficha = almacora::LeerFicha(Nominas);
        for (const char* Termino : {"trabajador número 2500", "número 49", "1523.45"}) {
            std::vector<double> Modelo, Primeros, Siguientes;
            for (int R = 0; R < Rondas; ++R)
                Modelo.push_back(Milisegundos([&] { almacora::BuscarEnFicha(Ficha, Termino); }));
            for (int R = 0; R < Rondas; ++R) {
                Teclear(Ventana, QString::fromUtf8(Termino).chopped(1));
                Primeros.push_back(Milisegundos([&] {
                    QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                    QString::fromUtf8(Termino).right(1));
                    QApplication::sendEvent(Ventana.findChild<QLineEdit*>("TextoBuscado"), &Tecla);
                }));
            }
            for (int P = 0; P < Pasos; ++P)
                Siguientes.push_back(Milisegundos([&] {
                    Ventana.BuscarSiguiente(true);
                    QApplication::processEvents(); // the repaint belongs to the step
                }));
            const std::string Cuenta = Resultado(Ventana);
            Fila(("model: find all \"" + std::string(Termino) + "\"").c_str(), Modelo, "");
            Fila(("first step (find all, show 1st): \"" + std::string(Termino) + "\"").c_str(),
                 Primeros, "");
            Fila(("next match (F3): \"" + std::string(Termino) + "\"").c_str(), Siguientes,
                 "at " + Cuenta);
        }
    }

    // 2. Nothing found in 100,000 elements, against grep on the file.
    std::printf("\n2. a search that finds nothing in a section of 100,000 elements; %d rounds, "
                "A B C A B C ...\n\n",
                Rondas);
    Cabecera();
    const std::string Buscado = "sin coincidencia alguna";
    std::vector<double> ModeloLista, ModeloObjeto, VentanaLista, Grep;
    const almacora::TValorJson FichaLista = almacora::LeerFicha(Lista);
    const almacora::TValorJson FichaObjeto = almacora::LeerFicha(Objeto);
    TfrmSalariano Ventana;
    Ventana.show();
    Ventana.CargarDatos(3, Lista.string());
    const std::string Orden = "grep -c -i '" + Buscado + "' " + Lista.string() + " >/dev/null";
    for (int R = 0; R < Rondas; ++R) {
        ModeloLista.push_back(Milisegundos([&] {
            if (!almacora::BuscarEnFicha(FichaLista, Buscado).empty())
                std::exit(3);
        }));
        ModeloObjeto.push_back(Milisegundos([&] {
            if (!almacora::BuscarEnFicha(FichaObjeto, Buscado).empty())
                std::exit(3);
        }));
        Teclear(Ventana, QString::fromStdString(Buscado).chopped(1));
        VentanaLista.push_back(Milisegundos([&] {
            QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            QString::fromStdString(Buscado).right(1));
            QApplication::sendEvent(Ventana.findChild<QLineEdit*>("TextoBuscado"), &Tecla);
        }));
        if (Resultado(Ventana) != "Sin coincidencias")
            std::exit(4);
        Grep.push_back(Milisegundos([&] {
            if (std::system(Orden.c_str()) == -1)
                std::exit(5);
        }));
    }
    Fila("model: array of 100,000 elements", ModeloLista, "");
    Fila("model: object of 100,000 keys", ModeloObjeto, "");
    Fila("window: the search's last key, array of 100,000", VentanaLista, "");
    Fila("grep -c -i on the array's file (a process)", Grep, "");
    std::printf("\nmodel (array) / grep: %.2f\n", Mediana(ModeloLista) / Mediana(Grep));

    for (const fs::path& Ruta : {Nominas, Lista, Objeto})
        fs::remove(Ruta);
    return 0;
}
