// The editor's controls and how the ficha shows in them: the section tree,
// the field list and the value box.
#include "escritorio/editor/EditorFicha.h"

#include "comun/Texto.h"
#include "escritorio/dialogos/BotonesQt.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/editor/BarraBusqueda.h"
#include "escritorio/editor/GuardasEditor.h"
#include "escritorio/editor/SelectorFecha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/modelo/ModeloCampos.h"
#include "escritorio/modelo/ModeloSecciones.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>

namespace almacora::escritorio {

namespace {

// Builds the tree view that both the section tree and the field list use: read-only, one row
// selected at a time, with an object name and an accessible name.
QTreeView* Vista(QWidget* AOwner, const char* ANombre, const char* AAccesible) {
    auto* vista = new QTreeView(AOwner);
    vista->setObjectName(QString::fromLatin1(ANombre));
    vista->setAccessibleName(QString::fromUtf8(AAccesible));
    vista->setUniformRowHeights(true); // one line of text each: thousands lay out at once
    // Rows are never edited in place, so every change passes through the value box and the
    // buttons, and from there onto the undo stack.
    vista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vista->setSelectionMode(QAbstractItemView::SingleSelection);
    return vista;
}

} // namespace

// The undo stack and both models must exist before CrearControles, which hands the models to the
// views and connects to them. The closing RellenarLista fills the list while there is still no
// ficha.
TEditorFicha::TEditorFicha(QWidget* AOwner, std::shared_ptr<IDialogosSalariano> ADialogos,
                           QObject* AFiltroCajas)
    : QWidget(AOwner), FDialogos(std::move(ADialogos)), FFrontera(this, FDialogos),
      FFiltroCajas(AFiltroCajas) {
    setObjectName(QStringLiteral("EditorFicha"));
    FPila = new QUndoStack(this);
    FModeloSecciones = new TModeloSecciones(this);
    FModeloCampos = new TModeloCampos(this);
    CrearControles();
    // Undo and redo change the stack's index, and a save or a load moves its clean point; either
    // one changes the menu's undo texts and the title's unsaved mark.
    FFrontera.Conectar(FPila, &QUndoStack::indexChanged, [this] { emit EdicionCambiada(); });
    FFrontera.Conectar(FPila, &QUndoStack::cleanChanged, [this] { emit EdicionCambiada(); });
    RellenarLista();
}

// QWidget deletes the children after this destructor: nothing they say on
// the way may reach the editor, nor through it the window.
TEditorFicha::~TEditorFicha() {
    // The editor stops emitting its own signals, and every emitter listed here is cut off from it.
    // A late signal from a child being deleted then cannot call into an editor that is already
    // half destroyed.
    blockSignals(true);
    for (QObject* emisor :
         {static_cast<QObject*>(FPila), static_cast<QObject*>(FModeloSecciones),
          static_cast<QObject*>(FModeloCampos), static_cast<QObject*>(FArbol->selectionModel()),
          static_cast<QObject*>(FLista->selectionModel()), static_cast<QObject*>(FValor)})
        emisor->disconnect(this);
    // The date picker exists only after a date field has been shown, so its two controls are cut
    // off only when it was built.
    if (FFecha) {
        FFecha->Editor()->disconnect(this);
        FFecha->Casilla()->disconnect(this);
    }
}

// Lays out an outer column holding a body, with the tree on the left of a splitter and the field
// list and value panel on the right; the find bar is later put above the body at index 0.
void TEditorFicha::CrearControles() {
    FColumna = new QVBoxLayout(this);
    FColumna->setContentsMargins(0, 0, 0, 0);
    FColumna->setSpacing(0);
    // The find bar goes first, once asked for (CrearBarraBusqueda).
    auto* cuerpo = new QWidget(this);
    auto* fila = new QHBoxLayout(cuerpo);
    fila->setContentsMargins(12, 4, 12, 5);
    auto* divisor = new QSplitter(Qt::Horizontal, cuerpo);
    divisor->setHandleWidth(8);
    divisor->setChildrenCollapsible(false);
    fila->addWidget(divisor);
    // With stretch 1 the body takes all the height the find bar leaves.
    FColumna->addWidget(cuerpo, 1);

    auto* izquierda = new QWidget(divisor);
    auto* columnaIzquierda = new QVBoxLayout(izquierda);
    columnaIzquierda->setContentsMargins(0, 0, 0, 0);
    columnaIzquierda->setSpacing(0);
    auto* secciones = new QLabel(QStringLiteral("Secciones de la &ficha"), izquierda);
    QFont negrita = secciones->font();
    negrita.setBold(true);
    secciones->setFont(negrita);
    secciones->setFixedHeight(29);
    columnaIzquierda->addWidget(secciones);
    FArbol = Vista(izquierda, "Secciones", "Secciones de la ficha");
    FArbol->setHeaderHidden(true);
    FArbol->setModel(FModeloSecciones);
    // Alt+F on the label moves focus to the tree.
    secciones->setBuddy(FArbol); // Alt+F
    columnaIzquierda->addWidget(FArbol, 1);

    auto* derecha = new QWidget(divisor);
    auto* columnaDerecha = new QVBoxLayout(derecha);
    columnaDerecha->setContentsMargins(0, 0, 0, 0);
    columnaDerecha->setSpacing(0);
    FLista = Vista(derecha, "Campos", "Campos de la sección");
    FLista->setModel(FModeloCampos);
    FLista->setRootIsDecorated(false);
    FLista->setItemsExpandable(false);
    FLista->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLista->setColumnWidth(0, 230);
    FLista->setColumnWidth(1, 440);
    FLista->setToolTip(QStringLiteral("Campos de la sección (Alt+K)"));
    columnaDerecha->addWidget(FLista, 1);
    columnaDerecha->addWidget(CrearPanelValor(derecha));

    divisor->addWidget(izquierda);
    divisor->addWidget(derecha);
    // Only the right pane stretches, so widening the window widens the list while the tree keeps
    // its 265.
    divisor->setStretchFactor(1, 1);
    divisor->setSizes({265, 800});

    // This watches the current index, not the selection. SeccionesChange may refuse the move and
    // restore the old section.
    FFrontera.Conectar(FArbol->selectionModel(), &QItemSelectionModel::currentChanged,
                       [this] { SeccionesChange(); });
    // A branch is built when it is first opened, shown or not.
    connect(FArbol, &QTreeView::expanded, this, [this](const QModelIndex& AIndice) {
        // This handler takes the index as an argument, so it is connected directly and its work
        // runs through FFrontera, the same as the handlers connected through Conectar.
        FFrontera.Ejecutar([&] {
            if (FModeloSecciones->canFetchMore(AIndice))
                FModeloSecciones->fetchMore(AIndice);
        });
    });
    // A row losing its selection runs nothing.
    FFrontera.Conectar(FLista->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
        // FilaSeleccionada reads the selection, so a change that leaves no selected row shows
        // nothing new.
        if (FilaSeleccionada().isValid())
            CamposSelectItem();
    });
    // The tab chain: tree, list, value box (or date picker), then the buttons.
    QWidget* const cadena[] = {FArbol, FLista, FValor, FAplicar, FAnadir, FQuitar};
    for (std::size_t i = 1; i < std::size(cadena); ++i)
        setTabOrder(cadena[i - 1], cadena[i]);
}

