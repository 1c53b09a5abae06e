/*
 * A dialog that shows one PDF in a TVistaPdf under a toolbar whose controls sit at fixed
 * positions: previous and next, a page box with a go button, zoom, and close. A reading bar and a
 * document panel are built by helper methods. Cargar loads a file, sets the starting page and
 * remembers an article number. When the program shows the dialog, showEvent scrolls to that
 * article's heading. The view's PaginaCambiada signal keeps the page box, total and buttons in
 * step. Imprimir gets a printer from QPrintDialog and hands the work to ImprimirPdf behind a
 * cancellable progress dialog.
 */
#include "escritorio/visorpdf/NominaVisorPdf.h"

#include "comun/Errores.h"
#include "escritorio/dialogos/BotonesQt.h"
#include "escritorio/visorpdf/BuscadorPdf.h"
#include "escritorio/visorpdf/ImpresionPdf.h"
#include "escritorio/visorpdf/TraduccionImpresion.h"
#include "escritorio/visorpdf/VistaPdf.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <fmt/format.h>

namespace almacora::visorpdf {

namespace {

// The buttons sit at y 9 and are 30 high, which leaves 10 pixels below them.
constexpr int AltoBarra = 49;
constexpr int SeparacionTitular = 24; // view pixels left above an article heading

} // namespace

TfrmNominaVisorPdf::TfrmNominaVisorPdf(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName("frmNominaVisorPdf");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    QFont fuente = QApplication::font();
    fuente.setPointSize(10);
    setFont(fuente);
    resize(960, 680);
    setMinimumSize(720, 420);

    FBarra = new QWidget(this);
    FBarra->setObjectName("BarraPdf");
    FBarra->setFixedHeight(AltoBarra);
    // The bar is watched for resizes so eventFilter can keep the close button at the right edge.
    FBarra->installEventFilter(this);

    // The bar's layout is fixed: each button gets its place here. Enter belongs to the
    // page box, and the desk's buttons never take it as the default.
    FAnterior = escritorio::NuevoBoton(FBarra, "PaginaAnterior", "&Anterior");
    FAnterior->setGeometry(12, 9, 88, 30);
    connect(FAnterior, &QPushButton::clicked, this, [this] { CambiarPagina(-1); });
    FSiguiente = escritorio::NuevoBoton(FBarra, "PaginaSiguiente", "&Siguiente");
    FSiguiente->setGeometry(108, 9, 88, 30);
    connect(FSiguiente, &QPushButton::clicked, this, [this] { CambiarPagina(1); });

    auto* etiqueta = new QLabel("&Página", FBarra);
    etiqueta->setGeometry(211, 16, 44, 22);
    FPagina = new QLineEdit(FBarra);
    FPagina->setObjectName("NumeroPagina");
    FPagina->setGeometry(261, 12, 55, 24);
    // Only digits can be typed. Empty text is still allowed, and IrAPagina then restores the shown
    // page's number.
    FPagina->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), FPagina));
    // Watched so that Enter in this box goes to IrAPagina and not to the dialog.
    FPagina->installEventFilter(this);
    etiqueta->setBuddy(FPagina);

    FTotal = new QLabel(FBarra);
    FTotal->setObjectName("TotalPaginas");
    FTotal->setGeometry(324, 16, 58, 22);

    QPushButton* ir = escritorio::NuevoBoton(FBarra, "IrPagina", "&Ir");
    ir->setGeometry(383, 9, 44, 30);
    connect(ir, &QPushButton::clicked, this, &TfrmNominaVisorPdf::IrAPagina);

    FZoom = new QComboBox(FBarra);
    FZoom->setObjectName("ZoomPdf");
    FZoom->setGeometry(447, 11, 165, 26);
    FZoom->setEditable(false);
    FZoom->addItems(
        {"Ajustar al ancho", "Mostrar página completa", "100%", "125%", "150%", "200%"});
    FZoom->setCurrentIndex(0);
    FZoom->setAccessibleName("Zoom");
    // Connected after the initial setCurrentIndex, so building the combo does not call
    // CambiarZoom. The view's fit-width mode is set directly below.
    connect(FZoom, &QComboBox::currentIndexChanged, this, &TfrmNominaVisorPdf::CambiarZoom);

    FCerrar = escritorio::NuevoBoton(FBarra, "CerrarPdf", "&Cerrar");
    // x = 0 is only a start: each resize of the bar moves the button to the right edge.
    FCerrar->setGeometry(0, 9, 88, 30);
    // Closing by the button gives the same result as Escape or the window's close box, through
    // reject().
    connect(FCerrar, &QPushButton::clicked, this, [this] { done(ResultadoCerrar); });

    FPdf = new TVistaPdf(this);
    FPdf->setObjectName("DocumentoPdf");
    FPdf->SetColorFondo(QColor(222, 226, 229));
    FPdf->SetColorBorde(QColor(192, 192, 192));
    FPdf->SetScaleMode(TModoEscala::smFitWidth);
    FPdf->setAccessibleName("Documento");
    // Every page change in the view, however it was made, refreshes the page box and the button
    // states.
    connect(FPdf, &TVistaPdf::PaginaCambiada, this, &TfrmNominaVisorPdf::ActualizarNavegacion);

    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);
    disposicion->addWidget(FBarra);
    disposicion->addWidget(CrearBarraLectura());
    disposicion->addWidget(CrearPanelDocumento(), 1);
    CrearAtajos();

    // Tab goes from the document to the first toolbar button.
    setTabOrder(FPdf, FAnterior);
    FPdf->setFocus();
}

