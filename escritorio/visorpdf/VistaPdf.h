// The document view of the PDF viewer: one page at a time, rendered by QtPdf,
// with fit-width, whole-page and fixed zoom, text search with character boxes,
// page-to-view coordinates, scrolling, the mouse wheel and the reading keys
// running on into the next or previous page, internal links followed with a way
// back, and highlighted boxes drawn over the page. Form fields stay inert: pages
// are only drawn, never edited.
#pragma once

#include "escritorio/visorpdf/EnlacesPdf.h"

#include <QAbstractScrollArea>
#include <QFutureWatcher>
#include <QImage>
#include <QPdfDocument>
#include <QString>
#include <memory>

namespace almacora::visorpdf {

enum class TModoEscala { smFitWidth, smFitAuto, smZoom };

// A place in the document: a page (0-based) and the page point, from its top,
// that sits at the top edge of the view.
struct TPosicionPdf {
    int Pagina = 0;
    double Arriba = 0;
};

class TVistaPdf : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TVistaPdf(QWidget* AParent = nullptr);
    ~TVistaPdf() override;

    // Opens the file, replacing any open document. Raises EArchivoNoEncontrado or
    // EEntradaSalida with a Spanish message when the file cannot be read as a PDF.
    // The links are read on a worker thread meanwhile; until EnlacesListos the
    // pages show but no link can be followed.
    void CargarArchivo(const QString& AArchivo);
    bool EnlacesLeidos() const { return FEnlacesLeidos; }

    int PageCount() const;
    int PageIndex() const { return FPagina; }
    // Clamped to 0 .. PageCount - 1; PaginaCambiada only when the page really changes.
    void SetPageIndex(int AIndice);

    TModoEscala ScaleMode() const { return FModo; }
    void SetScaleMode(TModoEscala AModo);
    int ZoomPercentage() const { return FZoom; }
    void SetZoomPercentage(int APorcentaje);
    // Device pixels per point at the current scale.
    double Escala() const;

    // Index of the first character of the first match of ATexto on the page
    // (case-sensitive, from the start of the page), or -1.
    int BuscarEnPagina(int APagina, const QString& ATexto) const;
    // Box of one character in page coordinates (points, origin at the top-left).
    QRectF CajaCaracter(int APagina, int AIndice) const;
    // A rectangle of the current page in view (viewport) pixels.
    QRectF PaginaAVista(const QRectF& ARectangulo) const;
    // Scrolls the content by an offset in view pixels, without animation.
    void DesplazarContenido(int ADx, int ADy);

    // Where the view stands now.
    TPosicionPdf Posicion() const;
    // A jump that Volver undoes (links followed, outline entries): the place left
    // goes into the history and the forward steps are forgotten.
    void IrA(const TPosicionPdf& ADestino);
    bool PuedeVolver() const { return !FAtras.empty(); }
    bool PuedeAvanzar() const { return !FAdelante.empty(); }
    void Volver();
    void Avanzar();

    // Scrolls the least needed to bring a rectangle of the current page (points)
    // into view, leaving it a third of the way down when it has to move.
    void MostrarEnVista(const QRectF& ARectangulo);
    // Boxes of the current page (points) painted over it: every match of a
    // search, and the current one in a stronger colour.
    void SetResaltados(QList<QRectF> ATodos, QList<QRectF> AActual);

    QPdfDocument* Documento() { return &FDocumento; }

    const QColor& ColorFondo() const { return FColorFondo; }
    void SetColorFondo(const QColor& AColor);
    void SetColorBorde(const QColor& AColor);

signals:
    void PaginaCambiada();
    // The links of the open document are read and can be followed.
    void EnlacesListos();
    // The history of jumps changed: PuedeVolver or PuedeAvanzar may differ.
    void HistorialCambiado();

protected:
    void paintEvent(QPaintEvent* AEvento) override;
    void resizeEvent(QResizeEvent* AEvento) override;
    void wheelEvent(QWheelEvent* AEvento) override;
    void keyPressEvent(QKeyEvent* AEvento) override;
    void mousePressEvent(QMouseEvent* AEvento) override;
    void mouseReleaseEvent(QMouseEvent* AEvento) override;
    void mouseMoveEvent(QMouseEvent* AEvento) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    QSize TamanoVisible() const;
    QSizeF TamanoPaginaPx() const;
    QPointF OrigenPagina() const; // top-left of the page in content pixels
    void ActualizarBarras();
    QPointF VistaAPagina(const QPointF& APunto) const;
    std::optional<TEnlaceInterno> EnlaceEn(const QPointF& APuntoVista) const;
    void LeerEnlaces(const QString& AArchivo);
    void OlvidarEnlaces();
    void SeguirEnlace(const TEnlaceInterno& AEnlace);
    // Scrolls down (positive) or up; at the end of the page it turns to the top
    // of the next one, at its start to the bottom of the previous one.
    void Desplazar(int APixeles);
    void Situar(const TPosicionPdf& APosicion);
    void OlvidarHistorial();

    QPdfDocument FDocumento;
    TEnlacesPorPagina FEnlaces;
    bool FEnlacesLeidos = false;
    // Watches the reading of the open document's links; a reading for a document
    // since replaced has lost its watcher, so its result reaches nobody.
    QFutureWatcher<TEnlacesPorPagina>* FLectura = nullptr;
    int FPagina = 0;
    TModoEscala FModo = TModoEscala::smFitWidth;
    int FZoom = 100;
    QColor FColorFondo;
    QColor FColorBorde;
    QImage FImagen; // the last picture rendered, reused while page and size stay
    int FPaginaImagen = -1;
    std::vector<TPosicionPdf> FAtras, FAdelante;
    QList<QRectF> FResaltados, FResaltadoActual;
    QPoint FPulsacion;
    bool FPulsado = false;
};

} // namespace almacora::visorpdf
