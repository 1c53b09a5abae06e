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

QToolButton* NuevaFlecha(QWidget* APadre, const char* ANombre, Qt::ArrowType AFlecha,
                         const QString& ANombreAccesible, const QString& AAyuda) {
    auto* Boton = new QToolButton(APadre);
    Boton->setObjectName(ANombre);
    Boton->setArrowType(AFlecha);
    Boton->setAccessibleName(ANombreAccesible);
    Boton->setToolTip(AAyuda);
    Boton->setFocusPolicy(Qt::StrongFocus);
    return Boton;
}

} // namespace

QWidget* TfrmNominaVisorPdf::CrearBarraLectura() {
    auto* Barra = new QWidget(this);
    Barra->setObjectName("BarraLecturaPdf");
    Barra->setFixedHeight(AltoBarraLectura);
    auto* Fila = new QHBoxLayout(Barra);
    Fila->setContentsMargins(12, 2, 12, 6);
    Fila->setSpacing(8);

    FAtras =
        escritorio::NuevoBoton(Barra, "Atras", "A&trás", "Volver adonde estabas (Alt+Izquierda)");
    connect(FAtras, &QPushButton::clicked, FPdf, &TVistaPdf::Volver);
    FAdelante = escritorio::NuevoBoton(Barra, "Adelante", "Adela&nte",
                                       "Ir adonde volviste atrás (Alt+Derecha)");
    connect(FAdelante, &QPushButton::clicked, FPdf, &TVistaPdf::Avanzar);
    connect(FPdf, &TVistaPdf::HistorialCambiado, this, &TfrmNominaVisorPdf::ActualizarHistorial);

    FVerEsquema = escritorio::NuevoBoton(Barra, "VerEsquema", "&Esquema",
                                         "Mostrar u ocultar el esquema del documento");
    FVerEsquema->setCheckable(true);

    auto* Etiqueta = new QLabel("&Buscar", Barra);
    FBuscar = new QLineEdit(Barra);
    FBuscar->setObjectName("BuscarEnPdf");
    FBuscar->setPlaceholderText("Texto a buscar (Ctrl+F)");
    FBuscar->setClearButtonEnabled(true);
    FBuscar->installEventFilter(this);
    Etiqueta->setBuddy(FBuscar);
    FBuscarAnterior = NuevaFlecha(Barra, "CoincidenciaAnterior", Qt::UpArrow,
                                  "Coincidencia anterior", "Coincidencia anterior (Mayús+F3)");
    connect(FBuscarAnterior, &QToolButton::clicked, this, [this] { SiguienteCoincidencia(-1); });
    FBuscarSiguiente = NuevaFlecha(Barra, "CoincidenciaSiguiente", Qt::DownArrow,
                                   "Coincidencia siguiente", "Coincidencia siguiente (F3)");
    connect(FBuscarSiguiente, &QToolButton::clicked, this, [this] { SiguienteCoincidencia(1); });
    FResultado = new QLabel(Barra);
    FResultado->setObjectName("ResultadoBusqueda");
    FResultado->setMinimumWidth(110);

    auto* BotonImprimir =
        escritorio::NuevoBoton(Barra, "ImprimirPdf", "Imp&rimir…", "Imprimir (Ctrl+P)");
    connect(BotonImprimir, &QPushButton::clicked, this, &TfrmNominaVisorPdf::Imprimir);

    for (QWidget* Control : {static_cast<QWidget*>(FAtras), static_cast<QWidget*>(FAdelante),
                             static_cast<QWidget*>(FVerEsquema)})
        Fila->addWidget(Control);
    Fila->addSpacing(12);
    Fila->addWidget(Etiqueta);
    Fila->addWidget(FBuscar, 1);
    Fila->addWidget(FBuscarAnterior);
    Fila->addWidget(FBuscarSiguiente);
    Fila->addWidget(FResultado);
    Fila->addWidget(BotonImprimir);

    FBuscador = new TBuscadorPdf(this);
    connect(FBuscador, &TBuscadorPdf::Halladas, this, &TfrmNominaVisorPdf::AlHallar);
    connect(FBuscador, &TBuscadorPdf::Terminada, this, &TfrmNominaVisorPdf::AlTerminarBusqueda);
    FDemoraBusqueda = new QTimer(this);
    FDemoraBusqueda->setSingleShot(true);
    FDemoraBusqueda->setInterval(DemoraBusquedaMs);
    connect(FDemoraBusqueda, &QTimer::timeout, this, &TfrmNominaVisorPdf::BuscarAhora);
    connect(FBuscar, &QLineEdit::textChanged, FDemoraBusqueda, qOverload<>(&QTimer::start));
    connect(FPdf, &TVistaPdf::PaginaCambiada, this, &TfrmNominaVisorPdf::ActualizarResaltados);

    ActualizarHistorial();
    return Barra;
}

QWidget* TfrmNominaVisorPdf::CrearPanelDocumento() {
    auto* Divisor = new QSplitter(Qt::Horizontal, this);
    Divisor->setObjectName("PanelDocumento");
    Divisor->setChildrenCollapsible(false);

    FEsquema = new QTreeView(Divisor);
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

    Divisor->addWidget(FEsquema);
    Divisor->addWidget(FPdf);
    Divisor->setStretchFactor(1, 1);
    Divisor->setSizes({AnchoEsquema, width() - AnchoEsquema});
    ActualizarEsquema();
    return Divisor;
}

