/*
 * Builds and runs the modal dialog that browses the legal references. Each edit of the search text
 * goes through FiltrarReferencias to get FResultados, the indices of matching references in
 * ReferenciasLegales. Their topics fill the list in the same order. The list's current row,
 * through Seleccionada, drives the norm and summary shown and enables the two open buttons. A
 * double-click opens the local PDF in the viewer when one exists, and the official URL otherwise.
 * Every way of closing ends with ResultadoCerrar.
 */
#include "escritorio/legislacion/NominaLegislacion.h"

#include "escritorio/dialogos/BotonesQt.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/legislacion/ReferenciasLegales.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>

namespace almacora::legislacion {

namespace {

using escritorio::Q;

// Bold, left-aligned and vertically centred at a fixed height. The default of 27 fits one line;
// the reference label asks for 52.
QLabel* NuevaEtiquetaSeccion(const QString& ATexto, QWidget* APadre, int AAlto = 27) {
    auto* etiqueta = new QLabel(ATexto, APadre);
    etiqueta->setFixedHeight(AAlto);
    etiqueta->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont fuente = etiqueta->font();
    fuente.setBold(true);
    etiqueta->setFont(fuente);
    return etiqueta;
}

// A column with a bold caption above the control it names (the caption's
// accelerator gives that control the focus). A control that does not stretch
// stays at the top, the spare height below it.
QWidget* NuevaColumnaEtiquetada(const QString& ATitulo, QWidget* ACampo, QWidget* APadre,
                                int AEspaciado, bool AEstirarCampo) {
    auto* columna = new QWidget(APadre);
    auto* disposicion = new QVBoxLayout(columna);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(AEspaciado);
    auto* etiqueta = NuevaEtiquetaSeccion(ATitulo, columna);
    // The buddy lets the caption's & accelerator move the focus to ACampo.
    etiqueta->setBuddy(ACampo);
    // Not every control takes its accessible name from its buddy label (lists
    // do not), so the caption is given to it as well.
    ACampo->setAccessibleName(QString(ATitulo).remove('&'));
    disposicion->addWidget(etiqueta);
    // A stretch factor of 1 gives the control all the spare height in the column.
    disposicion->addWidget(ACampo, AEstirarCampo ? 1 : 0);
    if (!AEstirarCampo)
        disposicion->addStretch();
    return columna;
}

// Keeps a child at a fixed distance from its parent's right edge.
class TAnclaDerecha : public QObject {
public:
    // Parented to the child so it is deleted with it. AHijo must already have a parent widget,
    // whose resizes the filter watches.
    TAnclaDerecha(QWidget* AHijo, int ADistancia)
        : QObject(AHijo), FHijo(AHijo), FDistancia(ADistancia) {
        AHijo->parentWidget()->installEventFilter(this);
    }
    // On each parent resize the child's left edge is put FDistancia from the right edge. With the
    // distance equal to the child's width, its right edge touches the parent's. Returning false
    // lets the parent still handle the event.
    bool eventFilter(QObject*, QEvent* AEvento) override {
        if (AEvento->type() == QEvent::Resize)
            FHijo->move(FHijo->parentWidget()->width() - FDistancia, FHijo->y());
        return false;
    }

private:
    QWidget* FHijo;
    int FDistancia;
};

// Shown in the detail panel when the filter leaves no topic selected.
const QString SinResultados = "Sin resultados";
const QString PruebaOtra = "Prueba con otra palabra o borra el filtro para ver todos los temas.";

} // namespace

TfrmNominaLegislacion::TfrmNominaLegislacion(
    QWidget* AOwner, std::filesystem::path ACarpetaPrograma,
    std::shared_ptr<escritorio::IDialogosSalariano> ADialogos)
    : QDialog(AOwner), FCarpetaPrograma(std::move(ACarpetaPrograma)),
      FDialogos(std::move(ADialogos)) {
    setObjectName("frmNominaLegislacion");
    setWindowTitle("Legislación aplicable a nóminas");
    // Only the title, system menu and close hints are set, so no minimise or maximise button is
    // requested.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QFont fuente = QApplication::font();
    fuente.setPointSize(10);
    setFont(fuente);
    resize(880, 466);
    setMinimumSize(770, 390);

    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(16, 12, 16, 12);
    disposicion->setSpacing(0);

    // Search panel.
    FBuscar = new QLineEdit;
    FBuscar->setObjectName("BuscarNormativa");
    FBuscar->setFixedHeight(25);
    FBuscar->setPlaceholderText("Ej. finiquito, IRPF, cotización");
    auto* busqueda = NuevaColumnaEtiquetada("&Buscar legislación", FBuscar, this, 1, false);
    // A fixed height keeps the search panel from growing when the dialog is resized.
    busqueda->setFixedHeight(64);
    connect(FBuscar, &QLineEdit::textChanged, this, &TfrmNominaLegislacion::Filtrar);

    // Topics on the left, the selected reference on the right.
    auto* centro = new QWidget(this);
    auto* disposicionCentro = new QHBoxLayout(centro);
    disposicionCentro->setContentsMargins(0, 0, 0, 0);
    disposicionCentro->setSpacing(0);

    FTemas = new QListWidget;
    FTemas->setObjectName("TemasLegales");
    auto* temas = NuevaColumnaEtiquetada("&Temas", FTemas, centro, 0, true);
    temas->setFixedWidth(350);
    // Moving the current row refreshes the detail panel and the enabled state of both buttons.
    connect(FTemas, &QListWidget::currentRowChanged, this,
            &TfrmNominaLegislacion::MostrarSeleccion);
    connect(FTemas, &QListWidget::itemDoubleClicked, this, &TfrmNominaLegislacion::AbrirSeleccion);
    // A chosen topic can be replaced but not unchosen (Ctrl+click would clear the
    // highlight while both buttons still act on the topic).
    connect(FTemas, &QListWidget::itemSelectionChanged, this, [this] {
        if (FTemas->selectedItems().isEmpty() && FTemas->currentItem())
            FTemas->currentItem()->setSelected(true);
    });

    auto* detalle = new QWidget(centro);
    auto* disposicionDetalle = new QVBoxLayout(detalle);
    disposicionDetalle->setContentsMargins(16, 0, 0, 0);
    disposicionDetalle->setSpacing(0);
    FReferencia = NuevaEtiquetaSeccion(QString(), detalle, 52);
    FReferencia->setObjectName("ReferenciaLegal");
    FReferencia->setWordWrap(true);
    FResumen = new QPlainTextEdit(detalle);
    FResumen->setObjectName("ResumenLegal");
    FResumen->setReadOnly(true);
    FResumen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the read-only summary instead of being typed into it.
    FResumen->setTabChangesFocus(true);
    FResumen->setAccessibleName("Resumen de la referencia");
    disposicionDetalle->addWidget(FReferencia);
    disposicionDetalle->addWidget(FResumen, 1);

    disposicionCentro->addWidget(temas);
    disposicionCentro->addWidget(detalle, 1);

    // Buttons panel.
    auto* botones = new QWidget(this);
    botones->setFixedHeight(54);
    FPdf = escritorio::NuevoBoton(botones, "AbrirPdfLegislacion", "&Abrir PDF");
    // The button panel has no layout, so each button gets a fixed geometry. "Cerrar" starts at x 0
    // and is placed by its anchor.
    FPdf->setGeometry(0, 16, 130, 32);
    connect(FPdf, &QPushButton::clicked, this, &TfrmNominaLegislacion::AbrirPdf);
    FAbrir = escritorio::NuevoBoton(botones, "AbrirFuenteOficial", "Abrir &fuente oficial");
    FAbrir->setGeometry(140, 16, 175, 32);
    connect(FAbrir, &QPushButton::clicked, this, &TfrmNominaLegislacion::AbrirFuente);
    QPushButton* cerrar = escritorio::NuevoBoton(botones, "CerrarLegislacion", "&Cerrar");
    cerrar->setGeometry(0, 16, 98, 32);
    // Owned by "cerrar". Since 98 is the button's width, it stays flush with the panel's right
    // edge at every resize.
    new TAnclaDerecha(cerrar, 98);
    connect(cerrar, &QPushButton::clicked, this, [this] { done(ResultadoCerrar); });

    disposicion->addWidget(busqueda);
    disposicion->addWidget(centro, 1);
    disposicion->addWidget(botones);

    // Fills the list, and the detail panel, before the dialog is first shown.
    Filtrar();
    FBuscar->setFocus();
}

// Esc and the close box end with ResultadoCerrar, like the "Cerrar" button, rather than QDialog's
// own reject result.
void TfrmNominaLegislacion::reject() {
    done(ResultadoCerrar);
}

void TfrmNominaLegislacion::Filtrar() {
    // Row i of FTemas stands for FResultados[i]. Seleccionada relies on this, so both are rebuilt
    // together here.
    FResultados = FiltrarReferencias(FBuscar->text().toStdString());
    {
        // One batch: the list shows no intermediate selection while it is refilled.
        const QSignalBlocker bloqueo(FTemas);
        FTemas->setUpdatesEnabled(false);
        FTemas->clear();
        for (int indice : FResultados)
            FTemas->addItem(Q(ReferenciasLegales[indice].Tema));
        // The first match becomes current. Signals are blocked, so currentRowChanged does not fire
        // and MostrarSeleccion is called explicitly below.
        if (FTemas->count() > 0)
            FTemas->setCurrentRow(0);
        FTemas->setUpdatesEnabled(true);
    }
    MostrarSeleccion();
}

const TReferenciaLegal* TfrmNominaLegislacion::Seleccionada() const {
    const int fila = FTemas->currentRow();
    // currentRow is -1 on an empty list. The upper bound guards against a row with no matching
    // result.
    if (fila < 0 || fila >= static_cast<int>(FResultados.size()))
        return nullptr;
    return &ReferenciasLegales[FResultados[fila]];
}

void TfrmNominaLegislacion::MostrarSeleccion() {
    const TReferenciaLegal* referencia = Seleccionada();
    FAbrir->setEnabled(referencia != nullptr);
    // Disabled first, then enabled only for a selected reference that names a PDF file.
    FPdf->setEnabled(false);
    if (referencia) {
        FPdf->setEnabled(!referencia->Pdf.empty());
        FReferencia->setText(Q(referencia->Norma));
        FResumen->setPlainText(Q(referencia->Resumen));
        // The tooltip shows where "Abrir fuente oficial" leads.
        FAbrir->setToolTip(Q(referencia->Url));
    } else {
        FReferencia->setText(SinResultados);
        FResumen->setPlainText(PruebaOtra);
        FAbrir->setToolTip(QString());
    }
}

void TfrmNominaLegislacion::AbrirFuente() {
    const TReferenciaLegal* referencia = Seleccionada();
    if (!referencia)
        return;
    // A false return means the browser could not be opened; the error repeats the URL so the user
    // can open it by hand.
    if (!FDialogos->AbrirDireccion(referencia->Url))
        FDialogos->MostrarError(this, "El sistema no pudo abrir la referencia en el navegador.\n" +
                                          referencia->Url);
}

void TfrmNominaLegislacion::AbrirPdf() {
    const TReferenciaLegal* referencia = Seleccionada();
    // AbrirSeleccion also calls this, so a reference without a PDF is checked here as well.
    if (!FPdf->isEnabled() || !referencia)
        return;
    // The PDF is looked for in the "legislacion" folder beside the executable.
    const auto archivo = FCarpetaPrograma / "legislacion" / referencia->Pdf;
    std::string fallo;
    try {
        // The viewer is owned by unique_ptr, so it is freed when the modal call returns or when
        // Cargar throws. The error box then opens after the viewer is gone.
        const std::unique_ptr<visorpdf::TfrmNominaVisorPdf> visor(
            new visorpdf::TfrmNominaVisorPdf(this));
        visor->Cargar(QString::fromStdString(archivo.string()), Q(referencia->Tema),
                      referencia->Pagina, referencia->Articulo);
        FDialogos->MostrarModal(visor.get());
    } catch (const std::exception& e) {
        fallo = e.what();
    }
    if (!fallo.empty())
        FDialogos->MostrarError(this, "No se pudo abrir el PDF.\n" + fallo +
                                          "\nPuedes consultar la versión en línea con Abrir "
                                          "fuente oficial.");
}

// A double-click prefers the local PDF and falls back to the official source.
void TfrmNominaLegislacion::AbrirSeleccion() {
    if (FPdf->isEnabled())
        AbrirPdf();
    else
        AbrirFuente();
}

void MostrarLegislacion(QWidget* APadre, const std::filesystem::path& ACarpetaPrograma,
                        std::shared_ptr<escritorio::IDialogosSalariano> ADialogos) {
    // The dialog is freed as soon as the modal call returns.
    const std::unique_ptr<TfrmNominaLegislacion> ventana(
        new TfrmNominaLegislacion(APadre, ACarpetaPrograma, ADialogos));
    ADialogos->MostrarModal(ventana.get());
}

} // namespace almacora::legislacion