QWidget* TEditorFicha::CrearPanelValor(QWidget* AOwner) {
    auto* panel = new QWidget(AOwner);
    // Fixed heights keep the buttons in place when the date picker takes the value box's place:
    // 135 for the panel and 55 for the editor area.
    panel->setFixedHeight(135);
    auto* columna = new QVBoxLayout(panel);
    columna->setContentsMargins(0, 9, 0, 8);
    columna->setSpacing(3);
    FCampo = new QLabel(panel);
    FCampo->setObjectName(QStringLiteral("Campo"));
    QFont negrita = FCampo->font();
    negrita.setBold(true);
    FCampo->setFont(negrita);
    FCampo->setFixedHeight(20);
    // The value box or, for a date, the date picker in its place.
    auto* editor = new QWidget(panel);
    editor->setFixedHeight(55);
    // FValor sits at index 0 with a stretch after it; Fecha() puts the picker at index 1, between
    // them.
    FColumnaValor = new QVBoxLayout(editor);
    FColumnaValor->setContentsMargins(0, 0, 0, 0);
    FValor = new QPlainTextEdit(editor);
    FValor->setObjectName(QStringLiteral("ValorCampo"));
    FValor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FValor->setTabChangesFocus(true); // Tab moves on; a value never holds a tab typed here
    FValor->setToolTip(QStringLiteral("Valor del campo (Alt+V)"));
    // eventFilter lets Ctrl+Z and Ctrl+Y through to the box only while the box has typing of its
    // own to undo or redo.
    FValor->installEventFilter(this); // Ctrl+Z: the box's own typing first, then the ficha
    if (FFiltroCajas) {
        FValor->installEventFilter(FFiltroCajas);
        // The viewport gets the filter too, because a QPlainTextEdit takes mouse and drop events
        // on its viewport, not on itself.
        FValor->viewport()->installEventFilter(FFiltroCajas);
    }
    FColumnaValor->addWidget(FValor);
    FColumnaValor->addStretch(1);
    FAplicar = NuevoBotonDeFila(panel, "AplicarValor", "A&plicar valor", 132);
    FAnadir = NuevoBotonDeFila(panel, "AnadirFila", "Aña&dir", 100);
    FQuitar = NuevoBotonDeFila(panel, "QuitarFila", "&Quitar", 100);
    auto* botones = new QHBoxLayout;
    botones->setSpacing(9);
    for (QWidget* control : {FAplicar, FAnadir, FQuitar})
        botones->addWidget(control);
    botones->addStretch(1);
    columna->addWidget(FCampo);
    columna->addWidget(editor);
    columna->addSpacing(6);
    columna->addLayout(botones);

    FFrontera.Conectar(FAplicar, &QPushButton::clicked, [this] { AplicarValorClick(); });
    FFrontera.Conectar(FAnadir, &QPushButton::clicked, [this] { AnadirFilaClick(); });
    FFrontera.Conectar(FQuitar, &QPushButton::clicked, [this] { QuitarFilaClick(); });
    // Typing, and the picker's changes, are edits the menu and the title follow.
    FFrontera.Conectar(FValor, &QPlainTextEdit::textChanged, [this] { emit EdicionCambiada(); });
    FFrontera.Conectar(FValor, &QPlainTextEdit::undoAvailable, [this] { emit EdicionCambiada(); });
    FFrontera.Conectar(FValor, &QPlainTextEdit::redoAvailable, [this] { emit EdicionCambiada(); });
    return panel;
}