void TfrmNominaVisorPdf::Cargar(const QString& AArchivo, const QString& ATitulo, int APagina,
                                int AArticulo) {
    // A folder (or anything else that is not a file) in the copy's place is no copy.
    const QFileInfo info(AArchivo);
    // Checked before anything changes, so a missing copy leaves the title and the previous
    // document as they were.
    if (!info.isFile())
        throw EArchivoNoEncontrado(
            fmt::format("Falta la copia local de {}.", info.fileName().toStdString()));
    setWindowTitle(ATitulo + " - PDF");
    // Any search still running on the previous document is cancelled before the new file replaces
    // it.
    FBuscador->Cancelar();
    FActual = -1;
    FPdf->CargarArchivo(AArchivo);
    FArchivo = AArchivo;
    ActualizarEsquema();
    ActualizarResultado();
    // Raised after the new file is already loaded in the view.
    if (FPdf->PageCount() == 0)
        throw EEntradaSalida("El PDF no contiene páginas.");
    // 64-bit arithmetic: a page number of INT_MIN must not wrap round to the last page.
    const long long indice = static_cast<long long>(APagina) - 1;
    // A page of 0 or below opens the first page. For example, APagina 0 gives -1, clamped to 0.
    FPdf->SetPageIndex(static_cast<int>(std::max<long long>(indice, 0)));
    // Kept for showEvent, because scrolling to the heading needs the dialog laid out. A value of 0
    // means no article.
    FArticulo = AArticulo;
    ActualizarNavegacion();
}

void TfrmNominaVisorPdf::reject() {
    // Escape and the close box end with ResultadoCerrar, not QDialog::Rejected.
    done(ResultadoCerrar);
}

void TfrmNominaVisorPdf::ActualizarNavegacion() {
    const int pagina = FPdf->PageIndex();
    const int total = FPdf->PageCount();
    FPagina->setText(QString::number(pagina + 1));
    FTotal->setText(QString("de %1").arg(total));
    FAnterior->setEnabled(pagina > 0);
    // The next button is enabled only while a later page exists: on page 10 of 10, 9 + 1 < 10 is
    // false.
    FSiguiente->setEnabled(pagina + 1 < total);
}

void TfrmNominaVisorPdf::CambiarPagina(int APaso) {
    FPdf->SetPageIndex(FPdf->PageIndex() + APaso);
}

void TfrmNominaVisorPdf::IrAPagina() {
    bool valido = false;
    const int numero = FPagina->text().toInt(&valido);
    // Numbers outside 1 to the page count are ignored, and so is an empty box.
    if (valido && numero > 0 && numero <= FPdf->PageCount())
        FPdf->SetPageIndex(numero - 1);
    // The box always ends showing the page actually shown (also when the typed
    // number is that same page, which raises no page change).
    ActualizarNavegacion();
}

bool TfrmNominaVisorPdf::TeclaPagina(int ATecla) {
    // Any other key is left for the line edit to handle.
    if (ATecla != Qt::Key_Return && ATecla != Qt::Key_Enter)
        return false;
    IrAPagina();
    // Returning true consumes Enter, so it never reaches the dialog's default-button handling.
    return true;
}

void TfrmNominaVisorPdf::CambiarZoom(int AIndice) {
    // Indexes 2 to 5 of the combo map onto this table: index 3 gives Porcentajes[1], 125 per cent.
    static constexpr int Porcentajes[] = {100, 125, 150, 200};
    if (AIndice == 0) {
        FPdf->SetScaleMode(TModoEscala::smFitWidth);
    } else if (AIndice == 1) {
        FPdf->SetScaleMode(TModoEscala::smFitAuto);
    } else if (AIndice >= 2 && AIndice <= 5) {
        // The percentage is set before the mode changes, so the zoom mode starts from the new
        // value.
        FPdf->SetZoomPercentage(Porcentajes[AIndice - 2]);
        FPdf->SetScaleMode(TModoEscala::smZoom);
    }
}

