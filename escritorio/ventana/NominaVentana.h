// Salariano's main window: the tabs, one per row of the document table, each
// with its ficha editor; the menus; and the engine jobs that create fichas and
// documents.
#pragma once

#include "escritorio/dialogos/FronteraErrores.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/EdicionFicha.h"
#include "escritorio/ficha/ValorJson.h"
#include "escritorio/trabajo/TrabajoMotor.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFileSystemWatcher;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QUndoGroup;
class QUndoStack;
class QWidget;

namespace almacora::escritorio {

class TEditorFicha;

class TfrmSalariano : public QMainWindow {
    Q_OBJECT

public:
    // ADialogos and AEjecutor default to the desktop's dialogs and the real engine.
    explicit TfrmSalariano(QWidget* AOwner = nullptr,
                           std::shared_ptr<IDialogosSalariano> ADialogos = nullptr,
                           TEjecutorMotor AEjecutor = nullptr);
    ~TfrmSalariano() override;

    bool Procesando() const { return FTrabajo->Ocupado(); }
    const std::string& Esquemas() const { return FEsquemas; }
    void SetEsquemas(const std::string& AValor);
    const std::string& FormularioSepe() const { return FPdf; }
    void SetFormularioSepe(const std::string& AValor);

    void CargarDatos(int APagina, const std::string& AArchivo);
    void GenerarEnRuta(const std::string& ARuta);
    // The ficha of the selected tab, or none.
    TValorJson* FichaActual();

    // Runs one engine job in the background (TTrabajoMotor::Iniciar, whose
    // rules hold for ATemporal and ASalidas) showing AEstado; ADespues runs on
    // this thread after success.
    void Ejecutar(std::vector<std::string> AArgs, std::string ATemporal, const std::string& AEstado,
                  std::function<void()> ADespues, std::vector<std::string> ASalidas = {});
    // Ends the running engine ("Cancelar" beside the status line): SIGTERM
    // now, SIGKILL three seconds later if it is still there.
    void CancelarTrabajo();
    // Whether the tab's ficha has edits that no save holds: its undo stack is
    // away from where it was loaded or saved, or a value is typed into the
    // value box and not applied yet.
    bool HayCambios(int APestana) const;
    // The tab's edits, to undo and redo back to the last load.
    QUndoStack* PilaDeshacer(int APestana);

    // Window events and user actions. The actions raise their errors; the
    // controls that trigger them show those in the error box.
    void PestanasChange();
    void ModalidadChange();
    void ActualizarControles();
    void ActualizarCuatroSemanas();
    void PdfSepeClick();
    void EsquemasXsdClick();
    void LegislacionClick();

    // The visible tab's editor (TEditorFicha), from the window's menus and keys.
    void AplicarValorClick();
    void AnadirFilaClick();
    void QuitarFilaClick();
    // Undo and redo on the visible tab; a pending value is applied first.
    void DeshacerClick();
    void RehacerClick();
    // The find bar: Ctrl+F shows it; F3 and Mayús+F3 go to the next and the
    // previous match, round the end.
    void BuscarClick();
    void BuscarSiguiente(bool AAdelante = true);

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

    // Fichas from outside the window (the command line, a drop, the file
    // manager), each opened as "Abrir ficha" opens one: into the tab its
    // content names without doubt (PestanaParaFicha), else the visible one,
    // with the same questions. One ficha per tab: the others are named in
    // one message. Each failure is shown; nothing raises.
    void AbrirFichas(const std::vector<std::string>& ARutas);
    // Writes each ficha with unsaved edits as a new file beside its own file
    // (a ficha never saved: in the folder of the last save, else the home
    // folder), for an end that cannot ask. One line per ficha for the user:
    // where it went, or why it could not be written.
    std::vector<std::string> GuardarCopiasSinGuardar();
    // The ficha file of each tab: where it was opened or last saved; empty
    // for a ficha never saved (made by the engine) and for no ficha.
    const std::string& ArchivoDePestana(int APestana) const;

protected:
    void closeEvent(QCloseEvent* AEvento) override;
    void dragEnterEvent(QDragEnterEvent* AEvento) override;
    void dropEvent(QDropEvent* AEvento) override;
    // The editors' text boxes: a file dropped on one opens (SoltarEnCaja).
    bool eventFilter(QObject* AObjeto, QEvent* AEvento) override;
    // A file dropped on a text box opens like one dropped on the window; true
    // when the event was such a drop.
    bool SoltarEnCaja(QEvent* AEvento);

private:
    // Window building and shared state.
    void CrearControles();
    QWidget* CrearBarraHerramientas(QWidget* AOwner);
    QWidget* CrearRelacionados(QWidget* AOwner);
    QWidget* CrearAvisoModalidad(QWidget* AOwner);
    // The window's tab chain, through the visible tab's editor.
    void EncadenarTabulacion();
    // Fits the shown window, frame included, into the screen's available area.
    void AjustarAPantalla();
    // "Edición" and the keys that change tab; the captions of Deshacer and
    // Rehacer say what they would undo or redo.
    void CrearMenuEdicion();
    void ActualizarMenuEdicion();
    int PestanaVisible() const;
    // Closing: a running job is cancelled first if the user agrees, then every
    // tab with unsaved edits asks about them.
    bool FormCloseQuery();
    std::string ElegirArchivo(const std::string& ATitulo, const std::string& AExtension,
                              const std::string& ANombreInicial, TModoArchivo AModo);
    // The desk's one error boundary (TFronteraErrores) runs every slot.
    void Accion(const std::function<void()>& AAccion) { FFrontera.Ejecutar(AAccion); }
    template <typename TEmisor, typename TSenal, typename TManejador>
    void Conectar(TEmisor* AEmisor, TSenal ASenal, TManejador AManejador) {
        FFrontera.Conectar(AEmisor, ASenal, std::move(AManejador));
    }
    // The status line of the visible tab, or of APestana.
    void MostrarEstado(const std::string& ATexto);
    void MostrarEstado(int APestana, const QString& ATexto);