// The picker is built on first use and reused after that. It starts hidden, and MostrarValor shows
// it only for a date field.
TSelectorFecha& TEditorFicha::Fecha() {
    if (FFecha)
        return *FFecha;
    FFecha = new TSelectorFecha(FValor->parentWidget());
    FFecha->setObjectName(QStringLiteral("Calendario"));
    FFecha->setFixedSize(215, 28);
    FFecha->hide();
    FColumnaValor->insertWidget(1, FFecha);
    // In the tab chain where the value box is.
    setTabOrder(FValor, FFecha->Casilla());
    setTabOrder(FFecha->Casilla(), FFecha->Editor());
    setTabOrder(FFecha->Editor(), FAplicar);
    FFrontera.Conectar(FFecha->Editor(), &QDateEdit::dateChanged,
                       [this] { emit EdicionCambiada(); });
    FFrontera.Conectar(FFecha->Casilla(), &QCheckBox::toggled, [this] { emit EdicionCambiada(); });
    return *FFecha;
}

bool TEditorFicha::ConFecha() const {
    // True only once the picker is built and MostrarValor has shown it for the current row.
    return FFecha && !FFecha->isHidden();
}

void TEditorFicha::MostrarEstado(const std::string& ATexto) {
    emit Estado(Q(ATexto));
}

