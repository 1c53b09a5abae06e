/*
 * Shows one PDF page at a time in a scroll area, painting an image rendered from the document and
 * kept until the page or its pixel size changes. The scale comes from a zoom percentage, the
 * view's width or the whole page, and every mapping between page points and view pixels goes
 * through Escala and OrigenPagina. Wheel and keys scroll within a page and turn pages at its
 * edges. Internal links are read on a worker thread after each load, and IrA keeps back and
 * forward positions in page points.
 */
#include "escritorio/visorpdf/VistaPdf.h"

#include "comun/Errores.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfSelection>
#include <QScrollBar>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>

namespace almacora::visorpdf {

namespace {

constexpr int Margen = 8;     // view pixels around the page
constexpr int PasoLinea = 20; // view pixels per scroll-bar step
constexpr int LineasPorMuesca = 3;
constexpr std::size_t MaximoHistorial = 200; // jumps remembered each way

// Turns QtPdf's load error into the message shown to the user, naming only the file, not its
// folder.
std::string MensajeCarga(QPdfDocument::Error AError, const QString& ANombre) {
    const std::string nombre = ANombre.toStdString();
    switch (AError) {
    case QPdfDocument::Error::FileNotFound:
        return fmt::format("No se encontró el archivo {}.", nombre);
    case QPdfDocument::Error::InvalidFileFormat:
        return fmt::format("El archivo {} no es un PDF válido.", nombre);
    case QPdfDocument::Error::IncorrectPassword:
        return fmt::format("El PDF {} está protegido con contraseña.", nombre);
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return fmt::format("El PDF {} usa un cifrado no admitido.", nombre);
    default:
        return fmt::format("No se pudo leer el PDF {}.", nombre);
    }
}

} // namespace

TVistaPdf::TVistaPdf(QWidget* AParent)
    : QAbstractScrollArea(AParent), FColorFondo(Qt::lightGray), FColorBorde(Qt::gray) {
    setFrameShape(QFrame::NoFrame);
    // Always there, so fitting the width never makes the bar appear and vanish in turn.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(PasoLinea);
    horizontalScrollBar()->setSingleStep(PasoLinea);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

TVistaPdf::~TVistaPdf() = default;

// Order matters: the previous file's links, history and highlights are dropped before loading, and
// a failed load closes the document so PageCount gives 0 and paint shows only the background.
void TVistaPdf::CargarArchivo(const QString& AArchivo) {
    const QFileInfo info(AArchivo);
    if (!info.isFile())
        throw EArchivoNoEncontrado(
            fmt::format("No se encontró el archivo {}.", info.fileName().toStdString()));
    OlvidarEnlaces();
    OlvidarHistorial();
    FResaltados.clear();
    FResaltadoActual.clear();
    const auto error = FDocumento.load(AArchivo);
    if (error != QPdfDocument::Error::None) {
        FDocumento.close();
        throw EEntradaSalida(MensajeCarga(error, info.fileName()));
    }
    // Reading the links parses the whole file: a long document shows its first
    // page without waiting for them.
    LeerEnlaces(AArchivo);
    // FPaginaImagen -1 forces paintEvent to render afresh even when the new file opens at the same
    // page index and size.
    FPagina = 0;
    FImagen = QImage();
    FPaginaImagen = -1;
    ActualizarBarras();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

int TVistaPdf::PageCount() const {
    // Anything not fully loaded counts as zero pages, which the methods that read pages check
    // first.
    return FDocumento.status() == QPdfDocument::Status::Ready ? FDocumento.pageCount() : 0;
}

void TVistaPdf::SetPageIndex(int AIndice) {
    if (PageCount() == 0)
        return;
    // Clamped, so asking for page 50 of 12 shows the last page; the same page returns early
    // without resetting the scroll, which Situar and the Home key make up for.
    AIndice = std::clamp(AIndice, 0, PageCount() - 1);
    if (AIndice == FPagina)
        return;
    FPagina = AIndice;
    ActualizarBarras();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit PaginaCambiada();
}

void TVistaPdf::SetScaleMode(TModoEscala AModo) {
    FModo = AModo;
    ActualizarBarras();
    viewport()->update();
}

void TVistaPdf::SetZoomPercentage(int APorcentaje) {
    FZoom = std::clamp(APorcentaje, 10, 1000);
    ActualizarBarras();
    viewport()->update();
}

void TVistaPdf::SetColorFondo(const QColor& AColor) {
    FColorFondo = AColor;
    viewport()->update();
}

void TVistaPdf::SetColorBorde(const QColor& AColor) {
    FColorBorde = AColor;
    viewport()->update();
}

// The viewport's size computed from the widget's own geometry, so it is right
// even before the viewport has received its pending resize (as in a show event).
QSize TVistaPdf::TamanoVisible() const {
    // Width always loses the vertical bar, which is always on; height loses the horizontal bar
    // only in zoom mode with a page wider than the view: at 100% and 96 dpi an A4 page of 595
    // points is 793 pixels, plus 16 of margin, so a view narrower than 809 has the bar.
    const QRect area = contentsRect();
    const int ancho = area.width() - verticalScrollBar()->sizeHint().width();
    int alto = area.height();
    if (FModo == TModoEscala::smZoom && PageCount() > 0) {
        const double anchoPagina = FDocumento.pagePointSize(FPagina).width() * Escala();
        if (std::lround(anchoPagina) + 2 * Margen > ancho)
            alto -= horizontalScrollBar()->sizeHint().height();
    }
    return {std::max(ancho, 1), std::max(alto, 1)};
}

double TVistaPdf::Escala() const {
    if (PageCount() == 0)
        return 1.0;
    const QSizeF puntos = FDocumento.pagePointSize(FPagina);
    // Zoom mode ignores the view: 150% at 96 dpi gives 1.5 × 96 / 72 = 2 pixels per point. The fit
    // modes divide the room left after the vertical bar and both margins by the page size in
    // points; whole-page takes the smaller ratio so both sides fit.
    if (FModo == TModoEscala::smZoom || puntos.isEmpty())
        return FZoom / 100.0 * logicalDpiX() / 72.0;
    const QRect area = contentsRect();
    const double ancho = area.width() - verticalScrollBar()->sizeHint().width() - 2 * Margen;
    const double porAncho = std::max(ancho, 1.0) / puntos.width();
    if (FModo == TModoEscala::smFitWidth)
        return porAncho;
    const double porAlto = std::max(area.height() - 2.0 * Margen, 1.0) / puntos.height();
    return std::min(porAncho, porAlto);
}

QSizeF TVistaPdf::TamanoPaginaPx() const {
    if (PageCount() == 0)
        return {};
    const QSizeF puntos = FDocumento.pagePointSize(FPagina);
    const double e = Escala();
    return {std::round(puntos.width() * e), std::round(puntos.height() * e)};
}

QPointF TVistaPdf::OrigenPagina() const {
    const double ancho = TamanoVisible().width();
    const double anchoPagina = TamanoPaginaPx().width();
    // Centred across, never nearer than the margin to the left edge: a view 1000 pixels wide and a
    // page 793 wide give floor(207 / 2) = 103; the top is always the margin.
    return {std::max<double>(Margen, std::floor((ancho - anchoPagina) / 2)), Margen};
}

void TVistaPdf::ActualizarBarras() {
    const QSize visible = TamanoVisible();
    const QSizeF pagina = TamanoPaginaPx();
    const int ancho = static_cast<int>(pagina.width()) + 2 * Margen;
    const int alto = static_cast<int>(pagina.height()) + 2 * Margen;
    // Ranges are content minus what is visible, so a page that fits leaves a bar of 0..0, and a
    // page step is one screen.
    horizontalScrollBar()->setRange(0, std::max(0, ancho - visible.width()));
    horizontalScrollBar()->setPageStep(visible.width());
    verticalScrollBar()->setRange(0, std::max(0, alto - visible.height()));
    verticalScrollBar()->setPageStep(visible.height());
}

// Page points to view pixels: scaled, shifted by the page origin and by the current scroll;
// VistaAPagina undoes exactly this.
QRectF TVistaPdf::PaginaAVista(const QRectF& ARectangulo) const {
    const double e = Escala();
    const QPointF origen = OrigenPagina();
    return {origen.x() + ARectangulo.x() * e - horizontalScrollBar()->value(),
            origen.y() + ARectangulo.y() * e - verticalScrollBar()->value(),
            ARectangulo.width() * e, ARectangulo.height() * e};
}

QPointF TVistaPdf::VistaAPagina(const QPointF& APunto) const {
    const double e = Escala();
    const QPointF origen = OrigenPagina();
    return {(APunto.x() + horizontalScrollBar()->value() - origen.x()) / e,
            (APunto.y() + verticalScrollBar()->value() - origen.y()) / e};
}

void TVistaPdf::DesplazarContenido(int ADx, int ADy) {
    ActualizarBarras();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + ADx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + ADy);
}

int TVistaPdf::BuscarEnPagina(int APagina, const QString& ATexto) const {
    // Returns the character index of the first case-sensitive occurrence in the page's text, or -1
    // for a bad page, empty text or no match.
    if (APagina < 0 || APagina >= PageCount() || ATexto.isEmpty())
        return -1;
    // getAllText is not const in QtPdf although it only reads.
    auto& documento = const_cast<QPdfDocument&>(FDocumento);
    return static_cast<int>(
        documento.getAllText(APagina).text().indexOf(ATexto, 0, Qt::CaseSensitive));
}

QRectF TVistaPdf::CajaCaracter(int APagina, int AIndice) const {
    if (APagina < 0 || APagina >= PageCount() || AIndice < 0)
        return {};
    auto& documento = const_cast<QPdfDocument&>(FDocumento);
    return documento.getSelectionAtIndex(APagina, AIndice, 1).boundingRectangle();
}

void TVistaPdf::paintEvent(QPaintEvent*) {
    QPainter pintor(viewport());
    pintor.fillRect(viewport()->rect(), FColorFondo);
    if (PageCount() == 0)
        return;
    const QRectF pagina = PaginaAVista(QRectF(QPointF(0, 0), FDocumento.pagePointSize(FPagina)));
    const qreal ratio = devicePixelRatioF();
    const QSize pixeles(std::lround(pagina.width() * ratio), std::lround(pagina.height() * ratio));
    // Re-renders only when the page or its device pixel size changes, so scrolling repaints from
    // the cached image; on a 2× screen a page 793 pixels wide renders 1586.
    if (FPaginaImagen != FPagina || FImagen.size() != pixeles) {
        FImagen = FDocumento.render(FPagina, pixeles);
        FImagen.setDevicePixelRatio(ratio);
        FPaginaImagen = FPagina;
    }
    pintor.fillRect(pagina, Qt::white);
    pintor.drawImage(pagina.topLeft(), FImagen);
    // Multiplied, so the text stays dark on the coloured box.
    pintor.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (const QRectF& caja : FResaltados)
        pintor.fillRect(PaginaAVista(caja), QColor(255, 230, 0));
    for (const QRectF& caja : FResaltadoActual)
        pintor.fillRect(PaginaAVista(caja), QColor(255, 140, 0));
    pintor.setCompositionMode(QPainter::CompositionMode_SourceOver);
    pintor.setPen(FColorBorde);
    pintor.drawRect(pagina.adjusted(-1, -1, 0, 0));
}

void TVistaPdf::resizeEvent(QResizeEvent* AEvento) {
    QAbstractScrollArea::resizeEvent(AEvento);
    ActualizarBarras();
}

void TVistaPdf::scrollContentsBy(int, int) {
    // Painting reads the scroll values itself, so a scroll just repaints instead of moving pixels.
    viewport()->update();
}

void TVistaPdf::wheelEvent(QWheelEvent* AEvento) {
    // In eighths of a degree, 120 a notch; fine wheels and touchpads send less at a time.
    const int delta = AEvento->angleDelta().y();
    // With a modifier such as Ctrl, or with no page, the wheel goes to the base class.
    if (delta == 0 || PageCount() == 0 || AEvento->modifiers() != Qt::NoModifier) {
        QAbstractScrollArea::wheelEvent(AEvento);
        return;
    }
    AEvento->accept();
    // A notch of 120 gives 120 × 3 × 20 / 120 = 60 pixels; a touchpad delta of 1 rounds to 0 and
    // is sent as one pixel so small motions still move. A positive delta scrolls up, hence the
    // minus.
    const int pixeles = delta * LineasPorMuesca * PasoLinea / 120;
    Desplazar(-(pixeles != 0 ? pixeles : (delta > 0 ? 1 : -1)));
}

// Scrolls within the page until an edge; a push past the bottom turns to the next page at its top,
// one past the top turns to the previous page at its bottom. The edge push moves nothing further,
// so one notch never both scrolls and turns.
void TVistaPdf::Desplazar(int APixeles) {
    ActualizarBarras();
    QScrollBar* barra = verticalScrollBar();
    if (APixeles > 0 && barra->value() >= barra->maximum()) {
        if (FPagina + 1 < PageCount())
            SetPageIndex(FPagina + 1);
        return;
    }
    if (APixeles < 0 && barra->value() <= barra->minimum()) {
        if (FPagina > 0) {
            SetPageIndex(FPagina - 1);
            // SetPageIndex has already refitted the bars to the new page, so maximum here is its
            // bottom.
            barra->setValue(barra->maximum());
        }
        return;
    }
    barra->setValue(barra->value() + APixeles);
}

void TVistaPdf::keyPressEvent(QKeyEvent* AEvento) {
    const Qt::KeyboardModifiers modificadores = AEvento->modifiers() & ~Qt::KeypadModifier;
    // Keypad is ignored; anything beyond Shift and Ctrl, such as Alt, goes to the base class.
    if (PageCount() == 0 || (modificadores & ~(Qt::ShiftModifier | Qt::ControlModifier))) {
        QAbstractScrollArea::keyPressEvent(AEvento);
        return;
    }
    // A screen less two lines, so the reader keeps a little of what was shown.
    const int pantalla = std::max(PasoLinea, TamanoVisible().height() - 2 * PasoLinea);
    QScrollBar* horizontal = horizontalScrollBar();
    switch (AEvento->key()) {
    case Qt::Key_Down:
        Desplazar(PasoLinea);
        break;
    case Qt::Key_Up:
        Desplazar(-PasoLinea);
        break;
    case Qt::Key_PageDown:
        Desplazar(pantalla);
        break;
    case Qt::Key_PageUp:
        Desplazar(-pantalla);
        break;
    case Qt::Key_Space:
        Desplazar(modificadores & Qt::ShiftModifier ? -pantalla : pantalla);
        break;
    case Qt::Key_Home:
        SetPageIndex(0);
        // Set explicitly because SetPageIndex leaves the scroll alone when page 0 is already
        // shown.
        verticalScrollBar()->setValue(0);
        break;
    case Qt::Key_End:
        SetPageIndex(PageCount() - 1);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Sideways within a page wider than the view; otherwise a page turn.
        const int sentido = AEvento->key() == Qt::Key_Left ? -1 : 1;
        if (horizontal->maximum() > 0)
            horizontal->setValue(horizontal->value() + sentido * PasoLinea);
        else
            SetPageIndex(FPagina + sentido);
        break;
    }
    default:
        QAbstractScrollArea::keyPressEvent(AEvento);
        return;
    }
    AEvento->accept();
}

void TVistaPdf::LeerEnlaces(const QString& AArchivo) {
    auto* lectura = new QFutureWatcher<TEnlacesPorPagina>(this);
    FLectura = lectura;
    connect(lectura, &QFutureWatcherBase::finished, this, [this, lectura] {
        // Without a result the links stay empty but are still marked as read, so EnlacesListos
        // fires either way.
        if (QFuture<TEnlacesPorPagina> futuro = lectura->future(); futuro.resultCount() > 0)
            FEnlaces = futuro.takeResult();
        FEnlacesLeidos = true;
        FLectura = nullptr;
        lectura->deleteLater();
        emit EnlacesListos();
    });
    // The worker holds nothing of the view: destroying the view while it reads
    // only leaves its result unclaimed.
    lectura->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), LeerEnlacesPdf,
                                         std::filesystem::path(AArchivo.toStdString())));
}