void TfrmNominaVisorPdf::MostrarArticulo() {
    if (FArticulo == 0)
        return;
    const int pagina = FPdf->PageIndex();
    // The trailing full stop keeps article 7 from matching the heading "Artículo 70.". Only the
    // current page is searched, and no match leaves the view where it is.
    const int indice = FPdf->BuscarEnPagina(pagina, QString("Artículo %1.").arg(FArticulo));
    if (indice < 0)
        return;
    const QRectF caja = FPdf->PaginaAVista(FPdf->CajaCaracter(pagina, indice));
    // Scrolls so the heading's top sits SeparacionTitular view pixels below the view's top. A
    // heading top of 310.4 is rounded to 310, giving 286.
    FPdf->DesplazarContenido(0, static_cast<int>(std::lround(caja.top())) - SeparacionTitular);
}

void TfrmNominaVisorPdf::showEvent(QShowEvent* AEvento) {
    QDialog::showEvent(AEvento);
    // Spontaneous shows come from the window system, such as restoring a minimised window, so the
    // article jump happens only when the program shows the dialog.
    if (!AEvento->spontaneous())
        MostrarArticulo();
}

void TfrmNominaVisorPdf::Imprimir() {
    if (FPdf->PageCount() == 0)
        return;
    InstalarTraduccionImpresion();
    // HighResolution makes the painter work at the printer's own resolution, which the image path
    // in ImprimirPdf then caps.
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setDocName(windowTitle());
    // Pre-fills the dialog's range with the whole document, and setMinMax below bounds what can be
    // typed.
    impresora.setFromTo(1, FPdf->PageCount());
    QPrintDialog dialogo(&impresora, this);
    dialogo.setWindowTitle("Imprimir");
    dialogo.setOptions(QAbstractPrintDialog::PrintPageRange |
                       QAbstractPrintDialog::PrintCurrentPage | QAbstractPrintDialog::PrintToFile |
                       QAbstractPrintDialog::PrintShowPageSize);
    dialogo.setMinMax(1, FPdf->PageCount());
    if (dialogo.exec() != QDialog::Accepted)
        return;
    try {
        ImprimirEn(impresora); // false when the clerk stopped it: nothing to say
    } catch (const EAlmacora& e) {
        // Only EAlmacora errors are shown to the user. ImprimirPdf reports its failures as
        // EEntradaSalida.
        QMessageBox::critical(this, "Salariano", QString::fromStdString(e.Mensaje()));
    }
}

bool TfrmNominaVisorPdf::ImprimirEn(QPrinter& AImpresora) {
    QProgressDialog progreso("Imprimiendo…", "Cancelar", 0, 100, this);
    progreso.setObjectName("ProgresoImpresion");
    progreso.setWindowTitle("Imprimir");
    progreso.setWindowModality(Qt::WindowModal);
    progreso.setMinimumDuration(300);
    // Auto close and auto reset are off because reaching the maximum does not mean the job is
    // done: the file path reports 100 of 100 only after writing.
    progreso.setAutoClose(false);
    progreso.setAutoReset(false);
    progreso.setValue(0);
    return ImprimirPdf(FArchivo, *FPdf->Documento(), AImpresora, FPdf->PageIndex(),
                       [&](int AHecho, int ATotal) {
                           progreso.setMaximum(ATotal);
                           progreso.setValue(AHecho);
                           // An optional hook that is handed the progress dialog at every step.
                           if (FAlAvanzarImpresion)
                               FAlAvanzarImpresion(progreso);
                           // Cancel in the progress dialog turns into a false reply, which stops
                           // ImprimirPdf.
                           return !progreso.wasCanceled();
                       });
}

bool TfrmNominaVisorPdf::eventFilter(QObject* AObjeto, QEvent* AEvento) {
    // Only Enter is consumed; any other key reaches the page box.
    if (AObjeto == FPagina && AEvento->type() == QEvent::KeyPress &&
        TeclaPagina(static_cast<QKeyEvent*>(AEvento)->key()))
        return true;
    // Keys in the search box go first to TeclaBusqueda, and the event is consumed only when it
    // handles them.
    if (AObjeto == FBuscar && AEvento->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<QKeyEvent*>(AEvento);
        if (TeclaBusqueda(tecla->key(), tecla->modifiers()))
            return true;
    }
    // The close button keeps to the right edge of the toolbar.
    if (AObjeto == FBarra && AEvento->type() == QEvent::Resize)
        FCerrar->move(FBarra->width() - 100, 9);
    return QDialog::eventFilter(AObjeto, AEvento);
}

} // namespace almacora::visorpdf
