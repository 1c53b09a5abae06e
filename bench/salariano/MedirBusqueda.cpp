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
    const auto inicio = Reloj::now();
    AHacer();
    return std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
}

using almacora::bench::Mediana;

fs::path Escribir(const std::string& ANombre, const std::string& ATexto) {
    const fs::path ruta = fs::temp_directory_path() /
                          ("almacora-bench-" + ANombre + "-" + std::to_string(getpid()) + ".json");
    std::ofstream(ruta, std::ios::binary) << ATexto;
    return ruta;
}

// Types the search into the find bar as keys, so it runs as a user's would.
void Teclear(TfrmSalariano& AVentana, const QString& ATexto) {
    AVentana.BuscarClick();
    auto* campo = AVentana.findChild<QLineEdit*>("TextoBuscado");
    campo->selectAll();
    QKeyEvent borrar(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(campo, &borrar);
    for (const QChar letra : ATexto) {
        QKeyEvent tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letra));
        QApplication::sendEvent(campo, &tecla);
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
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int pasos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication aplicacion(argc, argv);

    const fs::path nominas =
        Escribir("busqueda-trabajadores", almacora::bench::GenerarFicha(5000, 12));
    const fs::path lista =
        Escribir("busqueda-lista", almacora::bench::GenerarSeccion(100000, false));
    const fs::path objeto =
        Escribir("busqueda-objeto", almacora::bench::GenerarSeccion(100000, true));

    // 1. Steps through the matches of the 5,000-worker ficha.
    std::printf("1. window, ficha of 5,000 workers x 12 brackets (%.1f MB); %d rounds of the "
                "first step, %d later steps per term\n\n",
                static_cast<double>(fs::file_size(nominas)) / 1048576.0, rondas, pasos);
    Cabecera();
    {
        TfrmSalariano ventana;
        ventana.resize(1140, 760);
        ventana.show();
        ventana.CargarDatos(3, nominas.string());
        const almacora::TValorJson ficha = almacora::LeerFicha(nominas);
        for (const char* termino : {"trabajador número 2500", "número 49", "1523.45"}) {
            std::vector<double> modelo, primeros, siguientes;
            for (int r = 0; r < rondas; ++r)
                modelo.push_back(Milisegundos([&] { almacora::BuscarEnFicha(ficha, termino); }));
            for (int r = 0; r < rondas; ++r) {
                Teclear(ventana, QString::fromUtf8(termino).chopped(1));
                primeros.push_back(Milisegundos([&] {
                    QKeyEvent tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                    QString::fromUtf8(termino).right(1));
                    QApplication::sendEvent(ventana.findChild<QLineEdit*>("TextoBuscado"), &tecla);
                }));
            }
            for (int p = 0; p < pasos; ++p)
                siguientes.push_back(Milisegundos([&] {
                    ventana.BuscarSiguiente(true);
                    QApplication::processEvents(); // the repaint belongs to the step
                }));
            const std::string cuenta = Resultado(ventana);
            Fila(("model: find all \"" + std::string(termino) + "\"").c_str(), modelo, "");
            Fila(("first step (find all, show 1st): \"" + std::string(termino) + "\"").c_str(),
                 primeros, "");
            Fila(("next match (F3): \"" + std::string(termino) + "\"").c_str(), siguientes,
                 "at " + cuenta);
        }
    }

    // 2. Nothing found in 100,000 elements, against grep on the file.
    std::printf("\n2. a search that finds nothing in a section of 100,000 elements; %d rounds, "
                "A B C A B C ...\n\n",
                rondas);
    Cabecera();
    const std::string buscado = "sin coincidencia alguna";
    std::vector<double> modeloLista, modeloObjeto, ventanaLista, grep;
    const almacora::TValorJson fichaLista = almacora::LeerFicha(lista);
    const almacora::TValorJson fichaObjeto = almacora::LeerFicha(objeto);
    TfrmSalariano ventana;
    ventana.show();
    ventana.CargarDatos(3, lista.string());
    const std::string orden = "grep -c -i '" + buscado + "' " + lista.string() + " >/dev/null";
    for (int r = 0; r < rondas; ++r) {
        modeloLista.push_back(Milisegundos([&] {
            if (!almacora::BuscarEnFicha(fichaLista, buscado).empty())
                std::exit(3);
        }));
        modeloObjeto.push_back(Milisegundos([&] {
            if (!almacora::BuscarEnFicha(fichaObjeto, buscado).empty())
                std::exit(3);
        }));
        Teclear(ventana, QString::fromStdString(buscado).chopped(1));
        ventanaLista.push_back(Milisegundos([&] {
            QKeyEvent tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            QString::fromStdString(buscado).right(1));
            QApplication::sendEvent(ventana.findChild<QLineEdit*>("TextoBuscado"), &tecla);
        }));
        if (Resultado(ventana) != "Sin coincidencias")
            std::exit(4);
        grep.push_back(Milisegundos([&] {
            if (std::system(orden.c_str()) == -1)
                std::exit(5);
        }));
    }
    Fila("model: array of 100,000 elements", modeloLista, "");
    Fila("model: object of 100,000 keys", modeloObjeto, "");
    Fila("window: the search's last key, array of 100,000", ventanaLista, "");
    Fila("grep -c -i on the array's file (a process)", grep, "");
    std::printf("\nmodel (array) / grep: %.2f\n", Mediana(modeloLista) / Mediana(grep));

    for (const fs::path& ruta : {nominas, lista, objeto})
        fs::remove(ruta);
    return 0;
}