void TVistaPdf::OlvidarEnlaces() {
    // Deleting the watcher also drops its pending notice of a reading that ended.
    delete FLectura;
    FLectura = nullptr;
    FEnlaces.clear();
    FEnlacesLeidos = false;
}

std::optional<TEnlaceInterno> TVistaPdf::EnlaceEn(const QPointF& APuntoVista) const {
    // FEnlaces holds one list per page, in page points; a page beyond it, or any page before the
    // links are read, has none.
    if (PageCount() == 0 || FPagina < 0 || FPagina >= static_cast<int>(FEnlaces.size()))
        return std::nullopt;
    const QPointF punto = VistaAPagina(APuntoVista);
    for (const auto& enlace : FEnlaces[static_cast<std::size_t>(FPagina)])
        if (enlace.Area.contains(punto))
            return enlace;
    return std::nullopt;
}

void TVistaPdf::mousePressEvent(QMouseEvent* AEvento) {
    if (AEvento->button() == Qt::LeftButton) {
        FPulsacion = AEvento->position().toPoint();
        FPulsado = true;
    }
    QAbstractScrollArea::mousePressEvent(AEvento);
}

void TVistaPdf::mouseReleaseEvent(QMouseEvent* AEvento) {
    // A release within 4 pixels of the press, across plus down, counts as a click; a drag does not
    // follow a link.
    const bool clic = FPulsado && AEvento->button() == Qt::LeftButton &&
                      (AEvento->position().toPoint() - FPulsacion).manhattanLength() <= 4;
    FPulsado = false;
    if (clic) {
        if (const auto enlace = EnlaceEn(AEvento->position())) {
            SeguirEnlace(*enlace);
            return;
        }
    }
    QAbstractScrollArea::mouseReleaseEvent(AEvento);
}