    // One tab: its row of the document table and what the desk keeps for it.
    struct TPestanaVentana {
        const TPestanaFicha* Fila = nullptr;
        // Its ficha and everything that edits it; built when the tab is first
        // opened or its ficha first needed.
        TEditorFicha* Editor = nullptr;
        std::string Resultado;     // what "Abrir resultado" opens
        std::string RutaAnexo;     // what "Abrir anexo PDF" opens
        int PosicionModalidad = 0; // the position of its modality
        QString Estado;            // its own status line
        std::string Archivo;       // its ficha's file, empty before a first save
    };
    // The tabs, built from the rows, in their order.
    std::vector<TPestanaVentana> FPestanasVentana;
    TPestanaVentana& DePestana(int APestana);
    const TPestanaVentana& DePestana(int APestana) const;
    // The tab's editor, built on first use.
    TEditorFicha& EditorDe(int APestana);
    TEditorFicha& EditorVisible() { return EditorDe(PestanaVisible()); }
    // The tab's ficha, or none; builds nothing.
    TValorJson* FichaDe(int APestana) const;
    // Leaving a tab with a typed value applies it first, as leaving a row does.
    void PestanaElegida();

    // The reactions to the job's end: the continuation, or the status line and
    // the error box.
    void TrabajoTerminado(const TFinTrabajo& AFin);
    // Refuses a generation for what no output name changes: no ficha, no XSD
    // folder where the document needs one, a job running.
    void ComprobarGeneracion();
    // Shows, when the ficha's own modality is not the one chosen in the list,
    // that generating keeps the ficha's and the list only picks the next template.
    void ActualizarAvisoModalidad();
    // Watches the folders of the results and the annex, so their buttons
    // follow a file that goes or comes back while the window is idle.
    void VigilarResultados();
    // The tab's and its selected modality's rows.
    const TPestanaFicha& FilaActual() const;
    const TModalidadFicha& ModalidadActual() const;

    // Lifecycle.
    void Preparar(std::vector<std::string> AArgs, const std::string& ATemporal);
    // The reuse step of "Nueva ficha": asks, and returns the chosen files.
    std::vector<std::string> ElegirReutilizados(TReutilizacion AReutilizacion);
    // Whether the visible ficha may be replaced: the unsaved-changes question
    // when it has such, else "¿Sustituir la ficha visible?" as always.
    bool PermitirSustituir();
    // Asks "Hay cambios sin guardar…" for the visible tab APestana: Guardar
    // saves through "Guardar ficha" (true once saved), Descartar drops the
    // pending edit (true), Cancelar is false. A failed save raises.
    bool PreguntarYGuardar(int APestana);

    std::shared_ptr<IDialogosSalariano> FDialogos;
    TFronteraErrores FFrontera;
    TTrabajoMotor* FTrabajo = nullptr; // a child of the window
    std::function<void()> FDespues;    // the running job's continuation
    QFileSystemWatcher* FVigilante = nullptr;

    std::string FEsquemas;
    std::string FPdf;
    std::string FCarpetaGuardado; // the folder of the last save, for a ficha never saved
    // The title names the visible tab's ficha file and marks unsaved edits
    // as the unsaved-changes question counts them.
    void ActualizarTitulo();
    // The title, the drops and the signals they follow, once the controls exist.
    void PrepararDesdeFuera();
    int FPestanaMostrada = -1; // the tab the editors' stack shows
    QUndoGroup* FGrupoDeshacer = nullptr;
    QAction* FDeshacer = nullptr;
    QAction* FRehacer = nullptr;

    QTabBar* FPestanas = nullptr;
    QWidget* FRelacionados = nullptr;
    QComboBox* FModo = nullptr;
    QWidget* FAvisoModalidad = nullptr;
    QLabel* FTextoAviso = nullptr;
    QPushButton* FNuevaModalidad = nullptr;
    QStackedWidget* FEditores = nullptr; // one editor per opened tab
    QWidget* FZonaTrabajo = nullptr;     // shows the busy cursor during a job
    QLabel* FEstado = nullptr;
    QProgressBar* FProgreso = nullptr;
    QPushButton* FCancelar = nullptr;
    QLabel* FContexto = nullptr;
    QWidget* FFilaAnexo = nullptr;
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
};

} // namespace almacora::escritorio
