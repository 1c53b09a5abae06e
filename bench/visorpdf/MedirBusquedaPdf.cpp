// Finding a word in a long PDF: the viewer's search (TBuscadorPdf, from the start
// of the search to its last match) against `pdftotext FILE - | grep -c WORD`,
// what a user would pipe together instead. Goal: ours at most 1.0x theirs.
// Usage: bench_busqueda_pdf [rounds, default 5] [pages, default 1000, or a PDF file]
//        [word, default prorrata]
// One untimed round of each warms the file cache and checks that our count is
// the number of matches in pdftotext's text folded the same way; then the two
// take turns (A B A B ...) and the table gives medians.
#include "bench/soporte/Mediana.h"
#include "comun/Texto.h"
#include "escritorio/visorpdf/BuscadorPdf.h"
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using almacora::visorpdf::TBuscadorPdf;

// A page of running legal prose, 62 lines; the word sits on line 20 of every
// fifth page and twice on line 40 of every 50th.
std::vector<QString> LineasDePagina(int APagina, const QString& APalabra) {
    static const QString Frases[] = {
        "El trabajador tendrá derecho a percibir el salario en la fecha y lugar convenidos,",
        "con las percepciones extrasalariales que correspondan según el convenio colectivo",
        "aplicable y las cotizaciones a la Seguridad Social retenidas conforme a la ley.",
        "La liquidación de las cantidades adeudadas se documentará en el recibo de salarios",
        "que se ajustará al modelo oficial aprobado, salvo acuerdo de otro modelo distinto.",
    };
    std::vector<QString> Lineas;
    for (int L = 0; L < 62; ++L) {
        QString Linea = QString("%1. ").arg(APagina * 62 + L + 1) + Frases[(APagina + L) % 5];
        if (L == 20 && APagina % 5 == 0)
            Linea = "El " + APalabra + " recoge la liquidación de las cantidades adeudadas.";
        if (L == 40 && APagina % 50 == 0)
            Linea = "Propuesta de " + APalabra + " y copia del " + APalabra + " firmado.";
        Lineas.push_back(Linea);
    }
    return Lineas;
}

struct TMedida {
    double Segundos;
    double SegundosCpu; // user + system, every thread or child process
    long Hallados;
};

// CPU time used so far by this process (AQuien RUSAGE_SELF) or its waited-for children.
double SegundosCpu(int AQuien) {
    rusage Uso{};
    getrusage(AQuien, &Uso);
    return Uso.ru_utime.tv_sec + Uso.ru_stime.tv_sec +
           (Uso.ru_utime.tv_usec + Uso.ru_stime.tv_usec) / 1e6;
}

TMedida Nuestra(const QString& AArchivo, const QString& APalabra) {
    TBuscadorPdf Buscador;
    QEventLoop Bucle;
    QObject::connect(&Buscador, &TBuscadorPdf::Terminada, &Bucle, &QEventLoop::quit);
    const double Cpu = SegundosCpu(RUSAGE_SELF);
    QElapsedTimer Reloj;
    Reloj.start();
    Buscador.Buscar(AArchivo, APalabra);
    if (Buscador.Buscando())
        Bucle.exec();
    return {Reloj.nsecsElapsed() / 1e9, SegundosCpu(RUSAGE_SELF) - Cpu,
            static_cast<long>(Buscador.Coincidencias().size())};
}

TMedida Suya(const QString& AArchivo, const QString& APalabra) {
    QProcess Tuberia;
    const double Cpu = SegundosCpu(RUSAGE_CHILDREN);
    QElapsedTimer Reloj;
    Reloj.start();
    Tuberia.start("sh", {"-c", "pdftotext \"$1\" - | grep -c \"$2\"", "sh", AArchivo, APalabra});
    if (!Tuberia.waitForFinished(600000)) {
        std::fprintf(stderr, "pdftotext | grep no terminó\n");
        std::exit(1);
    }
    const double Segundos = Reloj.nsecsElapsed() / 1e9;
    bool Valido = false;
    const long Hallados = Tuberia.readAllStandardOutput().trimmed().toLong(&Valido);
    if (!Valido) {
        std::fprintf(stderr, "pdftotext | grep falló (¿está poppler-utils?): %s\n",
                     Tuberia.readAllStandardError().constData());
        std::exit(1);
    }
    return {Segundos, SegundosCpu(RUSAGE_CHILDREN) - Cpu, Hallados};
}