void TVistaPdf::mouseMoveEvent(QMouseEvent* AEvento) {
    viewport()->setCursor(EnlaceEn(AEvento->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(AEvento);
}

void TVistaPdf::SeguirEnlace(const TEnlaceInterno& AEnlace) {
    // A link with no stated height lands on the top of its page.
    IrA({AEnlace.PaginaDestino, std::max(0.0, AEnlace.Arriba.value_or(0.0))});
}

TPosicionPdf TVistaPdf::Posicion() const {
    // Stored in page points, not pixels, so returning after a zoom change lands on the same text;
    // scrolled to 0 at scale 2 this is (0 - 8) / 2 = -4, which Situar maps back to 0.
    return {FPagina, (verticalScrollBar()->value() - OrigenPagina().y()) / Escala()};
}

void TVistaPdf::Situar(const TPosicionPdf& APosicion) {
    SetPageIndex(APosicion.Pagina);
    // Bars are refitted before the value is set, since SetPageIndex skips that when the page does
    // not change and the range could still be the old one.
    ActualizarBarras();
    verticalScrollBar()->setValue(
        static_cast<int>(std::lround(OrigenPagina().y() + APosicion.Arriba * Escala())));
    viewport()->update();
}

void TVistaPdf::IrA(const TPosicionPdf& ADestino) {
    if (PageCount() == 0)
        return;
    // Each jump stores the place left and clears the forward list.
    FAtras.push_back(Posicion());
    if (FAtras.size() > MaximoHistorial)
        FAtras.erase(FAtras.begin());
    FAdelante.clear();
    Situar(ADestino);
    emit HistorialCambiado();
}

void TVistaPdf::Volver() {
    if (FAtras.empty())
        return;
    // The place left goes on the forward list so Avanzar can undo this step; Avanzar mirrors it.
    FAdelante.push_back(Posicion());
    const TPosicionPdf destino = FAtras.back();
    FAtras.pop_back();
    Situar(destino);
    emit HistorialCambiado();
}

void TVistaPdf::Avanzar() {
    if (FAdelante.empty())
        return;
    FAtras.push_back(Posicion());
    const TPosicionPdf destino = FAdelante.back();
    FAdelante.pop_back();
    Situar(destino);
    emit HistorialCambiado();
}

void TVistaPdf::OlvidarHistorial() {
    const bool habia = !FAtras.empty() || !FAdelante.empty();
    FAtras.clear();
    FAdelante.clear();
    if (habia)
        emit HistorialCambiado();
}

void TVistaPdf::MostrarEnVista(const QRectF& ARectangulo) {
    ActualizarBarras();
    const QRectF caja = PaginaAVista(ARectangulo);
    const QSize visible = TamanoVisible();
    // Only a box partly outside the view moves it, placing its top a third of the way down:
    // visible height 600 and box top at 900 scroll by 900 - 200 = 700.
    if (caja.top() < 0 || caja.bottom() > visible.height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                      static_cast<int>(std::lround(caja.top())) -
                                      visible.height() / 3);
    if (caja.left() < 0 || caja.right() > visible.width())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                        static_cast<int>(std::lround(caja.left())) -
                                        visible.width() / 3);
    viewport()->update();
}

void TVistaPdf::SetResaltados(QList<QRectF> ATodos, QList<QRectF> AActual) {
    FResaltados = std::move(ATodos);
    FResaltadoActual = std::move(AActual);
    viewport()->update();
}

} // namespace almacora::visorpdf
