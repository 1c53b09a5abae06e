// Undo and redo per tab, and each tab's place in its tree and list.
#include "comun/Errores.h"
#include "escritorio/ventana/GuardasVentana.h"
#include "escritorio/ventana/NominaVentana.h"
#include "escritorio/ventana/SelectorFecha.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUndoGroup>
#include <QUndoStack>
#include <algorithm>

namespace almacora::escritorio {

// One change of a tab's ficha on its undo stack. The stack does it when it is
// pushed, and undoes and redoes it from then on.
class TCambioDeshacible final : public QUndoCommand {
public:
    TCambioDeshacible(TfrmSalariano& AVentana, int APestana, TCambioFicha ACambio,
                      const QString& ATexto)
        : QUndoCommand(ATexto), FVentana(AVentana), FPestana(APestana),
          FCambio(std::move(ACambio)) {}

    void redo() override { FVentana.RealizarCambio(FPestana, FCambio, true); }
    void undo() override { FVentana.RealizarCambio(FPestana, FCambio, false); }

private:
    TfrmSalariano& FVentana;
    const int FPestana;
    TCambioFicha FCambio;
};

namespace {

constexpr int RolClave = Qt::UserRole; // a list row's hidden key

void Recorrer(const QTreeWidgetItem* ANodo,
              const std::function<void(const QTreeWidgetItem*)>& AVer) {
    AVer(ANodo);
    for (int I = 0; I < ANodo->childCount(); ++I)
        Recorrer(ANodo->child(I), AVer);
}

} // namespace

void TfrmSalariano::CrearMenuEdicion() {
    QMenu* Edicion = menuBar()->addMenu(QStringLiteral("&Edición"));
    Edicion->setObjectName(QStringLiteral("MenuEdicion"));
    const auto Accion_ = [this, Edicion](const char* ANombre, const char* ATexto,
                                         QList<QKeySequence> ATeclas,
                                         void (TfrmSalariano::*AHacer)()) {
        QAction* Resultado = Edicion->addAction(QString::fromUtf8(ATexto));
        Resultado->setObjectName(QString::fromLatin1(ANombre));
        Resultado->setShortcuts(ATeclas);
        Conectar(Resultado, &QAction::triggered, [this, AHacer] { (this->*AHacer)(); });
        return Resultado;
    };
    FDeshacer =
        Accion_("Deshacer", "&Deshacer", {QKeySequence::Undo}, &TfrmSalariano::DeshacerClick);
    FRehacer = Accion_(
        "Rehacer", "&Rehacer",
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        &TfrmSalariano::RehacerClick);
    Edicion->addSeparator();
    Accion_("Buscar", "&Buscar…", {QKeySequence::Find}, &TfrmSalariano::BuscarClick);
    Accion_("BuscarSiguiente", "Buscar &siguiente", {QKeySequence(Qt::Key_F3)},
            &TfrmSalariano::BuscarSiguienteClick);
    Accion_("BuscarAnterior", "Buscar &anterior", {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
            &TfrmSalariano::BuscarAnteriorClick);
    Conectar(FGrupoDeshacer, &QUndoGroup::indexChanged, [this] { ActualizarMenuEdicion(); });
    Conectar(FGrupoDeshacer, &QUndoGroup::activeStackChanged, [this] { ActualizarMenuEdicion(); });
    Conectar(FGrupoDeshacer, &QUndoGroup::cleanChanged, [this] { ActualizarMenuEdicion(); });

    // Changing tab from the keyboard, wherever the focus is, as long as the
    // tabs may change.
    const auto Pestana = [this](QList<QKeySequence> ATeclas, int APaso) {
        auto* Cambio = new QAction(this);
        Cambio->setShortcuts(ATeclas);
        Cambio->setShortcutContext(Qt::WindowShortcut);
        addAction(Cambio);
        Conectar(Cambio, &QAction::triggered, [this, APaso] {
            if (FPestanas->isEnabled())
                FPestanas->setCurrentIndex(
                    (FPestanas->currentIndex() + APaso + FPestanas->count()) % FPestanas->count());
        });
    };
    Pestana({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    Pestana({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
             QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            -1);
}

// The menu names what would be undone or redone, and is greyed when nothing
// is: the value box's own typing first, then the ficha's last change.
void TfrmSalariano::ActualizarMenuEdicion() {
    QUndoStack* Pila = FGrupoDeshacer->activeStack();
    const QString Campo = FFilaMostrada ? FFilaMostrada->text(0) : QString();
    const QString Escritura = QStringLiteral("escritura en «%1»").arg(Campo);
    const bool Deshacer = EscrituraPorDeshacer();
    const bool Rehacer = EscrituraPorRehacer();
    FDeshacer->setEnabled(Deshacer || (Pila && Pila->canUndo()));
    FRehacer->setEnabled(Rehacer || (Pila && Pila->canRedo()));
    FDeshacer->setText(Deshacer ? QStringLiteral("&Deshacer: %1").arg(Escritura)
                       : Pila && Pila->canUndo()
                           ? QStringLiteral("&Deshacer: %1").arg(Pila->undoText())
                           : QStringLiteral("&Deshacer"));
    FRehacer->setText(Rehacer ? QStringLiteral("&Rehacer: %1").arg(Escritura)
                      : Pila && Pila->canRedo()
                          ? QStringLiteral("&Rehacer: %1").arg(Pila->redoText())
                          : QStringLiteral("&Rehacer"));
}

bool TfrmSalariano::EscrituraPorDeshacer() const {
    return FValor && FFecha->isHidden() && !FValor->isReadOnly() && ValorPendiente() &&
           FValor->document()->isUndoAvailable();
}

bool TfrmSalariano::EscrituraPorRehacer() const {
    return FValor && FFecha->isHidden() && !FValor->isReadOnly() && FFilaMostrada &&
           FValor->document()->isRedoAvailable();
}

bool TfrmSalariano::eventFilter(QObject* AObjeto, QEvent* AEvento) {
    if (SoltarEnCaja(AEvento))
        return true;
    if (AObjeto == FValor && AEvento->type() == QEvent::ShortcutOverride) {
        const auto* Tecla = static_cast<const QKeyEvent*>(AEvento);
        const bool Deshacer = Tecla->matches(QKeySequence::Undo);
        const bool Rehacer =
            Tecla->matches(QKeySequence::Redo) ||
            (Tecla->key() == Qt::Key_Y && Tecla->modifiers() == Qt::ControlModifier);
        if ((Deshacer && !EscrituraPorDeshacer()) || (Rehacer && !EscrituraPorRehacer())) {
            AEvento->ignore(); // not the box's: the menu's shortcut takes it
            return true;
        }
    }
    return QMainWindow::eventFilter(AObjeto, AEvento);
}

void TfrmSalariano::HacerCambio(TCambioFicha ACambio, const std::string& ATexto) {
    const int NumeroPestana = PestanaVisible();
    DePestana(NumeroPestana)
        .Pila->push(new TCambioDeshacible(*this, NumeroPestana, std::move(ACambio),
                                          QString::fromStdString(ATexto)));
}

void TfrmSalariano::RealizarCambio(int APestana, TCambioFicha& ACambio, bool AHecho) {
    if (!DePestana(APestana).Datos)
        return;
    if (APestana != PestanaVisible()) {
        const QSignalBlocker Silencio(FPestanas);
        FPestanas->setCurrentIndex(APestana);
        PestanasChange();
    }
    Cambiar(*DePestana(APestana).Datos, ACambio, AHecho);
    ++DePestana(APestana).Cambios;
    if (FMostrarCambios)
        MostrarCambio(ACambio, AHecho);
    ActualizarControles(); // the four weeks and the annex box follow the ficha
}

void TfrmSalariano::DeshacerClick() {
    if (EscrituraPorDeshacer()) {
        FValor->undo(); // the box's own typing first, as any text box does
        return;
    }
    AplicarValorClick(); // a typed value is applied before anything is undone
    QUndoStack* Pila = DePestana(PestanaVisible()).Pila;
    if (!Pila->canUndo())
        return;
    const QString Texto = Pila->undoText();
    Pila->undo();
    MostrarEstado("Deshecho: " + Texto.toStdString() + ".");
}

void TfrmSalariano::RehacerClick() {
    if (EscrituraPorRehacer()) {
        FValor->redo();
        return;
    }
    AplicarValorClick();
    QUndoStack* Pila = DePestana(PestanaVisible()).Pila;
    if (!Pila->canRedo())
        return;
    const QString Texto = Pila->redoText();
    Pila->redo();
    MostrarEstado("Rehecho: " + Texto.toStdString() + ".");
}

TfrmSalariano::TLugarPestana TfrmSalariano::LugarActual() const {
    TLugarPestana Lugar;
    if (const QTreeWidgetItem* Raiz = FArbol->topLevelItem(0))
        Recorrer(Raiz, [&](const QTreeWidgetItem* ANodo) {
            if (ANodo->isExpanded())
                Lugar.Abiertos.push_back(CaminoDeNodo(ANodo));
        });
    if (const QTreeWidgetItem* Nodo = FArbol->currentItem())
        Lugar.Seleccion = CaminoDeNodo(Nodo);
    if (const QTreeWidgetItem* Fila = FilaSeleccionada())
        Lugar.Fila = Fila->data(0, RolClave).toString();
    Lugar.Arbol = FArbol->verticalScrollBar()->value();
    Lugar.Lista = FLista->verticalScrollBar()->value();
    return Lugar;
}

// Parents come before their children in Abiertos, so each branch is built
// before what lies below it is opened.
void TfrmSalariano::RestaurarLugar(const TLugarPestana& ALugar) {
    QTreeWidgetItem* Raiz = FArbol->topLevelItem(0);
    if (!Raiz)
        return;
    {
        const TBloqueo Bloqueo(FBloqueo, true);
        const TSinRepintar SinRepintar(FArbol);
        Raiz->setExpanded(false);
        for (const TCaminoFicha& Camino : ALugar.Abiertos)
            if (QTreeWidgetItem* Nodo = NodoDeCamino(Camino))
                Nodo->setExpanded(true);
        if (ALugar.Seleccion)
            if (QTreeWidgetItem* Nodo = NodoDeCamino(*ALugar.Seleccion))
                FArbol->setCurrentItem(Nodo);
    }
    RellenarLista();
    if (!ALugar.Fila.isEmpty())
        SeleccionarFilaDeClave(ALugar.Fila);
    // The views lay out their rows now, so the scroll bars know their range.
    FArbol->doItemsLayout();
    FLista->doItemsLayout();
    FArbol->verticalScrollBar()->setValue(ALugar.Arbol);
    FLista->verticalScrollBar()->setValue(ALugar.Lista);
}

// Leaving a tab with a typed value applies it first, as leaving a row does.
void TfrmSalariano::PestanaElegida() {
    const int Nueva = FPestanas->currentIndex();
    if (Nueva >= static_cast<int>(FPestanasVentana.size())) {
        // A tab with no row behind it is refused, and the tab on show stays.
        const QSignalBlocker Silencio(FPestanas);
        FPestanas->setCurrentIndex(std::max(0, FPestanaMostrada));
        throw EArgumento("Pestaña desconocida.");
    }
    if (FPestanaMostrada >= 0 && Nueva != FPestanaMostrada && ValorPendiente()) {
        {
            const QSignalBlocker Silencio(FPestanas);
            FPestanas->setCurrentIndex(FPestanaMostrada);
        }
        if (!AplicarAlSalir())
            return;
        const QSignalBlocker Silencio(FPestanas);
        FPestanas->setCurrentIndex(Nueva);
    }
    PestanasChange();
}

} // namespace almacora::escritorio