QWidget* TEditorFicha::PrimerControl() const {
    return FArbol;
}

QWidget* TEditorFicha::UltimoControl() const {
    return FQuitar;
}

void TEditorFicha::IrALista() {
    FLista->setFocus(Qt::ShortcutFocusReason);
}

void TEditorFicha::IrAlValor() {
    // With the picker showing, Alt+V lands on its check box, since the value box is hidden then.
    if (!ConFecha())
        FValor->setFocus(Qt::ShortcutFocusReason);
    else
        FFecha->Casilla()->setFocus(Qt::ShortcutFocusReason);
}

void TEditorFicha::CargarFicha(std::unique_ptr<TValorJson> AFicha) {
    FFicha = std::move(AFicha);
    // Clearing the stack leaves nothing to undo, and its clean point becomes the loaded state.
    FPila->clear();
    // Find caches its matches under the pair of FCambios and the search text. Raising the count
    // makes the next search look again in the new ficha.
    ++FCambios;
    // Remembered rows are keyed by paths into the old ficha, so they are dropped.
    FFilasDeSeccion.clear();
    FBusquedaHecha.reset();
    FCoincidenciaActual = -1;
    {
        // While the tree is refilled its currentChanged is ignored. Otherwise SeccionesChange
        // would compare against the old ficha's shown section and try to apply a value to it.
        const TBloqueo bloqueo(FBloqueo, true);
        const TSinRepintar sinRepintar(FArbol);
        FModeloSecciones->MostrarFicha(FFicha.get());
        const QModelIndex raiz = FModeloSecciones->index(0, 0);
        FArbol->setExpanded(raiz, true);
        FArbol->setCurrentIndex(raiz);
    }
    // Refills once, after the block is lifted, from the root section made current above.
    RellenarLista();
    emit FichaCambiada();
}

QModelIndex TEditorFicha::SeccionActual() const {
    return FArbol->currentIndex();
}

QModelIndex TEditorFicha::FilaSeleccionada() const {
    // Not the current row: a click on the list's empty space or Ctrl with an
    // arrow key leaves a row current that is not selected.
    const QModelIndexList filas = FLista->selectionModel()->selectedRows();
    // With single selection there is at most one selected row.
    return filas.isEmpty() ? QModelIndex() : filas.constFirst();
}

QString TEditorFicha::ClaveDeFila(const QModelIndex& AFila) const {
    // The key comes from RolClave in column 0, not from the text the row displays.
    return AFila.siblingAtColumn(0).data(TModeloCampos::RolClave).toString();
}

std::string TEditorFicha::TextoDeFila(const QModelIndex& AFila) const {
    return AFila.siblingAtColumn(1).data().toString().toStdString();
}

// Walks up from the current section to the root. A read-only key on the section or on any ancestor
// makes the whole branch read-only; with no section nothing is editable.
bool TEditorFicha::SeleccionEditable() const {
    QModelIndex seccion = SeccionActual();
    if (!seccion.isValid())
        return false;
    for (; seccion.isValid(); seccion = seccion.parent())
        if (EsClaveSoloLectura(FModeloSecciones->ClaveDe(seccion)))
            return false;
    return true;
}

