// Salariano's main window: one ficha per tab, the section tree and field list
// that edit it, and the engine jobs that create fichas and documents.
#pragma once

#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ficha/BusquedaFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/EdicionFicha.h"
#include "escritorio/ficha/ValorJson.h"
#include "escritorio/trabajo/TrabajoMotor.h"

#include <QMainWindow>
#include <functional>
#include <map>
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
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class QUndoGroup;
class QUndoStack;
class QVariant;
class QWidget;

namespace almacora::escritorio {

class TSelectorFecha;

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
    QUndoStack* PilaDeshacer(int APestana) const;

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
    // Undo and redo on the visible tab; a pending value is applied first.
    void DeshacerClick();
    void RehacerClick();
    // The find bar: Ctrl+F shows it; F3 and Mayús+F3 go to the next and the
    // previous match, round the end.
    void BuscarClick();
    void BuscarSiguiente(bool AAdelante = true);
    void BuscarSiguienteClick() { BuscarSiguiente(true); }
    void BuscarAnteriorClick() { BuscarSiguiente(false); }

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
    // The text boxes' drops open fichas (SoltarEnCaja); the value box's undo
    // and redo keys stay the box's while it has typing of its own to undo or
    // redo, otherwise they reach "Edición".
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
    QWidget* CrearCuerpo(QWidget* AOwner);
    QWidget* CrearPanelValor(QWidget* AOwner);
    void EncadenarTabulacion();
    // Fits the shown window, frame included, into the screen's available area.
    void AjustarAPantalla();
    // Builds the find bar in its place, once.
    void CrearBarraBusqueda();
    // "Edición" and the keys that change tab; the captions of Deshacer and
    // Rehacer say what they would undo or redo.
    void CrearMenuEdicion();
    void ActualizarMenuEdicion();
    // Whether the value box holds typing of its own to undo (not applied yet)
    // or to redo.
    bool EscrituraPorDeshacer() const;
    bool EscrituraPorRehacer() const;
    int PestanaVisible() const;
    // Closing: a running job is cancelled first if the user agrees, then every
    // tab with unsaved edits asks about them.
    bool FormCloseQuery();
    std::string ElegirArchivo(const std::string& ATitulo, const std::string& AExtension,
                              const std::string& ANombreInicial, TModoArchivo AModo);
    // The one error boundary of the desk: runs a user action or any other
    // slot; its error, of whatever kind, goes to the error box, and the
    // program and its fichas stay.
    void Accion(const std::function<void()>& AAccion);
    void MostrarFallo(const std::string& AMensaje) noexcept;
    // Connects a signal to AManejador through Accion: no slot of the desk lets
    // an exception reach Qt.
    template <typename TEmisor, typename TSenal, typename TManejador>
    void Conectar(TEmisor* AEmisor, TSenal ASenal, TManejador AManejador) {
        connect(AEmisor, ASenal, this,
                [this, Manejador = std::move(AManejador)] { Accion(Manejador); });
    }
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
    TCaminoFicha CaminoDeNodo(const QTreeWidgetItem* ANodo) const;
    // The node of a place, its branch built on the way; none when absent.
    QTreeWidgetItem* NodoDeCamino(const TCaminoFicha& ACamino);
    void ConstruirHijos(QTreeWidgetItem* ANodo);
    // Adds the child nodes of ANodo. Only the branch down to ABuscado is built
    // further; other branches wait until the user expands them, so a large
    // ficha costs one node per visible row.
    void PoblarNodo(QTreeWidgetItem* ANodo, TValorJson& AValor, const TValorJson* ABuscado,
                    QTreeWidgetItem*& AEncontrado);
    void NodoExpandido(QTreeWidgetItem* ANodo);

    void SeleccionarFila(int AIndice);
    void SeleccionarFilaDeClave(const QString& AClave);
    bool ValorPendiente() const;
    // Leaving the shown row applies its pending value first; false (with the
    // error shown) when the value is refused, and the user stays.
    bool AplicarAlSalir();
    void VolverAlValor();
    void AplicarValor(QTreeWidgetItem* ANodo, QTreeWidgetItem* AFila, bool AMostrar);
    void PestanaElegida();

