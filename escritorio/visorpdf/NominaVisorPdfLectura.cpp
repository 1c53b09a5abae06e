// The PDF viewer's reading aids: the second toolbar (back, forward, outline,
// find, print), the outline panel, the shortcuts, and the find's stepping
// through matches while the finder still runs.
#include "escritorio/dialogos/BotonesQt.h"
#include "escritorio/visorpdf/BuscadorPdf.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"
#include "escritorio/visorpdf/VistaPdf.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPdfBookmarkModel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace almacora::visorpdf {

namespace {

constexpr int AltoBarraLectura = 40;
constexpr int AnchoEsquema = 240;
constexpr int DemoraBusquedaMs = 250; // typing pauses this long before a search starts

// Arrow buttons show no text, so the accessible name is what screen readers announce.
QToolButton* NuevaFlecha(QWidget* APadre, const char* ANombre, Qt::ArrowType AFlecha,
                         const QString& ANombreAccesible, const QString& AAyuda) {
    auto* boton = new QToolButton(APadre);
    boton->setObjectName(ANombre);
    boton->setArrowType(AFlecha);
    boton->setAccessibleName(ANombreAccesible);
    boton->setToolTip(AAyuda);
    boton->setFocusPolicy(Qt::StrongFocus);
    return boton;
}

} // namespace

// Builds the second toolbar together with the finder and the typing timer, so every find method
// depends on it having run; FPdf must already exist for its connections.
QWidget* TfrmNominaVisorPdf::CrearBarraLectura() {
    auto* barra = new QWidget(this);
    barra->setObjectName("BarraLecturaPdf");
    barra->setFixedHeight(AltoBarraLectura);
    auto* fila = new QHBoxLayout(barra);
    fila->setContentsMargins(12, 2, 12, 6);
    fila->setSpacing(8);

    FAtras =
        escritorio::NuevoBoton(barra, "Atras", "A&trás", "Volver adonde estabas (Alt+Izquierda)");
    connect(FAtras, &QPushButton::clicked, FPdf, &TVistaPdf::Volver);
    FAdelante = escritorio::NuevoBoton(barra, "Adelante", "Adela&nte",
                                       "Ir adonde volviste atrás (Alt+Derecha)");
    connect(FAdelante, &QPushButton::clicked, FPdf, &TVistaPdf::Avanzar);
    // Back and forward are re-enabled from the view each time its history changes.
    connect(FPdf, &TVistaPdf::HistorialCambiado, this, &TfrmNominaVisorPdf::ActualizarHistorial);

    FVerEsquema = escritorio::NuevoBoton(barra, "VerEsquema", "&Esquema",
                                         "Mostrar u ocultar el esquema del documento");
    FVerEsquema->setCheckable(true);

    auto* etiqueta = new QLabel("&Buscar", barra);
    FBuscar = new QLineEdit(barra);
    FBuscar->setObjectName("BuscarEnPdf");
    FBuscar->setPlaceholderText("Texto a buscar (Ctrl+F)");
    FBuscar->setClearButtonEnabled(true);
    // Lets the dialog's eventFilter see this field's keys before the field does.
    FBuscar->installEventFilter(this);
    etiqueta->setBuddy(FBuscar);
    FBuscarAnterior = NuevaFlecha(barra, "CoincidenciaAnterior", Qt::UpArrow,
                                  "Coincidencia anterior", "Coincidencia anterior (Mayús+F3)");
    connect(FBuscarAnterior, &QToolButton::clicked, this, [this] { SiguienteCoincidencia(-1); });
    FBuscarSiguiente = NuevaFlecha(barra, "CoincidenciaSiguiente", Qt::DownArrow,
                                   "Coincidencia siguiente", "Coincidencia siguiente (F3)");
    connect(FBuscarSiguiente, &QToolButton::clicked, this, [this] { SiguienteCoincidencia(1); });
    FResultado = new QLabel(barra);
    FResultado->setObjectName("ResultadoBusqueda");
    FResultado->setMinimumWidth(110);

    auto* botonImprimir =
        escritorio::NuevoBoton(barra, "ImprimirPdf", "Imp&rimir…", "Imprimir (Ctrl+P)");
    connect(botonImprimir, &QPushButton::clicked, this, &TfrmNominaVisorPdf::Imprimir);

    for (QWidget* control : {static_cast<QWidget*>(FAtras), static_cast<QWidget*>(FAdelante),
                             static_cast<QWidget*>(FVerEsquema)})
        fila->addWidget(control);
    fila->addSpacing(12);
    fila->addWidget(etiqueta);
    fila->addWidget(FBuscar, 1);
    fila->addWidget(FBuscarAnterior);
    fila->addWidget(FBuscarSiguiente);
    fila->addWidget(FResultado);
    fila->addWidget(botonImprimir);

    FBuscador = new TBuscadorPdf(this);
    connect(FBuscador, &TBuscadorPdf::Halladas, this, &TfrmNominaVisorPdf::AlHallar);
    connect(FBuscador, &TBuscadorPdf::Terminada, this, &TfrmNominaVisorPdf::AlTerminarBusqueda);
    FDemoraBusqueda = new QTimer(this);
    FDemoraBusqueda->setSingleShot(true);
    FDemoraBusqueda->setInterval(DemoraBusquedaMs);
    connect(FDemoraBusqueda, &QTimer::timeout, this, &TfrmNominaVisorPdf::BuscarAhora);
    // Each keystroke restarts the single-shot timer: typing six letters quickly starts one search,
    // 250 ms after the last.
    connect(FBuscar, &QLineEdit::textChanged, FDemoraBusqueda, qOverload<>(&QTimer::start));
    // Highlights are per page, so they are rebuilt whenever the view turns the page.
    connect(FPdf, &TVistaPdf::PaginaCambiada, this, &TfrmNominaVisorPdf::ActualizarResaltados);

    ActualizarHistorial();
    return barra;
}