void TEditorFicha::RellenarLista() {
    {
        const TBloqueo bloqueo(FBloqueo, true);
        const TSinRepintar sinRepintar(FLista);
        const QModelIndex seccion = SeccionActual();
        // Set before the list is filled, so SeccionesChange can tell later whether the tree has
        // moved away from what the list shows.
        FSeccionMostrada = seccion;
        std::optional<TCaminoFicha> camino;
        if (seccion.isValid())
            camino = FModeloSecciones->CaminoDe(seccion);
        FModeloCampos->MostrarSeccion(FFicha.get(), camino);
        // Back in a section, the row the clerk left; else its first.
        if (FModeloCampos->rowCount() > 0) {
            int elegida = 0;
            if (camino)
                if (const auto recordada = FFilasDeSeccion.find(*camino);
                    recordada != FFilasDeSeccion.end())
                    elegida = std::max(0, FModeloCampos->FilaDeClave(recordada->second));
            // This happens under the block, so CamposSelectItem ignores the new selection;
            // MostrarValor runs once, after the block ends.
            FLista->setCurrentIndex(FModeloCampos->index(elegida, 0));
        }
        const TValorJson* valor = FModeloSecciones->ValorDe(seccion);
        // Añadir works on a list, which gets a new element, or on a section that takes new
        // members, and only when the branch is editable.
        FAnadir->setEnabled(
            SeleccionEditable() && valor &&
            (valor->EsLista() || EsSeccionAmpliable(FModeloSecciones->ClaveDe(seccion))));
    }
    MostrarValor();
}

void TEditorFicha::MostrarValor() {
    FCampo->clear();
    FValor->clear();
    FValor->setAccessibleName(QStringLiteral("Valor del campo"));
    FTextoMostrado.clear();
    if (FFecha)
        FFecha->hide();
    const QModelIndex seccion = SeccionActual();
    const TValorJson* valor = FModeloSecciones->ValorDe(seccion);
    const QModelIndex fila = FilaSeleccionada();
    // FFilaMostrada is a persistent index, so it follows the row when the model changes.
    // ValorPendiente and CamposSelectItem compare against it.
    FFilaMostrada = fila;
    const bool editable = SeleccionEditable();
    FAplicar->setEnabled(editable && fila.isValid());
    const std::string claveSeccion = FModeloSecciones->ClaveDe(seccion);
    // Quitar removes a selected element of a list, the shown section when that section is itself
    // an element of a list, or an editable row of a section that allows removals. FAplicar being
    // on already means a row is selected.
    FQuitar->setEnabled(editable && ((valor && valor->EsLista() && fila.isValid()) ||
                                     FModeloSecciones->EsElemento(seccion) ||
                                     (FAplicar->isEnabled() && EsSeccionConBajas(claveSeccion))));
    if (fila.isValid()) {
        const QString campo = fila.siblingAtColumn(0).data().toString();
        // A key holding "&" must not turn into an accelerator of the label.
        FCampo->setText(QString(campo).replace(QLatin1Char('&'), QStringLiteral("&&")));
        FValor->setPlainText(fila.siblingAtColumn(1).data().toString());
        // This is read back from the box rather than taken from the model. The box may rewrite
        // line breaks, and comparing with its own text keeps an untouched value from counting as
        // pending.
        FTextoMostrado = FValor->toPlainText();
        FValor->setAccessibleName(QStringLiteral("Valor de «%1»").arg(campo));
        // Remembers this row's key for its section, so RellenarLista can select it again on
        // return.
        FFilasDeSeccion[FModeloSecciones->CaminoDe(seccion)] = ClaveDeFila(fila);
        if (EsClaveFecha(ClaveDeFila(fila).toStdString(), claveSeccion)) {
            TSelectorFecha& selector = Fecha();
            // The picker shows today's date first, and only a stored value that reads as an ISO
            // date replaces it and checks the box. OlvidarCambios keeps these settings from
            // counting as the user's changes.
            selector.SetFecha(QDate::currentDate());
            const auto fecha = LeerFechaIso(TextoDeFila(fila));
            selector.SetMarcado(fecha.has_value());
            if (fecha)
                selector.SetFecha(QDate(fecha->Ano, fecha->Mes, fecha->Dia));
            selector.OlvidarCambios();
            selector.show();
        }
    }
    FValor->setVisible(!ConFecha());
    // The box takes no typing when the branch is read-only or no row is selected.
    FValor->setReadOnly(!FAplicar->isEnabled());
    // A box that takes no typing looks like one: the window's colour, not a field's.
    QPalette paleta = FValor->palette();
    paleta.setColor(QPalette::Base,
                    palette().color(FValor->isReadOnly() ? QPalette::Window : QPalette::Base));
    FValor->setPalette(paleta);
    if (FFecha)
        FFecha->setEnabled(FAplicar->isEnabled());
    emit EdicionCambiada();
}