void TfrmNominaVisorPdf::CrearAtajos() {
    const auto Atajo = [this](const char* ATeclas, auto AAccion) {
        connect(new QShortcut(QKeySequence(ATeclas), this), &QShortcut::activated, this, AAccion);
    };
    Atajo("Alt+Left", [this] { FPdf->Volver(); });
    Atajo("Alt+Right", [this] { FPdf->Avanzar(); });
    Atajo("Ctrl+F", [this] { EnfocarBusqueda(); });
    Atajo("F3", [this] { SiguienteCoincidencia(1); });
    Atajo("Shift+F3", [this] { SiguienteCoincidencia(-1); });
    Atajo("Ctrl+P", [this] { Imprimir(); });
}

void TfrmNominaVisorPdf::ActualizarHistorial() {
    FAtras->setEnabled(FPdf->PuedeVolver());
    FAdelante->setEnabled(FPdf->PuedeAvanzar());
}

void TfrmNominaVisorPdf::ActualizarEsquema() {
    const bool Tiene = FModeloEsquema->rowCount() > 0;
    FVerEsquema->setEnabled(Tiene);
    FVerEsquema->setChecked(Tiene);
    FEsquema->setVisible(Tiene);
    FEsquema->expandToDepth(0); // the parts of the document, each with its first level
}

void TfrmNominaVisorPdf::IrAEntradaEsquema(const QModelIndex& AIndice) {
    if (!AIndice.isValid())
        return;
    const int Pagina = AIndice.data(static_cast<int>(QPdfBookmarkModel::Role::Page)).toInt();
    const QPointF Lugar =
        AIndice.data(static_cast<int>(QPdfBookmarkModel::Role::Location)).toPointF();
    if (Pagina < 0 || Pagina >= FPdf->PageCount())
        return;
    FPdf->IrA({Pagina, std::max(0.0, Lugar.y())});
}

void TfrmNominaVisorPdf::EnfocarBusqueda() {
    FBuscar->setFocus(Qt::ShortcutFocusReason);
    FBuscar->selectAll();
}

bool TfrmNominaVisorPdf::TeclaBusqueda(int ATecla, Qt::KeyboardModifiers AModificadores) {
    if (ATecla != Qt::Key_Return && ATecla != Qt::Key_Enter)
        return false;
    SiguienteCoincidencia(AModificadores & Qt::ShiftModifier ? -1 : 1);
    return true;
}

void TfrmNominaVisorPdf::BuscarAhora() {
    FDemoraBusqueda->stop();
    FActual = -1;
    FPaginaInicioBusqueda = FPdf->PageIndex();
    FBuscador->Buscar(FArchivo, FBuscar->text());
    ActualizarResaltados();
    ActualizarResultado();
}

void TfrmNominaVisorPdf::SiguienteCoincidencia(int APaso) {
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
    const int Total = static_cast<int>(FBuscador->Coincidencias().size());
    if (Total == 0)
        return;
    if (FActual < 0)
        FActual = APaso > 0 ? 0 : Total - 1;
    else
        FActual = ((FActual + APaso) % Total + Total) % Total;
    MostrarCoincidencia();
}

void TfrmNominaVisorPdf::AlHallar(int ADesde) {
    const auto& Coincidencias = FBuscador->Coincidencias();
    if (FActual < 0) {
        for (int I = ADesde; I < static_cast<int>(Coincidencias.size()); ++I)
            if (Coincidencias[I].Pagina >= FPaginaInicioBusqueda) {
                FActual = I;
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
    ActualizarResultado();
}

void TfrmNominaVisorPdf::MostrarCoincidencia() {
    const TCoincidenciaPdf& Coincidencia = FBuscador->Coincidencias()[FActual];
    FPdf->SetPageIndex(Coincidencia.Pagina);
    ActualizarResaltados();
    QRectF Caja;
    for (const QRectF& Parte : Coincidencia.Cajas)
        Caja = Caja.united(Parte);
    FPdf->MostrarEnVista(Caja);
    ActualizarResultado();
}

void TfrmNominaVisorPdf::ActualizarResaltados() {
    const auto& Coincidencias = FBuscador->Coincidencias();
    const auto [Desde, Hasta] = FBuscador->CoincidenciasDePagina(FPdf->PageIndex());
    QList<QRectF> Todas, Actual;
    for (int I = Desde; I < Hasta; ++I)
        (I == FActual ? Actual : Todas) += Coincidencias[I].Cajas;
    FPdf->SetResaltados(std::move(Todas), std::move(Actual));
}

void TfrmNominaVisorPdf::ActualizarResultado() {
    const int Total = static_cast<int>(FBuscador->Coincidencias().size());
    QString Texto;
    if (FBuscador->Texto().trimmed().isEmpty())
        Texto = QString();
    else if (Total == 0)
        Texto = FBuscador->Buscando() ? "Buscando…" : "Sin coincidencias";
    else
        Texto =
            QString("%1 de %2%3").arg(FActual + 1).arg(Total).arg(FBuscador->Buscando() ? "…" : "");
    FResultado->setText(Texto);
    FBuscarAnterior->setEnabled(Total > 0);
    FBuscarSiguiente->setEnabled(Total > 0);
}

} // namespace almacora::visorpdf
