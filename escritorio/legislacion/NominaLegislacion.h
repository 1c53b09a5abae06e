// Salariano's modal legislation browser: the fixed table of references, a
// free-text filter, the selected norm and summary, and the way to its local PDF
// (in the PDF viewer) or its official page (in the desktop's browser).
#pragma once

#include "escritorio/dialogos/NominaDialogos.h"

#include <QDialog>
#include <filesystem>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace almacora::legislacion {

struct TReferenciaLegal;

class TfrmNominaLegislacion : public QDialog {
    Q_OBJECT
public:
    // Modal result of the close button, Esc and the close box.
    static constexpr int ResultadoCerrar = 8;

    // ACarpetaPrograma is the folder of the running executable, which holds
    // "legislacion". Error boxes, the browser and the PDF window go through ADialogos.
    TfrmNominaLegislacion(QWidget* AOwner, std::filesystem::path ACarpetaPrograma,
                          std::shared_ptr<escritorio::IDialogosSalariano> ADialogos);

    void reject() override;

private:
    void Filtrar();
    void MostrarSeleccion();
    void AbrirFuente();
    void AbrirPdf();
    void AbrirSeleccion();
    const TReferenciaLegal* Seleccionada() const;

    QLineEdit* FBuscar;
    QListWidget* FTemas;
    QLabel* FReferencia;
    QPlainTextEdit* FResumen;
    QPushButton* FAbrir;
    QPushButton* FPdf;
    std::vector<int> FResultados;

    std::filesystem::path FCarpetaPrograma;
    std::shared_ptr<escritorio::IDialogosSalariano> FDialogos;
};

// The help menu's entry: shows the browser modally over APadre and frees it
// when it closes.
void MostrarLegislacion(QWidget* APadre, const std::filesystem::path& ACarpetaPrograma,
                        std::shared_ptr<escritorio::IDialogosSalariano> ADialogos);

} // namespace almacora::legislacion