// Moves FPdf into a splitter beside the outline tree; it uses FVerEsquema, so CrearBarraLectura
// must run first.
QWidget* TfrmNominaVisorPdf::CrearPanelDocumento() {
    auto* divisor = new QSplitter(Qt::Horizontal, this);
    divisor->setObjectName("PanelDocumento");
    divisor->setChildrenCollapsible(false);

    FEsquema = new QTreeView(divisor);
    FEsquema->setObjectName("EsquemaPdf");
    FEsquema->setAccessibleName("Esquema del documento");
    FEsquema->setHeaderHidden(true);
    FEsquema->setUniformRowHeights(true);
    FModeloEsquema = new QPdfBookmarkModel(this);
    FModeloEsquema->setDocument(FPdf->Documento());
    FEsquema->setModel(FModeloEsquema);
    // Activated is Enter or a double click; a single click jumps as well.
    connect(FEsquema, &QTreeView::activated, this, &TfrmNominaVisorPdf::IrAEntradaEsquema);
    connect(FEsquema, &QTreeView::clicked, this, &TfrmNominaVisorPdf::IrAEntradaEsquema);
    connect(FVerEsquema, &QPushButton::toggled, FEsquema, &QWidget::setVisible);

    divisor->addWidget(FEsquema);
    divisor->addWidget(FPdf);
    // The extra width of a growing window goes to the page; a dialog 1000 pixels wide starts at
    // 240 for the outline and 760 for the page.
    divisor->setStretchFactor(1, 1);
    divisor->setSizes({AnchoEsquema, width() - AnchoEsquema});
    ActualizarEsquema();
    return divisor;
}

void TfrmNominaVisorPdf::CrearAtajos() {
    // Each shortcut belongs to the dialog and, in QShortcut's default window context, fires
    // wherever focus is inside it.
    const auto atajo = [this](const char* ATeclas, auto AAccion) {
        connect(new QShortcut(QKeySequence(ATeclas), this), &QShortcut::activated, this, AAccion);
    };
    atajo("Alt+Left", [this] { FPdf->Volver(); });
    atajo("Alt+Right", [this] { FPdf->Avanzar(); });
    atajo("Ctrl+F", [this] { EnfocarBusqueda(); });
    atajo("F3", [this] { SiguienteCoincidencia(1); });
    atajo("Shift+F3", [this] { SiguienteCoincidencia(-1); });
    atajo("Ctrl+P", [this] { Imprimir(); });
}

void TfrmNominaVisorPdf::ActualizarHistorial() {
    FAtras->setEnabled(FPdf->PuedeVolver());
    FAdelante->setEnabled(FPdf->PuedeAvanzar());
}

// A document without an outline gets a disabled, unchecked button and no panel; one with an
// outline opens with the panel shown.
void TfrmNominaVisorPdf::ActualizarEsquema() {
    const bool tiene = FModeloEsquema->rowCount() > 0;
    FVerEsquema->setEnabled(tiene);
    FVerEsquema->setChecked(tiene);
    FEsquema->setVisible(tiene);
    FEsquema->expandToDepth(0); // the parts of the document, each with its first level
}

void TfrmNominaVisorPdf::IrAEntradaEsquema(const QModelIndex& AIndice) {
    if (!AIndice.isValid())
        return;
    const int pagina = AIndice.data(static_cast<int>(QPdfBookmarkModel::Role::Page)).toInt();
    const QPointF lugar =
        AIndice.data(static_cast<int>(QPdfBookmarkModel::Role::Location)).toPointF();
    // An entry whose page is outside the document is ignored, not clamped.
    if (pagina < 0 || pagina >= FPdf->PageCount())
        return;
    // Goes through IrA, so the place left is stored and Back returns to it; a negative height
    // means the top of the page.
    FPdf->IrA({pagina, std::max(0.0, lugar.y())});
}

void TfrmNominaVisorPdf::EnfocarBusqueda() {
    FBuscar->setFocus(Qt::ShortcutFocusReason);
    FBuscar->selectAll();
}

