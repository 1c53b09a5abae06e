// Salariano's main window: one ficha per tab, the section tree and field list
// that edit it, and the engine jobs that create fichas and documents.
#pragma once

#include "escritorio/ficha/ValorJson.h"

#include <QFuture>
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class QVariant;
class QWidget;

namespace almacora::escritorio {

class IDialogosSalariano;
class TSelectorFecha;

// Runs the engine with an argument list and blocks until it ends; raises with
// the message for the user when it fails.
using TEjecutorMotor = std::function<void(const std::vector<std::string>&)>;

class TfrmSalariano : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int KPestanas = 4; // as CantidadPestanas of the ficha rules

    // ADialogos and AEjecutor default to the desktop's dialogs and the real engine.
    explicit TfrmSalariano(QWidget* AOwner = nullptr,
                           std::shared_ptr<IDialogosSalariano> ADialogos = nullptr,
                           TEjecutorMotor AEjecutor = nullptr);
    ~TfrmSalariano() override;

    bool Procesando() const { return FProcesando; }
    const std::string& Esquemas() const { return FEsquemas; }
    void SetEsquemas(const std::string& AValor);
    const std::string& FormularioSepe() const { return FPdf; }
    void SetFormularioSepe(const std::string& AValor);

    void CargarDatos(int APagina, const std::string& AArchivo);
    void GenerarEnRuta(const std::string& ARuta);
    // The ficha of the selected tab, or none.
    TValorJson* FichaActual();

    // Runs one engine job in the background; ADespues runs on this thread after
    // success. ATemporal (may be empty) is deleted at the end whatever happens.
    void Ejecutar(std::vector<std::string> AArgs, std::string ATemporal, const std::string& AEstado,
                  std::function<void()> ADespues);

    // Window events and user actions. The actions raise their errors; the
    // controls that trigger them show those in the error box.
    void PestanasChange();
    void ModalidadChange();
    void ActualizarControles();
    void ActualizarCuatroSemanas();
    void PdfSepeClick();
    void EsquemasXsdClick();
    void LegislacionClick();

    // The ficha's editor.
    void SeccionesChange();
    void CamposSelectItem();
    void AplicarValorClick();
    void AnadirFilaClick();
    void QuitarFilaClick();

    // Creating, opening and saving fichas.
    void NuevaFichaClick();
    void AbrirFichaClick();
    void GuardarFichaClick();
    void LeerTramosClick();

    // Document generation and its results.
    void GenerarFicheroClick();
    void AbrirResultadoClick();
    void AbrirAnexoInformativoClick();
    void GenerarAnexoInformativoClick();

protected:
    void closeEvent(QCloseEvent* AEvento) override;

private:
    // Window building and shared state.
    void CrearControles();
    QWidget* CrearBarraHerramientas(QWidget* APadre);
    QWidget* CrearRelacionados(QWidget* APadre);
    QWidget* CrearCuerpo(QWidget* APadre);
    QWidget* CrearPanelValor(QWidget* APadre);
    int PaginaActual() const;
    bool FormCloseQuery() const { return !FProcesando; }
    std::string ElegirArchivo(const std::string& ATitulo, const std::string& AExtension,
                              const std::string& ANombreInicial, bool AGuardar);
    // Runs a user action; its error goes to the error box.
    void Accion(const std::function<void()>& AAccion);
    void MostrarEstado(const std::string& ATexto);

    // Editor.
    void RellenarArbol(const TValorJson* ASeleccion);
    void RellenarLista();
    void MostrarValor();
    bool SeleccionEditable() const;
    // The list row the user has selected, or none.
    QTreeWidgetItem* FilaSeleccionada() const;
    std::string ClaveDeNodo(const QTreeWidgetItem* ANodo) const;
    // The value a node stands for, found again from the ficha through each
    // node's step (member key or element position), so a node never holds a
    // stale address after the ficha changes; none when it no longer resolves.
    TValorJson* ValorDeNodo(const QTreeWidgetItem* ANodo);
    // Adds the child nodes of ANodo. Only the branch down to ABuscado is built
    // further; other branches wait until the user expands them, so a large
    // ficha costs one node per visible row.
    void PoblarNodo(QTreeWidgetItem* ANodo, TValorJson& AValor, const TValorJson* ABuscado,
                    QTreeWidgetItem*& AEncontrado);
    void NodoExpandido(QTreeWidgetItem* ANodo);

    void CompletarTrabajo(const std::optional<std::string>& AFallo, const std::string& ATemporal,
                          const std::function<void()>& ADespues);

    // Lifecycle.
    void Preparar(std::vector<std::string> AArgs, const std::string& ACopia);

    std::shared_ptr<IDialogosSalariano> FDialogos;
    TEjecutorMotor FEjecutor;
    QFuture<void> FTarea;

    std::array<std::unique_ptr<TValorJson>, KPestanas> FDatos;
    std::array<std::string, KPestanas> FResultados;
    std::array<int, KPestanas> FOpciones{};
    std::string FEsquemas;
    std::string FPdf;
    std::string FRutaAnexo;
    bool FProcesando = false;
    bool FBloqueo = false;
    bool FLlenandoModos = false;
    QString FTextoMostrado; // what the value box showed for the selected row
    std::string FTemporalPendiente;

    QTabBar* FPestanas = nullptr;
    QWidget* FRelacionados = nullptr;
    QComboBox* FModo = nullptr;
    QTreeWidget* FArbol = nullptr;
    QTreeWidget* FLista = nullptr;
    QPlainTextEdit* FValor = nullptr;
    TSelectorFecha* FFecha = nullptr;
    QLabel* FEstado = nullptr;
    QLabel* FCampo = nullptr;
    QLabel* FContexto = nullptr;
    QCheckBox* FCuatroSemanas = nullptr;
    QCheckBox* FGenerarAnexo = nullptr;
    QPushButton* FVerAnexo = nullptr;
    QPushButton* FNuevo = nullptr;
    QPushButton* FAbrir = nullptr;
    QPushButton* FGuardar = nullptr;
    QPushButton* FGenerar = nullptr;
    QPushButton* FVer = nullptr;
    QPushButton* FXsd = nullptr;
    QPushButton* FLeer = nullptr;
    QPushButton* FFuente = nullptr;
    QPushButton* FAplicar = nullptr;
    QPushButton* FAnadir = nullptr;
    QPushButton* FQuitar = nullptr;
};

} // namespace almacora::escritorio