// Matches (not lines) of APalabra in pdftotext's text, both folded as the viewer folds.
long CoincidenciasEnPdftotext(const QString& AArchivo, const QString& APalabra) {
    QProcess Proceso;
    Proceso.start("pdftotext", {AArchivo, "-"});
    if (!Proceso.waitForFinished(600000))
        return -1;
    const std::string Texto =
        almacora::PlegarBusqueda(Proceso.readAllStandardOutput().toStdString());
    const std::string Buscado = almacora::PlegarBusqueda(APalabra.toStdString());
    long N = 0;
    for (auto Pos = Texto.find(Buscado); Pos != std::string::npos;
         Pos = Texto.find(Buscado, Pos + Buscado.size()))
        ++N;
    return N;
}

using almacora::bench::Mediana;

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Aplicacion(argc, argv);
    const int Rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString Segundo = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString("1000");
    bool EsNumero = false;
    const int Paginas = std::max(1, Segundo.toInt(&EsNumero));
    const QString Palabra = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString("prorrata");

    almacora::pruebas::CarpetaTemporal Carpeta;
    std::filesystem::path Ruta = Carpeta / "largo.pdf";
    if (EsNumero) {
        QElapsedTimer Reloj;
        Reloj.start();
        almacora::pruebas::CrearPdfConLineas(
            Ruta, Paginas, [&](int APagina) { return LineasDePagina(APagina, Palabra); });
        std::printf("PDF de %d páginas generado en %.1f s\n", Paginas, Reloj.elapsed() / 1000.0);
    } else {
        Ruta = Segundo.toStdString();
    }
    const QString Archivo = QString::fromStdString(Ruta.string());
    std::printf("%s (%.2f MB); palabra \"%s\"\n", Ruta.filename().c_str(),
                std::filesystem::file_size(Ruta) / 1e6, Palabra.toUtf8().constData());

    const long Nuestras = Nuestra(Archivo, Palabra).Hallados;
    Suya(Archivo, Palabra);
    std::printf("coincidencias: visor %ld, texto de pdftotext plegado igual %ld\n", Nuestras,
                CoincidenciasEnPdftotext(Archivo, Palabra));
    std::vector<double> A, B, CpuA, CpuB;
    TMedida UltimaA{}, UltimaB{};
    for (int R = 0; R < Rondas; ++R) {
        UltimaA = Nuestra(Archivo, Palabra);
        A.push_back(UltimaA.Segundos);
        CpuA.push_back(UltimaA.SegundosCpu);
        UltimaB = Suya(Archivo, Palabra);
        B.push_back(UltimaB.Segundos);
        CpuB.push_back(UltimaB.SegundosCpu);
        std::printf("ronda %d: visor %.3f s (cpu %.3f), pdftotext|grep %.3f s (cpu %.3f)\n", R + 1,
                    UltimaA.Segundos, UltimaA.SegundosCpu, UltimaB.Segundos, UltimaB.SegundosCpu);
    }
    const double MA = Mediana(A), MB = Mediana(B);
    std::printf("\n| variante | mediana (s) | cpu (s) | hallado |\n|---|---|---|---|\n");
    std::printf("| A visor (TBuscadorPdf, hasta la última coincidencia) | %.3f | %.3f | %ld "
                "coincidencias |\n",
                MA, Mediana(CpuA), UltimaA.Hallados);
    std::printf("| B pdftotext - \\| grep -c | %.3f | %.3f | %ld líneas |\n", MB, Mediana(CpuB),
                UltimaB.Hallados);
    std::printf("\nA/B = %.2f (objetivo <= 1.00); tiempo de cpu A/B = %.2f\n", MA / MB,
                Mediana(CpuA) / Mediana(CpuB));
    return 0;
}
