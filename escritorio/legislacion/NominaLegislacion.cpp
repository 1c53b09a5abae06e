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

QLabel* NuevaEtiquetaSeccion(const QString& ATexto, QWidget* APadre, int AAlto = 27) {
    auto* Etiqueta = new QLabel(ATexto, APadre);
    Etiqueta->setFixedHeight(AAlto);
    Etiqueta->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont Fuente = Etiqueta->font();
    Fuente.setBold(true);
    Etiqueta->setFont(Fuente);
    return Etiqueta;
}

// A column with a bold caption above the control it names (the caption's
// accelerator gives that control the focus). A control that does not stretch
// stays at the top, the spare height below it.
QWidget* NuevaColumnaEtiquetada(const QString& ATitulo, QWidget* ACampo, QWidget* APadre,
                                int AEspaciado, bool AEstirarCampo) {
    auto* Columna = new QWidget(APadre);
    auto* Disposicion = new QVBoxLayout(Columna);
    Disposicion->setContentsMargins(0, 0, 0, 0);
    Disposicion->setSpacing(AEspaciado);
    auto* Etiqueta = NuevaEtiquetaSeccion(ATitulo, Columna);
    Etiqueta->setBuddy(ACampo);
    // Not every control takes its accessible name from its buddy label (lists
    // do not), so the caption is given to it as well.
    ACampo->setAccessibleName(QString(ATitulo).remove('&'));
    Disposicion->addWidget(Etiqueta);
    Disposicion->addWidget(ACampo, AEstirarCampo ? 1 : 0);
    if (!AEstirarCampo)
        Disposicion->addStretch();
    return Columna;
}

// Keeps a child at a fixed distance from its parent's right edge.
class TAnclaDerecha : public QObject {
public:
    TAnclaDerecha(QWidget* AHijo, int ADistancia)
        : QObject(AHijo), FHijo(AHijo), FDistancia(ADistancia) {
        AHijo->parentWidget()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* AEvento) override {
        if (AEvento->type() == QEvent::Resize)
            FHijo->move(FHijo->parentWidget()->width() - FDistancia, FHijo->y());
        return false;
    }

private:
    QWidget* FHijo;
    int FDistancia;
};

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
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QFont Fuente = QApplication::font();
    Fuente.setPointSize(10);
    setFont(Fuente);
    resize(880, 466);
    setMinimumSize(770, 390);

    auto* Disposicion = new QVBoxLayout(this);
    Disposicion->setContentsMargins(16, 12, 16, 12);
    Disposicion->setSpacing(0);

    // Search panel.
    FBuscar = new QLineEdit;
    FBuscar->setObjectName("BuscarNormativa");
    FBuscar->setFixedHeight(25);
    FBuscar->setPlaceholderText("Ej. finiquito, IRPF, cotización");
    auto* Busqueda = NuevaColumnaEtiquetada("&Buscar legislación", FBuscar, this, 1, false);
    Busqueda->setFixedHeight(64);
    connect(FBuscar, &QLineEdit::textChanged, this, &TfrmNominaLegislacion::Filtrar);

    // Topics on the left, the selected reference on the right.
    auto* Centro = new QWidget(this);
    auto* DisposicionCentro = new QHBoxLayout(Centro);
    DisposicionCentro->setContentsMargins(0, 0, 0, 0);
    DisposicionCentro->setSpacing(0);

    FTemas = new QListWidget;
    FTemas->setObjectName("TemasLegales");
    auto* Temas = NuevaColumnaEtiquetada("&Temas", FTemas, Centro, 0, true);
    Temas->setFixedWidth(350);
    connect(FTemas, &QListWidget::currentRowChanged, this,
            &TfrmNominaLegislacion::MostrarSeleccion);
    connect(FTemas, &QListWidget::itemDoubleClicked, this, &TfrmNominaLegislacion::AbrirSeleccion);
    // A chosen topic can be replaced but not unchosen (Ctrl+click would clear the
    // highlight while both buttons still act on the topic).
    connect(FTemas, &QListWidget::itemSelectionChanged, this, [this] {
        if (FTemas->selectedItems().isEmpty() && FTemas->currentItem())
            FTemas->currentItem()->setSelected(true);
    });

    auto* Detalle = new QWidget(Centro);
    auto* DisposicionDetalle = new QVBoxLayout(Detalle);
    DisposicionDetalle->setContentsMargins(16, 0, 0, 0);
    DisposicionDetalle->setSpacing(0);
    FReferencia = NuevaEtiquetaSeccion(QString(), Detalle, 52);
    FReferencia->setObjectName("ReferenciaLegal");
    FReferencia->setWordWrap(true);
    FResumen = new QPlainTextEdit(Detalle);
    FResumen->setObjectName("ResumenLegal");
    FResumen->setReadOnly(true);
    FResumen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FResumen->setTabChangesFocus(true);
    FResumen->setAccessibleName("Resumen de la referencia");
    DisposicionDetalle->addWidget(FReferencia);
    DisposicionDetalle->addWidget(FResumen, 1);

    DisposicionCentro->addWidget(Temas);
    DisposicionCentro->addWidget(Detalle, 1);

    // Buttons panel.
    auto* Botones = new QWidget(this);
    Botones->setFixedHeight(54);
    FPdf = escritorio::NuevoBoton(Botones, "AbrirPdfLegislacion", "&Abrir PDF");
    FPdf->setGeometry(0, 16, 130, 32);
    connect(FPdf, &QPushButton::clicked, this, &TfrmNominaLegislacion::AbrirPdf);
    FAbrir = escritorio::NuevoBoton(Botones, "AbrirFuenteOficial", "Abrir &fuente oficial");
    FAbrir->setGeometry(140, 16, 175, 32);
    connect(FAbrir, &QPushButton::clicked, this, &TfrmNominaLegislacion::AbrirFuente);
    QPushButton* cerrar = escritorio::NuevoBoton(Botones, "CerrarLegislacion", "&Cerrar");
    cerrar->setGeometry(0, 16, 98, 32);
    new TAnclaDerecha(cerrar, 98);
    connect(cerrar, &QPushButton::clicked, this, [this] { done(ResultadoCerrar); });

    Disposicion->addWidget(Busqueda);
    Disposicion->addWidget(Centro, 1);
    Disposicion->addWidget(Botones);

    Filtrar();
    FBuscar->setFocus();
}