bool TEditorFicha::ValorPendiente() const {
    // A read-only box or no shown row leaves nothing to apply.
    if (!FAplicar->isEnabled() || !FFilaMostrada.isValid())
        return false;
    return !ConFecha() ? FValor->toPlainText() != FTextoMostrado : FFecha->Cambiado();
}

bool TEditorFicha::HayCambios() const {
    return FFicha && (!FPila->isClean() || ValorPendiente());
}

void TEditorFicha::SeleccionarSeccion(const QModelIndex& ASeccion) {
    // Moves the tree with SeccionesChange muted, so nothing is applied or refilled; the caller
    // refills the list.
    const TBloqueo bloqueo(FBloqueo, true);
    FArbol->setCurrentIndex(ASeccion);
}

void TEditorFicha::SeleccionarFila(int AFila) {
    const int filas = FModeloCampos->rowCount();
    if (filas == 0)
        return;
    // Clamps out-of-range rows: with 5 rows, 9 selects row 4. Selection is not blocked here, so
    // CamposSelectItem runs and may apply a pending value.
    const QModelIndex fila = FModeloCampos->index(std::clamp(AFila, 0, filas - 1), 0);
    FLista->setCurrentIndex(fila);
    FLista->scrollTo(fila);
}

void TEditorFicha::SeleccionarFilaDeClave(const QString& AClave) {
    if (const int fila = FModeloCampos->FilaDeClave(AClave); fila >= 0)
        SeleccionarFila(fila);
}

// Moving away from a row with a typed value applies it first, to the row it
// was typed for; a refused value brings the user back to it.
void TEditorFicha::SeccionesChange() {
    // A refill of the tree or the list is not the user moving away.
    if (FBloqueo)
        return;
    // The value is applied to the section and row it was typed for, FSeccionMostrada and
    // FFilaMostrada, not to the row just chosen.
    if (FSeccionMostrada.isValid() && SeccionActual() != FSeccionMostrada && ValorPendiente() &&
        !AplicarAlSalir()) {
        VolverAlValor();
        return;
    }
    RellenarLista();
}

void TEditorFicha::CamposSelectItem() {
    if (FBloqueo)
        return;
    if (FFilaMostrada.isValid() && FilaSeleccionada() != FFilaMostrada && ValorPendiente() &&
        !AplicarAlSalir()) {
        VolverAlValor();
        return;
    }
    MostrarValor();
}

bool TEditorFicha::AplicarAlSalir() {
    try {
        // AMostrar false keeps the selection on the row the user is moving to; only that row's
        // value changes on screen.
        AplicarValor(FSeccionMostrada, FFilaMostrada, false);
        return true;
    } catch (const std::exception& error) {
        FDialogos->MostrarError(this, error.what());
        return false;
    }
}

// The selection goes back, once the view that moved it is done, to the row
// whose value was refused; the list and the value box never left it.
void TEditorFicha::VolverAlValor() {
    // Persistent copies follow the models until the timer fires, even if a change in between moves
    // the rows.
    const QPersistentModelIndex seccion = FSeccionMostrada;
    const QPersistentModelIndex fila = FFilaMostrada;
    // A zero delay runs after the view has finished its own handling of the click or key.
    // Resetting the current index inside that handling would be undone by the view.
    QTimer::singleShot(0, this, [this, seccion, fila] {
        FFrontera.Ejecutar([&] {
            {
                // Blocked, so restoring the old section and row neither applies anything nor
                // refills; the list and box still show that row.
                const TBloqueo bloqueo(FBloqueo, true);
                if (seccion.isValid())
                    FArbol->setCurrentIndex(seccion);
                if (fila.isValid())
                    FLista->setCurrentIndex(fila);
            }
            if (!ConFecha())
                FValor->setFocus();
            else
                FFecha->Editor()->setFocus();
        });
    });
}

} // namespace almacora::escritorio
