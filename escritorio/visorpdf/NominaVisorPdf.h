// Salariano's modal window for reading one PDF file: opens it at a page and,
// once shown, scrolls that page so an article's heading sits near the top.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace almacora::visorpdf {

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

    TVistaPdf* FPdf;
    QLineEdit* FPagina;
    QLabel* FTotal;
    QPushButton* FAnterior;
    QPushButton* FSiguiente;
    QComboBox* FZoom;
    int FArticulo = 0;
    QWidget* FBarra;
    QPushButton* FCerrar;
};

} // namespace almacora::visorpdf
