// Printing a PDF to a file from the viewer: time and size of what it writes
// against the original. A is the viewer's print (the original pages copied);
// B is what printing to a file did before: each page drawn as a picture onto
// the sheet (same resolution cap), kept as the yardstick for time and size.
// Usage: bench_impresion_pdf [rounds, default 3] [pages, default 1000, or a PDF
//        file] [first-last pages to print, default all]
// One untimed round of each first; then A B A B ... and medians.
#include "bench/soporte/Mediana.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"
#include "escritorio/visorpdf/VistaPdf.h"
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Segundos is the wall time of one print; Megas is the size of the file it wrote, in units of 10^6
// bytes, read after the print returns.
struct TMedida {
    double Segundos;
    double Megas;
};

// Both variants get the same printer setup (PDF to file, A4, pages ADesde to AHasta counted from
// 1), so their times and sizes compare like with like.
void Preparar(QPrinter& AImpresora, const std::filesystem::path& ASalida, int ADesde, int AHasta) {
    AImpresora.setOutputFormat(QPrinter::PdfFormat);
    AImpresora.setOutputFileName(QString::fromStdString(ASalida.string()));
    AImpresora.setPageSize(QPageSize(QPageSize::A4));
    AImpresora.setPrintRange(QPrinter::PageRange);
    AImpresora.setFromTo(ADesde, AHasta);
}

TMedida Nuestra(almacora::visorpdf::TfrmNominaVisorPdf& AVisor,
                const std::filesystem::path& ASalida, int ADesde, int AHasta) {
    QPrinter Impresora(QPrinter::HighResolution);
    Preparar(Impresora, ASalida, ADesde, AHasta);
    QElapsedTimer Reloj;
    Reloj.start();
    // Only ImprimirEn is timed; the size is read once it has returned.
    AVisor.ImprimirEn(Impresora);
    return {Reloj.nsecsElapsed() / 1e9, std::filesystem::file_size(ASalida) / 1e6};
}

// The former print: every page rendered (at most 300 dpi) and drawn on its sheet.
TMedida EnImagenes(QPdfDocument& ADocumento, const std::filesystem::path& ASalida, int ADesde,
                   int AHasta) {
    QElapsedTimer Reloj;
    Reloj.start();
    {
        QPrinter Impresora(QPrinter::HighResolution);
        Preparar(Impresora, ASalida, ADesde, AHasta);
        QPainter Pintor(&Impresora);
        // The printable area in device pixels at the printer's own resolution; each page is fitted
        // into it.
        const QSizeF Area = Impresora.pageLayout().paintRectPixels(Impresora.resolution()).size();
        // P counts from 0, so pages ADesde-1 to AHasta-1. Opening the painter already began the
        // first sheet, hence newPage only from the second page on.
        for (int P = ADesde - 1; P < AHasta; ++P) {
            if (P > ADesde - 1)
                Impresora.newPage();
            const QSizeF Puntos = ADocumento.pagePointSize(P);
            // Fit keeping the aspect ratio: for a 595x842 point page and an area of 9000x12000
            // pixels, min(15.13, 14.25) gives 14.25, so the height limits.
            const double Escala =
                std::min(Area.width() / Puntos.width(), Area.height() / Puntos.height());
            // Pixels per point in the rendered image, capped at 300 dpi: at 1200 dpi the factor is
            // 0.25, so the image has a quarter of the drawn width and height; at 300 dpi or less
            // it is 1.
            const double Resolucion = Escala * std::min(1.0, 300.0 / Impresora.resolution());
            const QImage Imagen = ADocumento.render(P, (Puntos * Resolucion).toSize());
            // The rect keeps the full fitted size, so a capped image is stretched over it.
            Pintor.drawImage(QRectF(QPointF(0, 0), Puntos * Escala), Imagen);
        }
    }
    return {Reloj.nsecsElapsed() / 1e9, std::filesystem::file_size(ASalida) / 1e6};
}

using almacora::bench::Mediana;

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Aplicacion(argc, argv);
    // A non-number or a value below 1 still gives one round.
    const int Rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString Segundo = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString("1000");

    almacora::pruebas::CarpetaTemporal Carpeta;
    std::filesystem::path Ruta = Carpeta / "largo.pdf";
    bool EsNumero = false;
    // A number, "0" included, generates a PDF with at least one page; anything else is taken as
    // the path of a PDF.
    const int Paginas = Segundo.toInt(&EsNumero);
    if (EsNumero)
        almacora::pruebas::CrearPdfConLineas(Ruta, std::max(1, Paginas), [](int APagina) {
            std::vector<QString> Lineas;
            for (int L = 0; L < 62; ++L)
                Lineas.push_back(QString("%1. El trabajador tendrá derecho a percibir el salario "
                                         "en la fecha y lugar convenidos.")
                                     .arg(APagina * 62 + L + 1));
            return Lineas;
        });
    else
        Ruta = Segundo.toStdString();

    almacora::visorpdf::TfrmNominaVisorPdf Visor(nullptr);
    Visor.Cargar(QString::fromStdString(Ruta.string()), "Prueba", 1, 0);
    const int Total = Visor.Documento()->PageCount();
    int Desde = 1, Hasta = Total;
    // Either field may be missing: "5" sets only Desde, and Hasta stays at Total.
    if (argc > 3)
        std::sscanf(argv[3], "%d-%d", &Desde, &Hasta);
    Hasta = std::min(Hasta, Total);
    // B renders from its own QPdfDocument, independent of the viewer's document.
    QPdfDocument Documento;
    Documento.load(QString::fromStdString(Ruta.string()));
    const double Original = std::filesystem::file_size(Ruta) / 1e6;
    std::printf("%s: %d páginas, %.2f MB; se imprimen las páginas %d-%d\n", Ruta.filename().c_str(),
                Total, Original, Desde, Hasta);

    // Each round overwrites the same two outputs, so the table's sizes come from the last round.
    const auto SalidaA = Carpeta / "a.pdf", SalidaB = Carpeta / "b.pdf";
    Nuestra(Visor, SalidaA, Desde, Hasta);
    EnImagenes(Documento, SalidaB, Desde, Hasta);
    std::vector<double> A, B;
    TMedida UltimaA{}, UltimaB{};
    for (int R = 0; R < Rondas; ++R) {
        UltimaA = Nuestra(Visor, SalidaA, Desde, Hasta);
        A.push_back(UltimaA.Segundos);
        UltimaB = EnImagenes(Documento, SalidaB, Desde, Hasta);
        B.push_back(UltimaB.Segundos);
        std::printf("ronda %d: páginas originales %.3f s, como imágenes %.3f s\n", R + 1,
                    UltimaA.Segundos, UltimaB.Segundos);
    }
    std::printf(
        "\n| variante | mediana (s) | tamaño (MB) | tamaño / original |\n|---|---|---|---|\n");
    std::printf("| A páginas originales (visor) | %.3f | %.2f | %.2f |\n", Mediana(A),
                UltimaA.Megas, UltimaA.Megas / Original);
    std::printf("| B páginas como imágenes (antes) | %.3f | %.2f | %.2f |\n", Mediana(B),
                UltimaB.Megas, UltimaB.Megas / Original);
    // The ratio of the two medians; a value below 1 means the viewer's print took less time.
    std::printf("\nA/B tiempo = %.2f\n", Mediana(A) / Mediana(B));
    return 0;
}
