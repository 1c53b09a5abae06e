// The editor of one tab's ficha: the section tree and the field list over
// the ficha's item models, the value box (or the date picker) with its
// buttons, the tab's undo stack, its find bar and its place. Each tab has one,
// built when the tab is first opened; the window around it keeps the tabs, the
// menus and the engine jobs.
#pragma once

#include "escritorio/dialogos/FronteraErrores.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ficha/BusquedaFicha.h"
#include "escritorio/ficha/EdicionFicha.h"

#include <QPersistentModelIndex>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeView;
class QUndoStack;
class QVBoxLayout;

namespace almacora::escritorio {

class TBarraBusqueda;
class TModeloCampos;
class TModeloSecciones;
class TSelectorFecha;

class TEditorFicha final : public QWidget {
    Q_OBJECT

public:
    // AFiltroCajas watches the editor's text boxes (the window opens files
    // dropped on them); none: nobody does.
    TEditorFicha(QWidget* AOwner, std::shared_ptr<IDialogosSalariano> ADialogos,
                 QObject* AFiltroCajas = nullptr);
    ~TEditorFicha() override;

    // The ficha, or none before the first one.
    TValorJson* Ficha() const { return FFicha.get(); }
    // Shows a new ficha from its top level: nothing to undo, nothing unsaved.
    void CargarFicha(std::unique_ptr<TValorJson> AFicha);
    QUndoStack* Pila() const { return FPila; }
    // Changes done or undone since the editor was built, for what must notice any.
    unsigned Cambios() const { return FCambios; }
    // Whether the ficha has edits no save holds: the undo stack is away from
    // where it was loaded or saved, or a typed value is not applied yet.
    bool HayCambios() const;
    // A value typed into the box (or set in the date picker) and not applied.
    bool ValorPendiente() const;
    // Shows the selected field again, dropping a value typed and not applied.
    void DescartarValorPendiente() { MostrarValor(); }

    // The user's actions; each raises its error for the caller's boundary.
    void AplicarValorClick();
    void AnadirFilaClick();
    void QuitarFilaClick();
    // Undo and redo: the value box's own typing first, as any text box does;
    // else a pending value is applied, then the ficha's last change goes.
    void DeshacerClick();
    void RehacerClick();
    // The find bar: shown and focused; F3 and Mayús+F3 go to the next and the
    // previous match, round the end.
    void BuscarClick();
    void BuscarSiguiente(bool AAdelante = true);
    // Every change to the ficha from outside the editor goes through here,
    // onto the undo stack.
    void HacerCambio(TCambioFicha ACambio, const std::string& ATexto);

    // What "Deshacer" and "Rehacer" would undo or redo now ("" for nothing):
    // the value box's typing, else the undo stack's next step.
    QString QueDeshacer() const;
    QString QueRehacer() const;
    // Alt+K and Alt+V reach the list and the value box.
    void IrALista();
    void IrAlValor();
    // The first and last controls of the editor in the window's tab chain.
    QWidget* PrimerControl() const;
    QWidget* UltimoControl() const;

signals:
    // The ficha changed (a change done or undone): what follows it in the window.
    void FichaCambiada();
    // The edit state changed (typing, undo, selection): the menu and the title.
    void EdicionCambiada();
    // A line for the tab's status line.
    void Estado(const QString& ATexto);

protected:
    bool eventFilter(QObject* AObjeto, QEvent* AEvento) override;

private:
    friend class TCambioDeshacible;
    void CrearControles();
    QWidget* CrearPanelValor(QWidget* AOwner);
    void CrearBarraBusqueda();
    void MostrarEstado(const std::string& ATexto);

    // Showing the ficha.
    void RellenarLista();
    void MostrarValor();
    bool SeleccionEditable() const;
    QModelIndex SeccionActual() const;
    // The list row the user has selected, or none.
    QModelIndex FilaSeleccionada() const;
    QString ClaveDeFila(const QModelIndex& AFila) const;
    std::string TextoDeFila(const QModelIndex& AFila) const;
    void SeleccionarSeccion(const QModelIndex& ASeccion);
    void SeleccionarFila(int AFila);
    void SeleccionarFilaDeClave(const QString& AClave);

    // Moving away from the shown row applies its pending value first.
    void SeccionesChange();
    void CamposSelectItem();
    bool AplicarAlSalir();
    void VolverAlValor();
    // AMostrar false: the selection is moving elsewhere, so the change shows
    // in its row alone.
    void AplicarValor(const QModelIndex& ASeccion, const QModelIndex& AFila, bool AMostrar);

    // Every change goes through the undo stack: doing or undoing it
    // (RealizarCambio) changes the ficha, the models follow, and the change
    // is shown where it happened (MostrarCambio).
    void Apilar(TCambioFicha ACambio, const std::string& ATexto, bool AMostrar);
    void RealizarCambio(TCambioFicha& ACambio, bool AHecho, bool AMostrar);
    void MostrarCambio(const TCambioFicha& ACambio, bool AHecho);
    bool EscrituraPorDeshacer() const;
    bool EscrituraPorRehacer() const;

    // Find.
    void BusquedaEditada();
    void CerrarBusqueda();
    void MostrarResultadoBusqueda();
    void IrACoincidencia(const TCoincidenciaFicha& ACoincidencia);

    std::shared_ptr<IDialogosSalariano> FDialogos;
    TFronteraErrores FFrontera;
    QObject* FFiltroCajas;
    std::unique_ptr<TValorJson> FFicha;
    TModeloSecciones* FModeloSecciones = nullptr;
    TModeloCampos* FModeloCampos = nullptr;
    QUndoStack* FPila = nullptr;
    unsigned FCambios = 0;
    // While it holds, the editor is refilling its tree or list: their change
    // events do nothing (set through TBloqueo only).
    bool FBloqueo = false;
    QPersistentModelIndex FSeccionMostrada; // the section the list shows
    QPersistentModelIndex FFilaMostrada;    // the row the value box shows
    QString FTextoMostrado;                 // what the value box showed for it
    // The row last shown in each section, selected again on coming back.
    std::map<TCaminoFicha, QString> FFilasDeSeccion;

    // Find: the matches of the ficha as it was when searched.
    std::vector<TCoincidenciaFicha> FCoincidencias;
    std::optional<std::pair<unsigned, QString>> FBusquedaHecha; // changes, text
    int FCoincidenciaActual = -1;
    QVBoxLayout* FColumna = nullptr;
    TBarraBusqueda* FBarraBusqueda = nullptr; // none until first asked for

    QTreeView* FArbol = nullptr;
    QTreeView* FLista = nullptr;
    QLabel* FCampo = nullptr;
    QPlainTextEdit* FValor = nullptr;
    QVBoxLayout* FColumnaValor = nullptr;
    TSelectorFecha* FFecha = nullptr; // none until a date field first shows
    // The date picker, built the first time a date field shows.
    TSelectorFecha& Fecha();
    // Whether the date picker stands in the value box's place.
    bool ConFecha() const;
    QPushButton* FAplicar = nullptr;
    QPushButton* FAnadir = nullptr;
    QPushButton* FQuitar = nullptr;
};

} // namespace almacora::escritorio
