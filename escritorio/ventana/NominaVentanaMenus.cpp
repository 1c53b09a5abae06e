// The window's menus and keys over the visible tab's editor: "Edición" (undo,
// redo, find), changing tab, and leaving a tab.
#include "comun/Errores.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QAction>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QUndoGroup>
#include <QUndoStack>
#include <algorithm>

namespace almacora::escritorio {

// Builds the "Edición" menu and the tab-switching keys. The undo and redo actions are kept in
// FDeshacer and FRehacer so that ActualizarMenuEdicion can rename them and grey them out.
void TfrmSalariano::CrearMenuEdicion() {
    QMenu* edicion = menuBar()->addMenu(QStringLiteral("&Edición"));
    edicion->setObjectName(QStringLiteral("MenuEdicion"));
    // Adds an action with an object name, its shortcuts and its handler, and returns it so the
    // caller can keep it.
    const auto accion = [this, edicion](const char* ANombre, const char* ATexto,
                                        QList<QKeySequence> ATeclas, std::function<void()> AHacer) {
        QAction* resultado = edicion->addAction(QString::fromUtf8(ATexto));
        resultado->setObjectName(QString::fromLatin1(ANombre));
        resultado->setShortcuts(ATeclas);
        Conectar(resultado, &QAction::triggered, std::move(AHacer));
        return resultado;
    };
    FDeshacer = accion("Deshacer", "&Deshacer", {QKeySequence::Undo}, [this] { DeshacerClick(); });
    FRehacer =
        accion("Rehacer", "&Rehacer",
               {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
               [this] { RehacerClick(); });
    edicion->addSeparator();
    accion("Buscar", "&Buscar…", {QKeySequence::Find}, [this] { BuscarClick(); });
    accion("BuscarSiguiente", "Buscar &siguiente", {QKeySequence(Qt::Key_F3)},
           [this] { BuscarSiguiente(true); });
    accion("BuscarAnterior", "Buscar &anterior", {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
           [this] { BuscarSiguiente(false); });
    // The undo group changes its active stack when another tab's editor comes forward, so the undo
    // and redo captions are refreshed to match that tab.
    Conectar(FGrupoDeshacer, &QUndoGroup::activeStackChanged, [this] { ActualizarMenuEdicion(); });

    // Changing tab from the keyboard, wherever the focus is, as long as the
    // tabs may change.
    const auto pestana = [this](QList<QKeySequence> ATeclas, int APaso) {
        // The action belongs to the window with a window-wide shortcut, so the keys work from any
        // child widget.
        auto* cambio = new QAction(this);
        cambio->setShortcuts(ATeclas);
        cambio->setShortcutContext(Qt::WindowShortcut);
        addAction(cambio);
        Conectar(cambio, &QAction::triggered, [this, APaso] {
            // Adding the count before the modulo keeps the index non-negative and wraps it at both
            // ends. With three tabs, stepping -1 from tab 0 gives (0 - 1 + 3) % 3 = 2, and
            // stepping +1 from tab 2 gives (2 + 1 + 3) % 3 = 0.
            if (FPestanas->isEnabled())
                FPestanas->setCurrentIndex(
                    (FPestanas->currentIndex() + APaso + FPestanas->count()) % FPestanas->count());
        });
    };
    pestana({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    pestana({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
             QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            -1);
}

// The menu names what would be undone or redone, and is greyed when nothing
// is: the value box's own typing first, then the ficha's last change.
void TfrmSalariano::ActualizarMenuEdicion() {
    const TEditorFicha* editor = DePestana(PestanaVisible()).Editor;
    // Nothing changes while the menu is not yet built or while the visible tab has no editor.
    if (!FDeshacer || !editor)
        return;
    const QString deshacer = editor->QueDeshacer();
    const QString rehacer = editor->QueRehacer();
    // An empty description means there is nothing to undo or redo. The action is then greyed with
    // its plain caption; otherwise the caption reads, for example, "&Deshacer: " followed by the
    // editor's text.
    FDeshacer->setEnabled(!deshacer.isEmpty());
    FRehacer->setEnabled(!rehacer.isEmpty());
    FDeshacer->setText(deshacer.isEmpty() ? QStringLiteral("&Deshacer")
                                          : QStringLiteral("&Deshacer: %1").arg(deshacer));
    FRehacer->setText(rehacer.isEmpty() ? QStringLiteral("&Rehacer")
                                        : QStringLiteral("&Rehacer: %1").arg(rehacer));
}

bool TfrmSalariano::eventFilter(QObject* AObjeto, QEvent* AEvento) {
    // Drags and drops of local files on the editors' boxes are consumed here. Every other event
    // goes to the base filter.
    if (SoltarEnCaja(AEvento))
        return true;
    return QMainWindow::eventFilter(AObjeto, AEvento);
}

// This and the handlers below forward to the visible tab's editor, so menus and keys always act on
// the tab on show.
void TfrmSalariano::AplicarValorClick() {
    EditorVisible().AplicarValorClick();
}

void TfrmSalariano::AnadirFilaClick() {
    EditorVisible().AnadirFilaClick();
}

void TfrmSalariano::QuitarFilaClick() {
    EditorVisible().QuitarFilaClick();
}

void TfrmSalariano::DeshacerClick() {
    EditorVisible().DeshacerClick();
}

void TfrmSalariano::RehacerClick() {
    EditorVisible().RehacerClick();
}

void TfrmSalariano::BuscarClick() {
    EditorVisible().BuscarClick();
}

void TfrmSalariano::BuscarSiguiente(bool AAdelante) {
    EditorVisible().BuscarSiguiente(AAdelante);
}

void TfrmSalariano::PestanaElegida() {
    const int nueva = FPestanas->currentIndex();
    if (nueva >= static_cast<int>(FPestanasVentana.size())) {
        // A tab with no row behind it is refused, and the tab on show stays.
        const QSignalBlocker silencio(FPestanas);
        // Signals are blocked so that restoring the tab does not call this handler again. std::max
        // guards against FPestanaMostrada being -1 when no tab has been shown yet.
        FPestanas->setCurrentIndex(std::max(0, FPestanaMostrada));
        throw EArgumento("Pestaña desconocida.");
    }
    // A value typed on the tab being left is applied before the switch. The bar first goes back to
    // that tab, so that any error appears with its value in view.
    if (FPestanaMostrada >= 0 && nueva != FPestanaMostrada &&
        EditorDe(FPestanaMostrada).ValorPendiente()) {
        {
            const QSignalBlocker silencio(FPestanas);
            FPestanas->setCurrentIndex(FPestanaMostrada);
        }
        try {
            EditorDe(FPestanaMostrada).AplicarValorClick();
        } catch (const std::exception& error) {
            // Returning here leaves the old tab on show and skips PestanasChange.
            FDialogos->MostrarError(this, error.what()); // the clerk stays with the value
            return;
        }
        const QSignalBlocker silencio(FPestanas);
        // This switch is silent too: PestanasChange below handles the new tab once.
        FPestanas->setCurrentIndex(nueva);
    }
    PestanasChange();
}

} // namespace almacora::escritorio
