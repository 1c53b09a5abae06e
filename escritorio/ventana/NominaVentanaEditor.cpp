// The ficha's editor: section tree, field list and value editor. Every change
// goes through the tab's undo stack (NominaVentanaDeshacer.cpp).
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/ventana/GuardasVentana.h"
#include "escritorio/ventana/NominaVentana.h"
#include "escritorio/ventana/SelectorFecha.h"

#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <fmt/format.h>

namespace almacora::escritorio {

namespace {

// RolPaso and RolClave share Qt::UserRole but sit on different widgets: RolPaso on tree nodes,
// RolClave on list rows. A tree step's variant type tells the two kinds apart: a QString is a
// member key, a qlonglong is an element position.
constexpr int RolPaso = Qt::UserRole;  // node: member key (QString) or element position (int)
constexpr int RolClave = Qt::UserRole; // list row: the hidden key
// True on a node whose children are deferred until ConstruirHijos runs. The node still shows an
// expand indicator so the user can open it.
constexpr int RolPendiente = Qt::UserRole + 1; // node whose children are not built yet

// Objects and lists become tree nodes. Every other value becomes a row of the field list.
bool EsEstructura(const TValorJson& AValor) {
    return AValor.EsObjeto() || AValor.EsLista();
}

// Whether AValor has members or elements that become nodes of their own.
bool TieneSecciones(const TValorJson& AValor) {
    // For an object, any member that is an object or a list counts. Anything else is walked as a
    // list, where only object elements count: text elements are rows, and nested lists get no
    // node. For example, ["a", {…}] has sections, but ["a", "b"] has none.
    if (AValor.EsObjeto()) {
        for (const auto& Miembro : AValor.Miembros())
            if (EsEstructura(Miembro.second))
                return true;
    } else {
        for (const auto& Elemento : AValor.Elementos())
            if (Elemento.EsObjeto())
                return true;
    }
    return false;
}

// Whether ABuscado lies somewhere below AValor.
bool Contiene(const TValorJson& AValor, const TValorJson* ABuscado) {
    // Matches by address, not by value, so ABuscado must point into this same ficha. The search
    // goes depth first and stops at the first hit.
    if (AValor.EsObjeto()) {
        for (const auto& Miembro : AValor.Miembros())
            if (&Miembro.second == ABuscado || Contiene(Miembro.second, ABuscado))
                return true;
    } else {
        for (const auto& Elemento : AValor.Elementos())
            if (&Elemento == ABuscado || Contiene(Elemento, ABuscado))
                return true;
    }
    return false;
}

// Column 1 of a list row holds the value text as shown, which is what AplicarValor compares a new
// value against.
std::string TextoFila(const QTreeWidgetItem* AFila) {
    return AFila->text(1).toStdString();
}

bool EsPasoDeClave(const QVariant& APaso) {
    return APaso.typeId() == QMetaType::QString;
}

// Builds the same variant type that PoblarNodo stores in RolPaso, so HijoDePaso can compare a path
// step with a node.
QVariant VariantePaso(const TPasoFicha& APaso) {
    if (const auto* Clave = std::get_if<std::string>(&APaso))
        return QVariant(Q(*Clave));
    return QVariant(static_cast<qlonglong>(std::get<std::size_t>(APaso)));
}

TPasoFicha PasoDeVariante(const QVariant& APaso) {
    if (EsPasoDeClave(APaso))
        return APaso.toString().toStdString();
    return static_cast<std::size_t>(APaso.toLongLong());
}

// A linear search over direct children only. The variant type must match first, so a key "3" never
// matches position 3. Returns null when no child matches, including when the children are not
// built yet.
QTreeWidgetItem* HijoDePaso(const QTreeWidgetItem* ANodo, const QVariant& APaso) {
    const bool DeClave = EsPasoDeClave(APaso);
    for (int I = 0; I < ANodo->childCount(); ++I) {
        const QVariant Paso = ANodo->child(I)->data(0, RolPaso);
        if (EsPasoDeClave(Paso) == DeClave && (DeClave ? Paso.toString() == APaso.toString()
                                                       : Paso.toLongLong() == APaso.toLongLong()))
            return ANodo->child(I);
    }
    return nullptr;
}

// The hidden key of a list row for a member key or an element position.
QString ClaveDeFila(const TPasoFicha& APaso) {
    if (const auto* Clave = std::get_if<std::string>(&APaso))
        return Q(*Clave);
    return QString::number(std::get<std::size_t>(APaso));
}

// The rows the list shows for a section before its member or element at APosicion.
int FilasAntes(const TValorJson& ASeccion, std::size_t APosicion) {
    int Filas = 0;
    if (ASeccion.EsObjeto()) {
        const auto& Miembros = ASeccion.Miembros();
        for (std::size_t I = 0; I < APosicion && I < Miembros.size(); ++I)
            Filas += !EsClaveOculta(Miembros[I].first) && !EsEstructura(Miembros[I].second);
    } else {
        const auto& Elementos = ASeccion.Elementos();
        for (std::size_t I = 0; I < APosicion && I < Elementos.size(); ++I)
            Filas += Elementos[I].EsTexto();
    }
    return Filas;
}

// The nodes of a section before its member or element at APosicion.
int NodosAntes(const TValorJson& ASeccion, std::size_t APosicion) {
    int Nodos = 0;
    if (ASeccion.EsObjeto()) {
        const auto& Miembros = ASeccion.Miembros();
        for (std::size_t I = 0; I < APosicion && I < Miembros.size(); ++I)
            Nodos += EsEstructura(Miembros[I].second);
    } else {
        const auto& Elementos = ASeccion.Elementos();
        for (std::size_t I = 0; I < APosicion && I < Elementos.size(); ++I)
            Nodos += Elementos[I].EsObjeto();
    }
    return Nodos;
}

// Returns Miembros().size() when AClave is absent.
std::size_t PosicionMiembro(const TValorJson& AObjeto, std::string_view AClave) {
    const auto& Miembros = AObjeto.Miembros();
    std::size_t I = 0;
    while (I < Miembros.size() && Miembros[I].first != AClave)
        ++I;
    return I;
}

// True when ANodo is AAncestro itself or lies below it. A null ANodo gives false.
bool Desciende(const QTreeWidgetItem* ANodo, const QTreeWidgetItem* AAncestro) {
    for (; ANodo; ANodo = ANodo->parent())
        if (ANodo == AAncestro)
            return true;
    return false;
}

} // namespace

// Walks up to, but not including, the root, which stores no step. The steps are then reversed so
// the path runs from the ficha downward. The root and null both yield an empty path.
TCaminoFicha TfrmSalariano::CaminoDeNodo(const QTreeWidgetItem* ANodo) const {
    TCaminoFicha Camino;
    for (; ANodo && ANodo->parent(); ANodo = ANodo->parent())
        Camino.push_back(PasoDeVariante(ANodo->data(0, RolPaso)));
    std::reverse(Camino.begin(), Camino.end());
    return Camino;
}

// Items hold no pointers into the ficha: each call resolves the path again against the current
// ficha. Tree items therefore stay usable across edits, as long as MostrarCambio keeps their steps
// renumbered.
TValorJson* TfrmSalariano::ValorDeNodo(const QTreeWidgetItem* ANodo) {
    TValorJson* Ficha = FichaActual();
    if (!ANodo || !Ficha)
        return nullptr;
    return ValorEnCamino(*Ficha, CaminoDeNodo(ANodo));
}

// Builds any pending children along the way, so a path into a branch never opened can still be
// reached. Returns null when the tree is empty or a step has no node.
QTreeWidgetItem* TfrmSalariano::NodoDeCamino(const TCaminoFicha& ACamino) {
    QTreeWidgetItem* Nodo = FArbol->topLevelItem(0);
    for (const TPasoFicha& Paso : ACamino) {
        if (!Nodo)
            return nullptr;
        ConstruirHijos(Nodo);
        Nodo = HijoDePaso(Nodo, VariantePaso(Paso));
    }
    return Nodo;
}

// Gives an empty key for null, for the root and for element nodes. Only member steps carry a key.
std::string TfrmSalariano::ClaveDeNodo(const QTreeWidgetItem* ANodo) const {
    if (!ANodo || !ANodo->parent())
        return {};
    const QVariant Paso = ANodo->data(0, RolPaso);
    return EsPasoDeClave(Paso) ? Paso.toString().toStdString() : std::string();
}

QTreeWidgetItem* TfrmSalariano::FilaSeleccionada() const {
    // Not the current row: a click on the list's empty space or Ctrl with an
    // arrow key leaves a row current that is not selected.
    const QList<QTreeWidgetItem*> Filas = FLista->selectedItems();
    return Filas.isEmpty() ? nullptr : Filas.constFirst();
}

// A read-only key anywhere between the current node and the root locks the whole branch below it.
bool TfrmSalariano::SeleccionEditable() const {
    const QTreeWidgetItem* Nodo = FArbol->currentItem();
    if (!Nodo)
        return false;
    for (; Nodo; Nodo = Nodo->parent())
        if (EsClaveSoloLectura(ClaveDeNodo(Nodo)))
            return false;
    return true;
}

// Children are gathered apart from the tree and added with one addChildren call. Only a branch
// that leads to ABuscado is built eagerly, so its node exists to be selected. Every other branch
// with sections gets an indicator and the pending flag. AEncontrado is set when a child's value
// has ABuscado's address.
void TfrmSalariano::PoblarNodo(QTreeWidgetItem* ANodo, TValorJson& AValor,
                               const TValorJson* ABuscado, QTreeWidgetItem*& AEncontrado) {
    QList<QTreeWidgetItem*> Hijos;
    const auto Anadir = [&](const QString& ATitulo, const QVariant& APaso, TValorJson& AHijo) {
        auto* Hijo = new QTreeWidgetItem(QStringList{ATitulo});
        Hijo->setData(0, RolPaso, APaso);
        Hijos.append(Hijo);
        if (&AHijo == ABuscado)
            AEncontrado = Hijo;
        // The sought node itself stays lazy; only its ancestors are filled in.
        if (ABuscado && &AHijo != ABuscado && Contiene(AHijo, ABuscado))
            PoblarNodo(Hijo, AHijo, ABuscado, AEncontrado);
        else if (TieneSecciones(AHijo)) {
            Hijo->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            Hijo->setData(0, RolPendiente, true);
        }
    };
    // The same filters as NodosAntes: member structures for an object, object elements for a list.
    if (AValor.EsObjeto()) {
        for (auto& [Clave, Valor] : AValor.Miembros())
            if (EsEstructura(Valor))
                Anadir(Q(EtiquetaCampo(Clave)), QVariant(Q(Clave)), Valor);
    } else {
        auto& Elementos = AValor.Elementos();
        for (std::size_t I = 0; I < Elementos.size(); ++I)
            if (Elementos[I].EsObjeto())
                Anadir(Q(TituloElemento(Elementos[I], I)), QVariant(static_cast<qlonglong>(I)),
                       Elementos[I]);
    }
    ANodo->addChildren(Hijos);
}

// Runs once per node: the flag is cleared before filling. Afterwards the indicator hides if no
// child was added.
void TfrmSalariano::ConstruirHijos(QTreeWidgetItem* ANodo) {
    if (!ANodo->data(0, RolPendiente).toBool())
        return;
    ANodo->setData(0, RolPendiente, QVariant());
    ANodo->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (TValorJson* Valor = ValorDeNodo(ANodo)) {
        QTreeWidgetItem* Ninguno = nullptr;
        PoblarNodo(ANodo, *Valor, nullptr, Ninguno);
    }
}

void TfrmSalariano::NodoExpandido(QTreeWidgetItem* ANodo) {
    ConstruirHijos(ANodo);
}

// The inner block ends the lock and repaint guard before RellenarLista, which takes its own.
void TfrmSalariano::RellenarArbol(const TValorJson* ASeleccion) {
    {
        const TBloqueo Bloqueo(FBloqueo, true);
        const TSinRepintar SinRepintar(FArbol);
        FArbol->clear();
        if (TValorJson* Ficha = FichaActual()) {
            // Built apart from the view and handed over whole: one insertion.
            auto* Raiz = new QTreeWidgetItem(QStringList{QStringLiteral("Datos generales")});
            // PoblarNodo only matches children, so a selection of the ficha itself is checked here
            // against the root.
            QTreeWidgetItem* Encontrado = Ficha == ASeleccion ? Raiz : nullptr;
            PoblarNodo(Raiz, *Ficha, ASeleccion, Encontrado);
            FArbol->addTopLevelItem(Raiz);
            Raiz->setExpanded(true);
            QTreeWidgetItem* Seleccion = Encontrado ? Encontrado : Raiz;
            FArbol->setCurrentItem(Seleccion);
            FArbol->scrollToItem(Seleccion);
        }
    }
    RellenarLista();
}

// Lists the section's plain members (not hidden, not structures) or its text elements. The member
// key or the element position goes into RolClave.
void TfrmSalariano::RellenarLista() {
    {
        const TBloqueo Bloqueo(FBloqueo, true);
        const TSinRepintar SinRepintar(FLista);
        // Cleared before clear() deletes the rows it may point to.
        FFilaMostrada = nullptr;
        FLista->clear();
        QTreeWidgetItem* Nodo = FArbol->currentItem();
        // Records which section the rows belong to; SeccionesChange compares it with the new
        // current node.
        FNodoMostrado = Nodo;
        const TValorJson* Seccion = ValorDeNodo(Nodo);
        QList<QTreeWidgetItem*> Filas;
        if (Seccion && Seccion->EsObjeto()) {
            for (const auto& [Clave, Valor] : Seccion->Miembros()) {
                if (EsClaveOculta(Clave) || EsEstructura(Valor))
                    continue;
                auto* Fila = new QTreeWidgetItem({Q(EtiquetaCampo(Clave)), Q(TextoValor(Valor))});
                Fila->setData(0, RolClave, Q(Clave));
                Filas.append(Fila);
            }
        } else if (Seccion && Seccion->EsLista()) {
            const auto& Elementos = Seccion->Elementos();
            for (std::size_t I = 0; I < Elementos.size(); ++I) {
                if (!Elementos[I].EsTexto())
                    continue;
                auto* Fila = new QTreeWidgetItem(
                    {Q(fmt::format("Elemento {}", I + 1)), Q(Elementos[I].ComoTexto())});
                // The same form ClaveDeFila produces, so rows can be found again by key after a
                // change.
                Fila->setData(0, RolClave, QString::number(I));
                Filas.append(Fila);
            }
        }
        FLista->addTopLevelItems(Filas);
        if (!Filas.isEmpty())
            FLista->setCurrentItem(Filas.constFirst());
        // Adding is possible in any list, or in an object whose key EsSeccionAmpliable accepts,
        // and only under an editable branch.
        FAnadir->setEnabled(SeleccionEditable() && Seccion &&
                            (Seccion->EsLista() || EsSeccionAmpliable(ClaveDeNodo(Nodo))));
    }
    MostrarValor();
}

// Resets the editor, then fills it from the selected row. FFilaMostrada and FTextoMostrado become
// the baseline ValorPendiente compares against.
void TfrmSalariano::MostrarValor() {
    FCampo->clear();
    FValor->clear();
    FTextoMostrado.clear();
    FFecha->hide();
    const QTreeWidgetItem* Nodo = FArbol->currentItem();
    const TValorJson* Seccion = ValorDeNodo(Nodo);
    QTreeWidgetItem* Fila = FilaSeleccionada();
    FFilaMostrada = Fila;
    const bool Editable = SeleccionEditable();
    FAplicar->setEnabled(Editable && Fila);
    // A non-root node reached by a position, that is, an element of a list.
    const bool EsElemento = Nodo && Nodo->parent() && !EsPasoDeClave(Nodo->data(0, RolPaso));
    // Removal covers three cases: a row of a list section, an element node itself, or a field row
    // in a section EsSeccionConBajas accepts.
    FQuitar->setEnabled(Editable &&
                        ((Seccion && Seccion->EsLista() && Fila) || EsElemento ||
                         (FAplicar->isEnabled() && EsSeccionConBajas(ClaveDeNodo(Nodo)))));
    if (Fila) {
        // A key holding "&" must not turn into an accelerator of the label.
        FCampo->setText(Fila->text(0).replace(QLatin1Char('&'), QStringLiteral("&&")));
        FValor->setPlainText(Fila->text(1));
        // Read back from the box rather than the row, so the baseline has the box's own form of
        // line breaks.
        FTextoMostrado = FValor->toPlainText();
        // The picker starts at today and unmarked. It becomes marked with the stored date only
        // when the text reads as an ISO date. OlvidarCambios keeps this setup from counting as a
        // user edit.
        if (EsClaveFecha(Fila->data(0, RolClave).toString().toStdString(), ClaveDeNodo(Nodo))) {
            FFecha->SetFecha(QDate::currentDate());
            const auto Fecha = LeerFechaIso(TextoFila(Fila));
            FFecha->SetMarcado(Fecha.has_value());
            if (Fecha)
                FFecha->SetFecha(QDate(Fecha->Ano, Fecha->Mes, Fecha->Dia));
            FFecha->OlvidarCambios();
            FFecha->show();
        }
    }
    // Exactly one of the text box and the date picker is visible.
    FValor->setVisible(FFecha->isHidden());
    FValor->setReadOnly(!FAplicar->isEnabled());
    // A box that takes no typing looks like one: the window's colour, not a field's.
    QPalette Paleta = FValor->palette();
    Paleta.setColor(QPalette::Base,
                    palette().color(FValor->isReadOnly() ? QPalette::Window : QPalette::Base));
    FValor->setPalette(Paleta);
    FFecha->setEnabled(FAplicar->isEnabled());
}

// Only an editable, shown row can hold a pending value. The text box compares against its
// baseline; the picker reports its own change flag.
bool TfrmSalariano::ValorPendiente() const {
    if (!FAplicar->isEnabled() || !FFilaMostrada)
        return false;
    return FFecha->isHidden() ? FValor->toPlainText() != FTextoMostrado : FFecha->Cambiado();
}

// Applies to the node and row that were shown, not the new selection, and without redrawing the
// tree or list. A refused value shows its error and returns false.
bool TfrmSalariano::AplicarAlSalir() {
    try {
        AplicarValor(FNodoMostrado, FFilaMostrada, false);
        return true;
    } catch (const std::exception& AError) {
        FDialogos->MostrarError(this, AError.what());
        return false;
    }
}

// The selection goes back, once the view that moved it is done, to the row
// whose value was refused; the list and the value box never left it.
void TfrmSalariano::VolverAlValor() {
    // Keeps the tab number, path and row key rather than item pointers. singleShot(0) runs only
    // after the selection change now under way is finished. Nothing happens if another tab has
    // become visible by then.
    const int NumeroPestana = PestanaVisible();
    const TCaminoFicha Camino = CaminoDeNodo(FNodoMostrado);
    const QString Fila = FFilaMostrada ? FFilaMostrada->data(0, RolClave).toString() : QString();
    QTimer::singleShot(0, this, [this, NumeroPestana, Camino, Fila] {
        if (PestanaVisible() != NumeroPestana)
            return;
        {
            // The lock keeps the change handlers from refilling the list, so the box keeps the
            // typed text.
            const TBloqueo Bloqueo(FBloqueo, true);
            if (QTreeWidgetItem* Nodo = NodoDeCamino(Camino))
                FArbol->setCurrentItem(Nodo);
            for (int I = 0; I < FLista->topLevelItemCount(); ++I)
                if (FLista->topLevelItem(I)->data(0, RolClave).toString() == Fila)
                    FLista->setCurrentItem(FLista->topLevelItem(I));
        }
        if (FFecha->isHidden())
            FValor->setFocus();
        else
            FFecha->Editor()->setFocus();
    });
}

// Clamps the index: with 5 rows, 7 selects row 4 and −1 selects row 0.
void TfrmSalariano::SeleccionarFila(int AIndice) {
    const int Filas = FLista->topLevelItemCount();
    if (Filas == 0)
        return;
    QTreeWidgetItem* Fila = FLista->topLevelItem(std::clamp(AIndice, 0, Filas - 1));
    FLista->setCurrentItem(Fila);
    FLista->scrollToItem(Fila);
}

void TfrmSalariano::SeleccionarFilaDeClave(const QString& AClave) {
    for (int I = 0; I < FLista->topLevelItemCount(); ++I)
        if (FLista->topLevelItem(I)->data(0, RolClave).toString() == AClave) {
            SeleccionarFila(I);
            return;
        }
}

// Moving away from a row with a typed value applies it first, to the row it
// was typed for; a refused value brings the user back to it.
void TfrmSalariano::SeccionesChange() {
    // FBloqueo is set while the code itself moves the selection, so only user moves get here.
    if (FBloqueo)
        return;
    // Only leaving the shown section with an unapplied value triggers applying it. If applying
    // fails, the selection is sent back.
    if (FNodoMostrado && FArbol->currentItem() != FNodoMostrado && ValorPendiente() &&
        !AplicarAlSalir()) {
        VolverAlValor();
        return;
    }
    RellenarLista();
}

void TfrmSalariano::CamposSelectItem() {
    if (FBloqueo)
        return;
    // Same rule as SeccionesChange, for moving between rows of one section.
    if (FFilaMostrada && FilaSeleccionada() != FFilaMostrada && ValorPendiente() &&
        !AplicarAlSalir()) {
        VolverAlValor();
        return;
    }
    MostrarValor();
}

// Applies to what is selected now, with the tree and list updated to show the change.
void TfrmSalariano::AplicarValorClick() {
    AplicarValor(FArbol->currentItem(), FilaSeleccionada(), true);
}

// AMostrar false: the selection is moving elsewhere, so the change shows in
// the row alone and the tree and list are left to the move.
void TfrmSalariano::AplicarValor(QTreeWidgetItem* ANodo, QTreeWidgetItem* AFila, bool AMostrar) {
    QTreeWidgetItem* Fila = AFila;
    if (!FAplicar->isEnabled() || !Fila || !ANodo)
        return;
    QTreeWidgetItem* Nodo = ANodo;
    TValorJson* Seccion = ValorDeNodo(Nodo);
    if (!Seccion)
        return;
    // Nuevo stays empty when the picker was changed and left unmarked: clearing the date stores
    // empty text.
    std::string Nuevo;
    if (FFecha->isHidden())
        // The box shows line breaks its own way; untouched, the value stays as stored.
        Nuevo = FValor->toPlainText() == FTextoMostrado
                    ? TextoFila(Fila)
                    : Recortar(FValor->toPlainText().toStdString());
    else if (!FFecha->Cambiado())
        Nuevo = TextoFila(Fila); // an untouched picker keeps a date-time or free text as it is
    else if (FFecha->Marcado())
        Nuevo = FFecha->Fecha().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    // Once applied (or the same as before), what the box shows is what the
    // ficha holds: nothing is pending. A refused text stays pending.
    const auto NadaPendiente = [this] {
        FTextoMostrado = FValor->toPlainText();
        FFecha->OlvidarCambios();
    };
    // An unchanged value records nothing on the undo stack.
    if (Nuevo == TextoFila(Fila)) {
        NadaPendiente();
        return;
    }

    // Holds either a member key or an element position in decimal, as RellenarLista stored it.
    const std::string Clave = Fila->data(0, RolClave).toString().toStdString();
    const std::string Texto = "Valor de «" + Fila->text(0).toStdString() + "»";
    std::optional<TCambioFicha> Cambio;
    if (Seccion->EsObjeto()) {
        // If the member is gone, nothing is applied.
        const TValorJson* Actual = Seccion->Buscar(Clave);
        if (!Actual)
            return;
        // ValorDesdeTexto builds the stored value from the text, the key, the current value and
        // the section key. If it throws, NadaPendiente is skipped and the text stays pending.
        Cambio = TCambioFicha::Miembro(*FichaActual(), CaminoDeNodo(Nodo), Clave,
                                       ValorDesdeTexto(Nuevo, Clave, *Actual, ClaveDeNodo(Nodo)));
    } else {
        // Converts the row key back to a position. A position past the end applies nothing.
        const auto Posicion = static_cast<std::size_t>(std::stoull(Clave));
        if (Posicion >= Seccion->Elementos().size())
            return;
        Cambio = TCambioFicha::Elemento(*FichaActual(), CaminoDeNodo(Nodo), Posicion,
                                        TValorJson::Texto(Nuevo));
    }
    NadaPendiente();
    {
        // FMostrarCambios holds AMostrar only while HacerCambio runs, then gets its old value
        // back.
        const QScopedValueRollback<bool> Mostrar(FMostrarCambios, AMostrar);
        HacerCambio(std::move(*Cambio), Texto);
    }
    // With display skipped, the row shows the stored value. An element node captioned by
    // "concepto" or "nombre" gets its caption renewed here.
    if (!AMostrar) {
        if (const TValorJson* Valor = Seccion->EsObjeto() ? Seccion->Buscar(Clave) : nullptr)
            Fila->setText(1, Q(TextoValor(*Valor)));
        else
            Fila->setText(1, Q(Nuevo));
        if ((Clave == "concepto" || Clave == "nombre") && Nodo->parent() &&
            !EsPasoDeClave(Nodo->data(0, RolPaso)))
            Nodo->setText(0, Q(TituloElemento(*Seccion, static_cast<std::size_t>(
                                                            Nodo->data(0, RolPaso).toLongLong()))));
    }
    MostrarEstado("Valor actualizado en la ficha.");
}

void TfrmSalariano::AnadirFilaClick() {
    // Any pending value is applied first; the selection is read only afterwards.
    AplicarValorClick();
    QTreeWidgetItem* Nodo = FArbol->currentItem();
    TValorJson* Seccion = ValorDeNodo(Nodo);
    if (!FAnadir->isEnabled() || !Seccion)
        return;
    const std::string Titulo = Nodo->text(0).toStdString();
    if (Seccion->EsLista()) {
        // A new element is appended at the end. PlantillaFila builds it from the section's key and
        // its parent's key.
        const std::size_t Posicion = Seccion->Elementos().size();
        TValorJson Nuevo = PlantillaFila(ClaveDeNodo(Nodo), ClaveDeNodo(Nodo->parent()));
        const std::string Elemento = Nuevo.EsObjeto() ? TituloElemento(Nuevo, Posicion)
                                                      : fmt::format("Elemento {}", Posicion + 1);
        HacerCambio(
            TCambioFicha::Elemento(*FichaActual(), CaminoDeNodo(Nodo), Posicion, std::move(Nuevo)),
            "Añadir «" + Elemento + "»");
        MostrarEstado("Se añadió «" + Elemento + "» a «" + Titulo + "».");
        return;
    }
    // In an object, the user names the new member.
    const auto Respuesta = FDialogos->PedirTexto(this, "Añadir campo", "Código, año o periodo", "");
    if (!Respuesta)
        return;
    const std::string Clave = Recortar(*Respuesta);
    // An empty or repeated key throws EArgumento and changes nothing.
    if (Clave.empty() || Seccion->Contiene(Clave))
        throw EArgumento("El código está vacío o ya existe.");
    // Under "datos_meses" a new member is an empty list, which becomes a section of its own;
    // elsewhere it is empty text.
    const bool EsSeccion = ClaveDeNodo(Nodo) == "datos_meses";
    HacerCambio(TCambioFicha::Miembro(*FichaActual(), CaminoDeNodo(Nodo), Clave,
                                      EsSeccion ? TValorJson::Lista() : TValorJson::Texto("")),
                "Añadir «" + Clave + "»");
    MostrarEstado("Se añadió «" + Clave + "» a «" + Titulo + "».");
}

void TfrmSalariano::QuitarFilaClick() {
    if (!FQuitar->isEnabled())
        return;
    // The user confirms before anything is removed.
    if (!FDialogos->Preguntar(this, "¿Quitar el elemento seleccionado de la ficha?"))
        return;
    QTreeWidgetItem* Nodo = FArbol->currentItem();
    TValorJson* Seccion = ValorDeNodo(Nodo);
    QTreeWidgetItem* Fila = FilaSeleccionada();
    if (!Seccion)
        return;
    TValorJson& Ficha = *FichaActual();
    std::string Quitado, Desde;
    std::optional<TCambioFicha> Cambio;
    // First case: a selected row of a list section removes that element.
    if (Seccion->EsLista() && Fila) {
        const auto Posicion =
            static_cast<std::size_t>(Fila->data(0, RolClave).toString().toULongLong());
        if (Posicion >= Seccion->Elementos().size())
            return;
        Quitado = Fila->text(0).toStdString();
        Desde = Nodo->text(0).toStdString();
        Cambio = TCambioFicha::Elemento(Ficha, CaminoDeNodo(Nodo), Posicion, std::nullopt);
    } else if (TValorJson* Lista = ValorDeNodo(Nodo->parent()); Lista && Lista->EsLista()) {
        Quitado = Nodo->text(0).toStdString();
        Desde = Nodo->parent()->text(0).toStdString();
        Cambio = TCambioFicha::Elemento(
            Ficha, CaminoDeNodo(Nodo->parent()),
            static_cast<std::size_t>(Nodo->data(0, RolPaso).toLongLong()), std::nullopt);
    } else if (Seccion->EsObjeto() && Fila) {
        Quitado = Fila->text(0).toStdString();
        Desde = Nodo->text(0).toStdString();
        Cambio =
            TCambioFicha::Miembro(Ficha, CaminoDeNodo(Nodo),
                                  Fila->data(0, RolClave).toString().toStdString(), std::nullopt);
    }
    if (!Cambio)
        return;
    HacerCambio(std::move(*Cambio), "Quitar «" + Quitado + "»");
    MostrarEstado("Se quitó «" + Quitado + "» de «" + Desde + "».");
}

// Shows a change just done or undone where it happened, keeping every other
// open branch: the section that changed is selected, with the new or
// restored element's node, the row of the changed field, or the neighbour of
// what went. A member added as a section of its own shows below the
// selected section.
void TfrmSalariano::MostrarCambio(const TCambioFicha& ACambio, bool AHecho) {
    // The section is looked up with the change's path after the change, done or undone.
    TValorJson* Seccion = ValorEnCamino(*FichaActual(), ACambio.Seccion);
    // Hidden keys have neither a node nor a row to update.
    if (const auto* Clave = std::get_if<std::string>(&ACambio.Lugar);
        Clave && EsClaveOculta(*Clave))
        return; // not listed
    QTreeWidgetItem* Nodo = NodoDeCamino(ACambio.Seccion);
    // If the section or its node cannot be found, the whole tree is rebuilt.
    if (!Seccion || !Nodo) {
        RellenarArbol(nullptr);
        return;
    }
    // Presente and Estaba say whether the place holds a value after and before the step being
    // shown; AHecho false means an undo.
    const bool Presente = ACambio.Presente(AHecho);
    const bool Estaba = ACambio.Presente(!AHecho);
    // Nodes whose children were never built need no patching: ConstruirHijos reads the current
    // ficha later.
    const bool Construido = !Nodo->data(0, RolPendiente).toBool();
    QTreeWidgetItem* Seleccion = Nodo;
    QTreeWidgetItem* AlaVista = nullptr;
    QString Fila;        // the row to select by its key
    int FilaVecina = -1; // or by its place, for a row that went

    // Held in an optional so the lock can be released before scrolling and refreshing the list.
    std::optional<TBloqueo> Bloqueo(std::in_place, FBloqueo, true);
    // Moves the current item up to the section when it lies below it, since nodes below may be
    // deleted.
    if (Desciende(FArbol->currentItem(), Nodo) && FArbol->currentItem() != Nodo)
        FArbol->setCurrentItem(Nodo); // a node about to go must not stay current
    if (ACambio.EsMiembro()) {
        const std::string& Clave = std::get<std::string>(ACambio.Lugar);
        const std::size_t Posicion = PosicionMiembro(*Seccion, Clave);
        // The old node goes whenever one exists. It is rebuilt below if the member is still a
        // structure.
        if (Construido)
            if (QTreeWidgetItem* Viejo = HijoDePaso(Nodo, VariantePaso(ACambio.Lugar)))
                delete Viejo;
        if (Presente && EsEstructura(*Seccion->Buscar(Clave))) {
            if (Construido) {
                auto* Hijo = new QTreeWidgetItem(QStringList{Q(EtiquetaCampo(Clave))});
                Hijo->setData(0, RolPaso, QVariant(Q(Clave)));
                // Inserted at the index NodosAntes gives, then filled with its own children.
                Nodo->insertChild(NodosAntes(*Seccion, Posicion), Hijo);
                QTreeWidgetItem* Ninguno = nullptr;
                PoblarNodo(Hijo, *Seccion->Buscar(Clave), nullptr, Ninguno);
            }
            Nodo->setExpanded(true);
            // AlaVista is only scrolled to; the selection stays on the section.
            AlaVista = HijoDePaso(Nodo, VariantePaso(ACambio.Lugar));
        } else if (Presente) {
            Fila = Q(Clave);
        } else {
            // A removed member leaves a neighbour row: the count of rows before its old place.
            // That place is PosicionAntes when done, PosicionDespues when undone.
            FilaVecina =
                FilasAntes(*Seccion, AHecho ? ACambio.PosicionAntes : ACambio.PosicionDespues);
        }
        // An element captioned by its "concepto" or "nombre" shows the new text.
        if ((Clave == "concepto" || Clave == "nombre") && Nodo->parent() &&
            !EsPasoDeClave(Nodo->data(0, RolPaso)))
            Nodo->setText(0, Q(TituloElemento(*Seccion, static_cast<std::size_t>(
                                                            Nodo->data(0, RolPaso).toLongLong()))));
    } else {
        const std::size_t Posicion = std::get<std::size_t>(ACambio.Lugar);
        const auto& Elementos = Seccion->Elementos();
        // Only insertions and removals shift positions; a replaced element keeps every number.
        if (Construido && Presente != Estaba) {
            // The element nodes after the place move one up or down.
            if (QTreeWidgetItem* Viejo =
                    Estaba ? HijoDePaso(Nodo, VariantePaso(ACambio.Lugar)) : nullptr)
                delete Viejo;
            // The steps are no column of the view: with the model's signals
            // held, 50,000 of them change without 50,000 repaints.
            std::vector<std::pair<QTreeWidgetItem*, std::size_t>> Movidos;
            {
                const QSignalBlocker Silencio(FArbol->model());
                for (int I = 0; I < Nodo->childCount(); ++I) {
                    QTreeWidgetItem* Hijo = Nodo->child(I);
                    auto Suya = static_cast<std::size_t>(Hijo->data(0, RolPaso).toLongLong());
                    // Insertion at Posicion moves each node at or after it up one; removal moves
                    // those after it down one. Example: removing 2 turns nodes 3 and 4 into 2 and
                    // 3.
                    if (Suya < Posicion || (!Presente && Suya == Posicion))
                        continue;
                    Suya = Presente ? Suya + 1 : Suya - 1;
                    Hijo->setData(0, RolPaso, QVariant(static_cast<qlonglong>(Suya)));
                    Movidos.emplace_back(Hijo, Suya);
                }
            }
            // Captions change after the blocker ends, so the view repaints them.
            for (const auto& [Hijo, Suya] : Movidos) {
                const QString Titulo = Suya < Elementos.size()
                                           ? Q(TituloElemento(Elementos[Suya], Suya))
                                           : Hijo->text(0);
                if (Hijo->text(0) != Titulo) // only the "Elemento n" captions change
                    Hijo->setText(0, Titulo);
            }
            // An inserted object element gets its own node, lazy if it has sections.
            if (Presente && Elementos[Posicion].EsObjeto()) {
                auto* Hijo = new QTreeWidgetItem(
                    QStringList{Q(TituloElemento(Elementos[Posicion], Posicion))});
                Hijo->setData(0, RolPaso, QVariant(static_cast<qlonglong>(Posicion)));
                if (TieneSecciones(Elementos[Posicion])) {
                    Hijo->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
                    Hijo->setData(0, RolPendiente, true);
                }
                Nodo->insertChild(NodosAntes(*Seccion, Posicion), Hijo);
            }
        }
        // If the section was never built, it is built now from the current ficha.
        ConstruirHijos(Nodo);
        if (Presente && Elementos[Posicion].EsObjeto()) {
            Seleccion = HijoDePaso(Nodo, VariantePaso(ACambio.Lugar));
        } else if (Presente) {
            Fila = ClaveDeFila(ACambio.Lugar);
        } else if (Estaba && (AHecho ? ACambio.Antes : ACambio.Despues)->EsObjeto()) {
            // An element node went: the next one takes its place, else the one
            // before, else the list itself.
            const int Antes = NodosAntes(*Seccion, Posicion);
            // Example: with 3 element nodes and 2 before the removed place, index 2 is out of
            // range, so node 1 is selected.
            Seleccion = Antes < Nodo->childCount() ? Nodo->child(Antes)
                        : Antes > 0                ? Nodo->child(Antes - 1)
                                                   : Nodo;
        } else {
            FilaVecina = FilasAntes(*Seccion, Posicion);
        }
        if (!Seleccion)
            Seleccion = Nodo;
    }
    // The section is opened whenever a child of it is selected.
    Nodo->setExpanded(Nodo->isExpanded() || Seleccion != Nodo);
    // Checked before setCurrentItem changes the current item.
    const bool MismaSeccion = FArbol->currentItem() == Seleccion && FNodoMostrado == Seleccion;
    FArbol->setCurrentItem(Seleccion);
    // Releasing the lock here is safe: the selection has already moved without running the
    // handlers, and the list is refreshed below by hand.
    Bloqueo.reset();
    FArbol->scrollToItem(AlaVista ? AlaVista : Seleccion);

    // A value replaced in the section on show changes its row alone: a long
    // list is not built again for one value.
    if (MismaSeccion && !Fila.isEmpty() && Presente && Estaba) {
        // A value replaced in the section already shown gets its row text updated and is
        // reselected, without rebuilding the list.
        for (int I = 0; I < FLista->topLevelItemCount(); ++I) {
            QTreeWidgetItem* Renglon = FLista->topLevelItem(I);
            if (Renglon->data(0, RolClave).toString() != Fila)
                continue;
            const TValorJson* Valor =
                ACambio.EsMiembro() ? Seccion->Buscar(std::get<std::string>(ACambio.Lugar))
                                    : &Seccion->Elementos()[std::get<std::size_t>(ACambio.Lugar)];
            Renglon->setText(1, Q(TextoValor(*Valor)));
            {
                const TBloqueo Bloqueo(FBloqueo, true);
                SeleccionarFila(I);
            }
            MostrarValor();
            return;
        }
    }
    // Otherwise the list is rebuilt, and the row is chosen by key or by neighbour index.
    RellenarLista();
    if (!Fila.isEmpty())
        SeleccionarFilaDeClave(Fila);
    else if (FilaVecina >= 0)
        SeleccionarFila(FilaVecina);
}

} // namespace almacora::escritorio