// Enter steps forward and Shift+Enter backward; true means the key was used, false leaves every
// other key to the field.
bool TfrmNominaVisorPdf::TeclaBusqueda(int ATecla, Qt::KeyboardModifiers AModificadores) {
    if (ATecla != Qt::Key_Return && ATecla != Qt::Key_Enter)
        return false;
    SiguienteCoincidencia(AModificadores & Qt::ShiftModifier ? -1 : 1);
    return true;
}

void TfrmNominaVisorPdf::BuscarAhora() {
    // Stopping the timer keeps a search started early by SiguienteCoincidencia from running again
    // when the timer fires.
    FDemoraBusqueda->stop();
    FActual = -1;
    // FActual -1 waits for the finder's reports; the page being read now decides which match is
    // shown first.
    FPaginaInicioBusqueda = FPdf->PageIndex();
    FBuscador->Buscar(FArchivo, FBuscar->text());
    ActualizarResaltados();
    ActualizarResultado();
}

void TfrmNominaVisorPdf::SiguienteCoincidencia(int APaso) {
    // Blank or only spaces: there is nothing to step through, so the field takes focus instead.
    if (FBuscar->text().trimmed().isEmpty()) {
        EnfocarBusqueda();
        return;
    }
    // A text typed and not yet searched is searched first; its first match shows
    // once found.
    if (FDemoraBusqueda->isActive() || FBuscar->text() != FBuscador->Texto()) {
        BuscarAhora();
        return;
    }
    const int total = static_cast<int>(FBuscador->Coincidencias().size());
    if (total == 0)
        return;
    // With no current match, forward starts at the first and backward at the last; otherwise the
    // step wraps, so with 5 matches, -1 from index 0 gives ((0 - 1) % 5 + 5) % 5 = 4.
    if (FActual < 0)
        FActual = APaso > 0 ? 0 : total - 1;
    else
        FActual = ((FActual + APaso) % total + total) % total;
    MostrarCoincidencia();
}

// ADesde is where the newly reported matches begin in the finder's list. While none is shown, the
// first new one on or after the starting page becomes current: started on page 10, matches on
// pages 2 and 5 are passed over and one on page 12 is shown.
void TfrmNominaVisorPdf::AlHallar(int ADesde) {
    const auto& coincidencias = FBuscador->Coincidencias();
    if (FActual < 0) {
        for (int i = ADesde; i < static_cast<int>(coincidencias.size()); ++i)
            if (coincidencias[i].Pagina >= FPaginaInicioBusqueda) {
                FActual = i;
                MostrarCoincidencia();
                return;
            }
    }
    ActualizarResaltados();
    ActualizarResultado();
}

void TfrmNominaVisorPdf::AlTerminarBusqueda() {
    // Nothing from the starting page on: the first match, from the top.
    if (FActual < 0 && !FBuscador->Coincidencias().empty()) {
        FActual = 0;
        MostrarCoincidencia();
        return;
    }
    // Otherwise only the count is redrawn, losing its ellipsis once Buscando reports false.
    ActualizarResultado();
}

void TfrmNominaVisorPdf::MostrarCoincidencia() {
    const TCoincidenciaPdf& coincidencia = FBuscador->Coincidencias()[FActual];
    // The page is set first so the highlights and the box are measured on it; the explicit refresh
    // still matters when the match is on the page already shown, since no page change is signalled
    // then.
    FPdf->SetPageIndex(coincidencia.Pagina);
    ActualizarResaltados();
    QRectF caja;
    // A match broken across lines has several boxes; their union is what gets scrolled into view.
    for (const QRectF& parte : coincidencia.Cajas)
        caja = caja.united(parte);
    FPdf->MostrarEnVista(caja);
    ActualizarResultado();
}

void TfrmNominaVisorPdf::ActualizarResaltados() {
    const auto& coincidencias = FBuscador->Coincidencias();
    // Only the current page's matches, the finder's index range [desde, hasta), are drawn; the
    // current one gets its own list and a stronger colour.
    const auto [desde, hasta] = FBuscador->CoincidenciasDePagina(FPdf->PageIndex());
    QList<QRectF> todas, actual;
    for (int i = desde; i < hasta; ++i)
        (i == FActual ? actual : todas) += coincidencias[i].Cajas;
    FPdf->SetResaltados(std::move(todas), std::move(actual));
}

// Reads like "3 de 12…", with the ellipsis while the finder runs; "Buscando…" before a first match
// and "Sin coincidencias" when it ended with none.
void TfrmNominaVisorPdf::ActualizarResultado() {
    const int total = static_cast<int>(FBuscador->Coincidencias().size());
    QString texto;
    if (FBuscador->Texto().trimmed().isEmpty())
        texto = QString();
    else if (total == 0)
        texto = FBuscador->Buscando() ? "Buscando…" : "Sin coincidencias";
    else
        texto =
            QString("%1 de %2%3").arg(FActual + 1).arg(total).arg(FBuscador->Buscando() ? "…" : "");
    FResultado->setText(texto);
    FBuscarAnterior->setEnabled(total > 0);
    FBuscarSiguiente->setEnabled(total > 0);
}

} // namespace almacora::visorpdf