void TfrmNominaLegislacion::reject() {
    done(ResultadoCerrar);
}

void TfrmNominaLegislacion::Filtrar() {
    FResultados = FiltrarReferencias(FBuscar->text().toStdString());
    {
        // One batch: the list shows no intermediate selection while it is refilled.
        const QSignalBlocker Bloqueo(FTemas);
        FTemas->setUpdatesEnabled(false);
        FTemas->clear();
        for (int Indice : FResultados)
            FTemas->addItem(Q(ReferenciasLegales[Indice].Tema));
        if (FTemas->count() > 0)
            FTemas->setCurrentRow(0);
        FTemas->setUpdatesEnabled(true);
    }
    MostrarSeleccion();
}

const TReferenciaLegal* TfrmNominaLegislacion::Seleccionada() const {
    const int Fila = FTemas->currentRow();
    if (Fila < 0 || Fila >= static_cast<int>(FResultados.size()))
        return nullptr;
    return &ReferenciasLegales[FResultados[Fila]];
}

void TfrmNominaLegislacion::MostrarSeleccion() {
    const TReferenciaLegal* Referencia = Seleccionada();
    FAbrir->setEnabled(Referencia != nullptr);
    FPdf->setEnabled(false);
    if (Referencia) {
        FPdf->setEnabled(!Referencia->Pdf.empty());
        FReferencia->setText(Q(Referencia->Norma));
        FResumen->setPlainText(Q(Referencia->Resumen));
        FAbrir->setToolTip(Q(Referencia->Url));
    } else {
        FReferencia->setText(SinResultados);
        FResumen->setPlainText(PruebaOtra);
        FAbrir->setToolTip(QString());
    }
}

void TfrmNominaLegislacion::AbrirFuente() {
    const TReferenciaLegal* Referencia = Seleccionada();
    if (!Referencia)
        return;
    if (!FDialogos->AbrirDireccion(Referencia->Url))
        FDialogos->MostrarError(this, "El sistema no pudo abrir la referencia en el navegador.\n" +
                                          Referencia->Url);
}

void TfrmNominaLegislacion::AbrirPdf() {
    const TReferenciaLegal* Referencia = Seleccionada();
    if (!FPdf->isEnabled() || !Referencia)
        return;
    const auto Archivo = FCarpetaPrograma / "legislacion" / Referencia->Pdf;
    std::string Fallo;
    try {
        const std::unique_ptr<visorpdf::TfrmNominaVisorPdf> Visor(
            new visorpdf::TfrmNominaVisorPdf(this));
        Visor->Cargar(QString::fromStdString(Archivo.string()), Q(Referencia->Tema),
                      Referencia->Pagina, Referencia->Articulo);
        FDialogos->MostrarModal(Visor.get());
    } catch (const std::exception& E) {
        Fallo = E.what();
    }
    if (!Fallo.empty())
        FDialogos->MostrarError(this, "No se pudo abrir el PDF.\n" + Fallo +
                                          "\nPuedes consultar la versión en línea con Abrir "
                                          "fuente oficial.");
}

void TfrmNominaLegislacion::AbrirSeleccion() {
    if (FPdf->isEnabled())
        AbrirPdf();
    else
        AbrirFuente();
}

void MostrarLegislacion(QWidget* APadre, const std::filesystem::path& ACarpetaPrograma,
                        std::shared_ptr<escritorio::IDialogosSalariano> ADialogos) {
    const std::unique_ptr<TfrmNominaLegislacion> Ventana(
        new TfrmNominaLegislacion(APadre, ACarpetaPrograma, ADialogos));
    ADialogos->MostrarModal(Ventana.get());
}

} // namespace almacora::legislacion
