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

std::string MensajeCarga(QPdfDocument::Error AError, const QString& ANombre) {
    const std::string Nombre = ANombre.toStdString();
    switch (AError) {
    case QPdfDocument::Error::FileNotFound:
        return fmt::format("No se encontró el archivo {}.", Nombre);
    case QPdfDocument::Error::InvalidFileFormat:
        return fmt::format("El archivo {} no es un PDF válido.", Nombre);
    case QPdfDocument::Error::IncorrectPassword:
        return fmt::format("El PDF {} está protegido con contraseña.", Nombre);
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return fmt::format("El PDF {} usa un cifrado no admitido.", Nombre);
    default:
        return fmt::format("No se pudo leer el PDF {}.", Nombre);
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

void TVistaPdf::CargarArchivo(const QString& AArchivo) {
    const QFileInfo Info(AArchivo);
    if (!Info.isFile())
        throw EArchivoNoEncontrado(
            fmt::format("No se encontró el archivo {}.", Info.fileName().toStdString()));
    OlvidarEnlaces();
    OlvidarHistorial();
    FResaltados.clear();
    FResaltadoActual.clear();
    const auto Error = FDocumento.load(AArchivo);
    if (Error != QPdfDocument::Error::None) {
        FDocumento.close();
        throw EEntradaSalida(MensajeCarga(Error, Info.fileName()));
    }
    // Reading the links parses the whole file: a long document shows its first
    // page without waiting for them.
    LeerEnlaces(AArchivo);
    FPagina = 0;
    FImagen = QImage();
    FPaginaImagen = -1;
    ActualizarBarras();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

int TVistaPdf::PageCount() const {
    return FDocumento.status() == QPdfDocument::Status::Ready ? FDocumento.pageCount() : 0;
}

void TVistaPdf::SetPageIndex(int AIndice) {
    if (PageCount() == 0)
        return;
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
    const QRect Area = contentsRect();
    const int Ancho = Area.width() - verticalScrollBar()->sizeHint().width();
    int Alto = Area.height();
    if (FModo == TModoEscala::smZoom && PageCount() > 0) {
        const double AnchoPagina = FDocumento.pagePointSize(FPagina).width() * Escala();
        if (std::lround(AnchoPagina) + 2 * Margen > Ancho)
            Alto -= horizontalScrollBar()->sizeHint().height();
    }
    return {std::max(Ancho, 1), std::max(Alto, 1)};
}

double TVistaPdf::Escala() const {
    if (PageCount() == 0)
        return 1.0;
    const QSizeF Puntos = FDocumento.pagePointSize(FPagina);
    if (FModo == TModoEscala::smZoom || Puntos.isEmpty())
        return FZoom / 100.0 * logicalDpiX() / 72.0;
    const QRect Area = contentsRect();
    const double Ancho = Area.width() - verticalScrollBar()->sizeHint().width() - 2 * Margen;
    const double PorAncho = std::max(Ancho, 1.0) / Puntos.width();
    if (FModo == TModoEscala::smFitWidth)
        return PorAncho;
    const double PorAlto = std::max(Area.height() - 2.0 * Margen, 1.0) / Puntos.height();
    return std::min(PorAncho, PorAlto);
}

QSizeF TVistaPdf::TamanoPaginaPx() const {
    if (PageCount() == 0)
        return {};
    const QSizeF Puntos = FDocumento.pagePointSize(FPagina);
    const double E = Escala();
    return {std::round(Puntos.width() * E), std::round(Puntos.height() * E)};
}

QPointF TVistaPdf::OrigenPagina() const {
    const double Ancho = TamanoVisible().width();
    const double AnchoPagina = TamanoPaginaPx().width();
    return {std::max<double>(Margen, std::floor((Ancho - AnchoPagina) / 2)), Margen};
}

void TVistaPdf::ActualizarBarras() {
    const QSize Visible = TamanoVisible();
    const QSizeF Pagina = TamanoPaginaPx();
    const int Ancho = static_cast<int>(Pagina.width()) + 2 * Margen;
    const int Alto = static_cast<int>(Pagina.height()) + 2 * Margen;
    horizontalScrollBar()->setRange(0, std::max(0, Ancho - Visible.width()));
    horizontalScrollBar()->setPageStep(Visible.width());
    verticalScrollBar()->setRange(0, std::max(0, Alto - Visible.height()));
    verticalScrollBar()->setPageStep(Visible.height());
}

QRectF TVistaPdf::PaginaAVista(const QRectF& ARectangulo) const {
    const double E = Escala();
    const QPointF Origen = OrigenPagina();
    return {Origen.x() + ARectangulo.x() * E - horizontalScrollBar()->value(),
            Origen.y() + ARectangulo.y() * E - verticalScrollBar()->value(),
            ARectangulo.width() * E, ARectangulo.height() * E};
}

QPointF TVistaPdf::VistaAPagina(const QPointF& APunto) const {
    const double E = Escala();
    const QPointF Origen = OrigenPagina();
    return {(APunto.x() + horizontalScrollBar()->value() - Origen.x()) / E,
            (APunto.y() + verticalScrollBar()->value() - Origen.y()) / E};
}

void TVistaPdf::DesplazarContenido(int ADx, int ADy) {
    ActualizarBarras();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + ADx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + ADy);
}

int TVistaPdf::BuscarEnPagina(int APagina, const QString& ATexto) const {
    if (APagina < 0 || APagina >= PageCount() || ATexto.isEmpty())
        return -1;
    // getAllText is not const in QtPdf although it only reads.
    auto& Documento = const_cast<QPdfDocument&>(FDocumento);
    return static_cast<int>(
        Documento.getAllText(APagina).text().indexOf(ATexto, 0, Qt::CaseSensitive));
}

QRectF TVistaPdf::CajaCaracter(int APagina, int AIndice) const {
    if (APagina < 0 || APagina >= PageCount() || AIndice < 0)
        return {};
    auto& Documento = const_cast<QPdfDocument&>(FDocumento);
    return Documento.getSelectionAtIndex(APagina, AIndice, 1).boundingRectangle();
}

void TVistaPdf::paintEvent(QPaintEvent*) {
    QPainter Pintor(viewport());
    Pintor.fillRect(viewport()->rect(), FColorFondo);
    if (PageCount() == 0)
        return;
    const QRectF Pagina = PaginaAVista(QRectF(QPointF(0, 0), FDocumento.pagePointSize(FPagina)));
    const qreal Ratio = devicePixelRatioF();
    const QSize Pixeles(std::lround(Pagina.width() * Ratio), std::lround(Pagina.height() * Ratio));
    if (FPaginaImagen != FPagina || FImagen.size() != Pixeles) {
        FImagen = FDocumento.render(FPagina, Pixeles);
        FImagen.setDevicePixelRatio(Ratio);
        FPaginaImagen = FPagina;
    }
    Pintor.fillRect(Pagina, Qt::white);
    Pintor.drawImage(Pagina.topLeft(), FImagen);
    // Multiplied, so the text stays dark on the coloured box.
    Pintor.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (const QRectF& Caja : FResaltados)
        Pintor.fillRect(PaginaAVista(Caja), QColor(255, 230, 0));
    for (const QRectF& Caja : FResaltadoActual)
        Pintor.fillRect(PaginaAVista(Caja), QColor(255, 140, 0));
    Pintor.setCompositionMode(QPainter::CompositionMode_SourceOver);
    Pintor.setPen(FColorBorde);
    Pintor.drawRect(Pagina.adjusted(-1, -1, 0, 0));
}

void TVistaPdf::resizeEvent(QResizeEvent* AEvento) {
    QAbstractScrollArea::resizeEvent(AEvento);
    ActualizarBarras();
}

void TVistaPdf::scrollContentsBy(int, int) {
    viewport()->update();
}

void TVistaPdf::wheelEvent(QWheelEvent* AEvento) {
    // In eighths of a degree, 120 a notch; fine wheels and touchpads send less at a time.
    const int Delta = AEvento->angleDelta().y();
    if (Delta == 0 || PageCount() == 0 || AEvento->modifiers() != Qt::NoModifier) {
        QAbstractScrollArea::wheelEvent(AEvento);
        return;
    }
    AEvento->accept();
    const int Pixeles = Delta * LineasPorMuesca * PasoLinea / 120;
    Desplazar(-(Pixeles != 0 ? Pixeles : (Delta > 0 ? 1 : -1)));
}

void TVistaPdf::Desplazar(int APixeles) {
    ActualizarBarras();
    QScrollBar* Barra = verticalScrollBar();
    if (APixeles > 0 && Barra->value() >= Barra->maximum()) {
        if (FPagina + 1 < PageCount())
            SetPageIndex(FPagina + 1);
        return;
    }
    if (APixeles < 0 && Barra->value() <= Barra->minimum()) {
        if (FPagina > 0) {
            SetPageIndex(FPagina - 1);
            Barra->setValue(Barra->maximum());
        }
        return;
    }
    Barra->setValue(Barra->value() + APixeles);
}

void TVistaPdf::keyPressEvent(QKeyEvent* AEvento) {
    const Qt::KeyboardModifiers Modificadores = AEvento->modifiers() & ~Qt::KeypadModifier;
    if (PageCount() == 0 || (Modificadores & ~(Qt::ShiftModifier | Qt::ControlModifier))) {
        QAbstractScrollArea::keyPressEvent(AEvento);
        return;
    }
    // A screen less two lines, so the reader keeps a little of what was shown.
    const int Pantalla = std::max(PasoLinea, TamanoVisible().height() - 2 * PasoLinea);
    QScrollBar* Horizontal = horizontalScrollBar();
    switch (AEvento->key()) {
    case Qt::Key_Down:
        Desplazar(PasoLinea);
        break;
    case Qt::Key_Up:
        Desplazar(-PasoLinea);
        break;
    case Qt::Key_PageDown:
        Desplazar(Pantalla);
        break;
    case Qt::Key_PageUp:
        Desplazar(-Pantalla);
        break;
    case Qt::Key_Space:
        Desplazar(Modificadores & Qt::ShiftModifier ? -Pantalla : Pantalla);
        break;
    case Qt::Key_Home:
        SetPageIndex(0);
        verticalScrollBar()->setValue(0);
        break;
    case Qt::Key_End:
        SetPageIndex(PageCount() - 1);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Sideways within a page wider than the view; otherwise a page turn.
        const int Sentido = AEvento->key() == Qt::Key_Left ? -1 : 1;
        if (Horizontal->maximum() > 0)
            Horizontal->setValue(Horizontal->value() + Sentido * PasoLinea);
        else
            SetPageIndex(FPagina + Sentido);
        break;
    }
    default:
        QAbstractScrollArea::keyPressEvent(AEvento);
        return;
    }
    AEvento->accept();
}

void TVistaPdf::LeerEnlaces(const QString& AArchivo) {
    auto* Lectura = new QFutureWatcher<TEnlacesPorPagina>(this);
    FLectura = Lectura;
    connect(Lectura, &QFutureWatcherBase::finished, this, [this, Lectura] {
        if (QFuture<TEnlacesPorPagina> Futuro = Lectura->future(); Futuro.resultCount() > 0)
            FEnlaces = Futuro.takeResult();
        FEnlacesLeidos = true;
        FLectura = nullptr;
        Lectura->deleteLater();
        emit EnlacesListos();
    });
    // The worker holds nothing of the view: destroying the view while it reads
    // only leaves its result unclaimed.
    Lectura->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), LeerEnlacesPdf,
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
    if (PageCount() == 0 || FPagina < 0 || FPagina >= static_cast<int>(FEnlaces.size()))
        return std::nullopt;
    const QPointF Punto = VistaAPagina(APuntoVista);
    for (const auto& Enlace : FEnlaces[static_cast<std::size_t>(FPagina)])
        if (Enlace.Area.contains(Punto))
            return Enlace;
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
    const bool Clic = FPulsado && AEvento->button() == Qt::LeftButton &&
                      (AEvento->position().toPoint() - FPulsacion).manhattanLength() <= 4;
    FPulsado = false;
    if (Clic) {
        if (const auto Enlace = EnlaceEn(AEvento->position())) {
            SeguirEnlace(*Enlace);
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
    IrA({AEnlace.PaginaDestino, std::max(0.0, AEnlace.Arriba.value_or(0.0))});
}

TPosicionPdf TVistaPdf::Posicion() const {
    return {FPagina, (verticalScrollBar()->value() - OrigenPagina().y()) / Escala()};
}

void TVistaPdf::Situar(const TPosicionPdf& APosicion) {
    SetPageIndex(APosicion.Pagina);
    ActualizarBarras();
    verticalScrollBar()->setValue(
        static_cast<int>(std::lround(OrigenPagina().y() + APosicion.Arriba * Escala())));
    viewport()->update();
}

void TVistaPdf::IrA(const TPosicionPdf& ADestino) {
    if (PageCount() == 0)
        return;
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
    FAdelante.push_back(Posicion());
    const TPosicionPdf Destino = FAtras.back();
    FAtras.pop_back();
    Situar(Destino);
    emit HistorialCambiado();
}

void TVistaPdf::Avanzar() {
    if (FAdelante.empty())
        return;
    FAtras.push_back(Posicion());
    const TPosicionPdf Destino = FAdelante.back();
    FAdelante.pop_back();
    Situar(Destino);
    emit HistorialCambiado();
}

void TVistaPdf::OlvidarHistorial() {
    const bool Habia = !FAtras.empty() || !FAdelante.empty();
    FAtras.clear();
    FAdelante.clear();
    if (Habia)
        emit HistorialCambiado();
}

void TVistaPdf::MostrarEnVista(const QRectF& ARectangulo) {
    ActualizarBarras();
    const QRectF Caja = PaginaAVista(ARectangulo);
    const QSize Visible = TamanoVisible();
    if (Caja.top() < 0 || Caja.bottom() > Visible.height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                      static_cast<int>(std::lround(Caja.top())) -
                                      Visible.height() / 3);
    if (Caja.left() < 0 || Caja.right() > Visible.width())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                        static_cast<int>(std::lround(Caja.left())) -
                                        Visible.width() / 3);
    viewport()->update();
}

void TVistaPdf::SetResaltados(QList<QRectF> ATodos, QList<QRectF> AActual) {
    FResaltados = std::move(ATodos);
    FResaltadoActual = std::move(AActual);
    viewport()->update();
}

} // namespace almacora::visorpdf