    // Every change to a ficha goes through the tab's undo stack: HacerCambio
    // pushes it, and doing or undoing it (RealizarCambio) changes the ficha
    // and shows the change in the tree and the list (MostrarCambio).
    friend class TCambioDeshacible;
    void HacerCambio(TCambioFicha ACambio, const std::string& ATexto);
    void RealizarCambio(int APestana, TCambioFicha& ACambio, bool AHecho);
    void MostrarCambio(const TCambioFicha& ACambio, bool AHecho);

    // Each tab's place in its tree and list, kept while another tab shows.
    struct TLugarPestana {
        std::vector<TCaminoFicha> Abiertos;
        std::optional<TCaminoFicha> Seleccion;
        QString Fila; // hidden key of the selected row
        int Arbol = 0, Lista = 0;
    };
    TLugarPestana LugarActual() const;

    // One tab: its row of the document table and what the desk keeps for it.
    struct TPestanaVentana {
        const TPestanaFicha* Fila = nullptr;
        std::unique_ptr<TValorJson> Datos;  // its ficha, or none
        std::string Resultado;              // what "Abrir resultado" opens
        std::string RutaAnexo;              // what "Abrir anexo PDF" opens
        int PosicionModalidad = 0;          // the position of its modality
        std::optional<TLugarPestana> Lugar; // its place, kept while another tab shows
        QUndoStack* Pila = nullptr;         // its edits, a child of the undo group
        QString TextoBuscado;               // its find bar's text
        bool BarraVisible = false;          // whether its find bar shows
        unsigned Cambios = 0;               // changes done or undone, for what must notice any
        QString Estado;                     // its own status line
        std::string Archivo;                // its ficha's file, empty before a first save
        // The row last shown in each section, selected again on coming back.
        std::map<TCaminoFicha, QString> FilasDeSeccion;
    };
    // The tabs, built from the rows, in their order.
    std::vector<TPestanaVentana> FPestanasVentana;
    TPestanaVentana& DePestana(int APestana);
    const TPestanaVentana& DePestana(int APestana) const;
    void RestaurarLugar(const TLugarPestana& ALugar);

    // Find.
    void BusquedaEditada();
    void MostrarResultadoBusqueda();
    void IrACoincidencia(const TCoincidenciaFicha& ACoincidencia);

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
    bool FBloqueo = false;
    QString FTextoMostrado;                   // what the value box showed for the selected row
    bool FMostrarCambios = true;              // whether a change done shows in tree and list
    QTreeWidgetItem* FNodoMostrado = nullptr; // the section the list shows
    QTreeWidgetItem* FFilaMostrada = nullptr; // the row the value box shows
    int FPestanaMostrada = -1;                // the tab the tree and list show
    QUndoGroup* FGrupoDeshacer = nullptr;
    QAction* FDeshacer = nullptr;
    QAction* FRehacer = nullptr;
    // Find: the matches of the visible tab's ficha as it was when searched.
    std::vector<TCoincidenciaFicha> FCoincidencias;
    std::optional<std::tuple<int, unsigned, QString>> FBusquedaHecha; // tab, changes, text
    int FCoincidenciaActual = -1;
    QWidget* FZonaBusqueda = nullptr;  // where the find bar goes once built
    QWidget* FBarraBusqueda = nullptr; // none until first asked for
    QLineEdit* FBuscar = nullptr;
    QLabel* FResultadoBusqueda = nullptr;

    QTabBar* FPestanas = nullptr;
    QWidget* FRelacionados = nullptr;
    QComboBox* FModo = nullptr;
    QWidget* FAvisoModalidad = nullptr;
    QLabel* FTextoAviso = nullptr;
    QPushButton* FNuevaModalidad = nullptr;
    QTreeWidget* FArbol = nullptr;
    QTreeWidget* FLista = nullptr;
    QPlainTextEdit* FValor = nullptr;
    TSelectorFecha* FFecha = nullptr;
    QWidget* FZonaTrabajo = nullptr; // shows the busy cursor during a job
    QLabel* FEstado = nullptr;
    QProgressBar* FProgreso = nullptr;
    QPushButton* FCancelar = nullptr;
    QLabel* FCampo = nullptr;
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
    QPushButton* FAplicar = nullptr;
    QPushButton* FAnadir = nullptr;
    QPushButton* FQuitar = nullptr;
};

} // namespace almacora::escritorio
