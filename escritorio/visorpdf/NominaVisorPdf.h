// Salariano's modal window for reading one PDF file: opens it at a page and,
// once shown, scrolls that page so an article's heading sits near the top.
// Beside its toolbar it reads as any PDF reader does: keys and wheel through
// the pages, back and forward after a link, find in the document, the outline
// in a side panel, and printing.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPdfBookmarkModel;
class QPrinter;
class QProgressDialog;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeView;
class QWidget;

namespace almacora::visorpdf {

class TBuscadorPdf;
class TVistaPdf;

class TfrmNominaVisorPdf : public QDialog {
    Q_OBJECT
public:
    // Modal result of the close button and the close box.
    static constexpr int ResultadoCerrar = 8;

    explicit TfrmNominaVisorPdf(QWidget* AOwner);

    // Loads AArchivo, titles the window, moves to APagina (1-based, clamped) and
    // remembers AArticulo (0 = none) for when the window is shown. Raises
    // EArchivoNoEncontrado or EEntradaSalida with the message to show the user.
    void Cargar(const QString& AArchivo, const QString& ATitulo, int APagina, int AArticulo);

    TVistaPdf* Documento() const { return FPdf; }
    TBuscadorPdf* Buscador() const { return FBuscador; }

    // Ctrl+P: Qt's print dialog, then the pages chosen there.
    void Imprimir();
    // The print path behind the dialog: the document on an already set-up
    // printer, with a progress window whose Cancelar stops it (false then).
    // Raises EEntradaSalida with the message to show.
    bool ImprimirEn(QPrinter& AImpresora);
    // For the tests: called with the progress window at each step of a print.
    void AlAvanzarImpresion(std::function<void(QProgressDialog&)> AAccion) {
        FAlAvanzarImpresion = std::move(AAccion);
    }

    void reject() override;

protected:
    void showEvent(QShowEvent* AEvento) override;
    bool eventFilter(QObject* AObjeto, QEvent* AEvento) override;

private:
    void ActualizarNavegacion();
    void CambiarPagina(int APaso);
    void IrAPagina();
    bool TeclaPagina(int ATecla);
    void CambiarZoom(int AIndice);
    void MostrarArticulo();

    // The reading aids, built and run in NominaVisorPdfLectura.cpp.
    QWidget* CrearBarraLectura();
    QWidget* CrearPanelDocumento();
    void CrearAtajos();
    void ActualizarHistorial();
    void ActualizarEsquema();
    void IrAEntradaEsquema(const QModelIndex& AIndice);
    void EnfocarBusqueda();
    bool TeclaBusqueda(int ATecla, Qt::KeyboardModifiers AModificadores);
    void BuscarAhora();
    void SiguienteCoincidencia(int APaso);
    void AlHallar(int ADesde);
    void AlTerminarBusqueda();
    void MostrarCoincidencia();
    void ActualizarResaltados();
    void ActualizarResultado();

    TVistaPdf* FPdf;
    QLineEdit* FPagina;
    QLabel* FTotal;
    QPushButton* FAnterior;
    QPushButton* FSiguiente;
    QComboBox* FZoom;
    int FArticulo = 0;
    QWidget* FBarra;
    QPushButton* FCerrar;

    QString FArchivo;
    std::function<void(QProgressDialog&)> FAlAvanzarImpresion;
    QPushButton* FAtras = nullptr;
    QPushButton* FAdelante = nullptr;
    QPushButton* FVerEsquema = nullptr;
    QLineEdit* FBuscar = nullptr;
    QToolButton* FBuscarAnterior = nullptr;
    QToolButton* FBuscarSiguiente = nullptr;
    QLabel* FResultado = nullptr;
    QTreeView* FEsquema = nullptr;
    QPdfBookmarkModel* FModeloEsquema = nullptr;
    TBuscadorPdf* FBuscador = nullptr;
    QTimer* FDemoraBusqueda = nullptr;
    int FActual = -1;              // the match shown, a position in the finder's list
    int FPaginaInicioBusqueda = 0; // the first match shown is the first from this page on
};

} // namespace almacora::visorpdf
