#include "escritorio/visorpdf/ImpresionPdf.h"

#include "comun/Errores.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <algorithm>
#include <cmath>

namespace almacora::visorpdf {

namespace {

// Pages are rendered as pictures: past this resolution a sheet only grows in
// memory (an A4 at 1200 dpi would take over half a gigabyte), not in quality.
constexpr double MaximoPuntosPorPulgada = 300;

} // namespace

void ImprimirPdf(QPdfDocument& ADocumento, QPrinter& AImpresora, int APaginaActual) {
    const int Total = ADocumento.pageCount();
    int Desde = 0, Hasta = Total - 1;
    if (AImpresora.printRange() == QPrinter::PageRange && AImpresora.fromPage() > 0) {
        Desde = AImpresora.fromPage() - 1;
        Hasta = std::min(Hasta, (AImpresora.toPage() > 0 ? AImpresora.toPage() : Total) - 1);
    } else if (AImpresora.printRange() == QPrinter::CurrentPage) {
        Desde = Hasta = APaginaActual;
    }
    if (Total == 0 || Desde < 0 || Desde > Hasta)
        throw EEntradaSalida("Las páginas elegidas no están en el documento.");

    QPainter Pintor;
    if (!Pintor.begin(&AImpresora))
        throw EEntradaSalida("No se pudo empezar a imprimir.");
    const QRectF Area(QPointF(0, 0),
                      AImpresora.pageLayout().paintRectPixels(AImpresora.resolution()).size());
    for (int Pagina = Desde; Pagina <= Hasta; ++Pagina) {
        if (Pagina > Desde && !AImpresora.newPage())
            throw EEntradaSalida("No se pudo pasar a la hoja siguiente al imprimir.");
        const QSizeF Puntos = ADocumento.pagePointSize(Pagina);
        if (Puntos.isEmpty())
            continue; // a page without size leaves its sheet blank
        const double Escala =
            std::min(Area.width() / Puntos.width(), Area.height() / Puntos.height());
        const QSizeF Destino = Puntos * Escala;
        const double Resolucion =
            Escala * std::min(1.0, MaximoPuntosPorPulgada / AImpresora.resolution());
        const QSize Pixeles(static_cast<int>(std::lround(Puntos.width() * Resolucion)),
                            static_cast<int>(std::lround(Puntos.height() * Resolucion)));
        const QImage Imagen = ADocumento.render(Pagina, Pixeles);
        const QPointF Esquina((Area.width() - Destino.width()) / 2,
                              (Area.height() - Destino.height()) / 2);
        Pintor.drawImage(QRectF(Esquina, Destino), Imagen);
    }
    if (!Pintor.end())
        throw EEntradaSalida("No se pudo terminar la impresión.");
}

} // namespace almacora::visorpdf
