// The editor's changes to the ficha: applying a value, adding and removing
// rows, each through the undo stack, and showing a change where it happened.
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/editor/GuardasEditor.h"
#include "escritorio/editor/SelectorFecha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/modelo/ModeloCampos.h"
#include "escritorio/modelo/ModeloSecciones.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeView>
#include <QUndoStack>

namespace almacora::escritorio {

// One change of the ficha on the undo stack. The stack does it when it is
// pushed, and undoes and redoes it from then on; a failure goes to the error
// box there, never into the stack.
class TCambioDeshacible final : public QUndoCommand {
public:
    TCambioDeshacible(TEditorFicha& AEditor, TCambioFicha ACambio, const QString& ATexto,
                      bool AMostrar)
        : QUndoCommand(ATexto), FEditor(AEditor), FCambio(std::move(ACambio)),
          FMostrarAlHacer(AMostrar) {}

    void redo() override {
        const bool mostrar = std::exchange(FMostrarAlHacer, true);
        FEditor.FFrontera.Ejecutar([&] { FEditor.RealizarCambio(FCambio, true, mostrar); });
    }
    void undo() override {
        FEditor.FFrontera.Ejecutar([&] { FEditor.RealizarCambio(FCambio, false, true); });
    }

private:
    TEditorFicha& FEditor;
    TCambioFicha FCambio;
    bool FMostrarAlHacer; // only its first doing may keep the selection where it is
};

namespace {

bool Desciende(QModelIndex AIndice, const QModelIndex& AAncestro) {
    for (; AIndice.isValid(); AIndice = AIndice.parent())
        if (AIndice == AAncestro)
            return true;
    return false;
}

std::string TextoDe(const QModelIndex& AIndice) {
    return AIndice.data().toString().toStdString();
}

} // namespace

void TEditorFicha::AplicarValorClick() {
    AplicarValor(SeccionActual(), FilaSeleccionada(), true);
}

void TEditorFicha::AplicarValor(const QModelIndex& ASeccion, const QModelIndex& AFila,
                                bool AMostrar) {
    if (!FAplicar->isEnabled() || !AFila.isValid() || !ASeccion.isValid())
        return;
    TValorJson* seccion = FModeloSecciones->ValorDe(ASeccion);
    if (!seccion)
        return;
    const std::string anterior = TextoDeFila(AFila);
    std::string nuevo;
    if (!ConFecha())
        // The box shows line breaks its own way; untouched, the value stays as stored.
        nuevo = FValor->toPlainText() == FTextoMostrado
                    ? anterior
                    : Recortar(FValor->toPlainText().toStdString());
    else if (!FFecha->Cambiado())
        nuevo = anterior; // an untouched picker keeps a date-time or free text as it is
    else if (FFecha->Marcado())
        nuevo = FFecha->Fecha().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    // Once applied (or the same as before), what the box shows is what the
    // ficha holds: nothing is pending. A refused text stays pending.
    const auto nadaPendiente = [this] {
        FTextoMostrado = FValor->toPlainText();
        if (FFecha)
            FFecha->OlvidarCambios();
    };
    if (nuevo == anterior) {
        nadaPendiente();
        return;
    }

    const std::string clave = ClaveDeFila(AFila).toStdString();
    const std::string texto = "Valor de «" + TextoDe(AFila.siblingAtColumn(0)) + "»";
    const TCaminoFicha camino = FModeloSecciones->CaminoDe(ASeccion);
    std::optional<TCambioFicha> cambio;
    if (seccion->EsObjeto()) {
        const TValorJson* actual = seccion->Buscar(clave);
        if (!actual)
            return;
        cambio = TCambioFicha::Miembro(
            *FFicha, camino, clave,
            ValorDesdeTexto(nuevo, clave, *actual, FModeloSecciones->ClaveDe(ASeccion)));
    } else {
        const auto posicion = static_cast<std::size_t>(std::stoull(clave));
        if (posicion >= seccion->Elementos().size())
            return;
        cambio = TCambioFicha::Elemento(*FFicha, camino, posicion, TValorJson::Texto(nuevo));
    }
    nadaPendiente();
    Apilar(std::move(*cambio), texto, AMostrar);
    MostrarEstado("Valor actualizado en la ficha.");
}

void TEditorFicha::AnadirFilaClick() {
    AplicarValorClick();
    const QModelIndex seccion = SeccionActual();
    TValorJson* valor = FModeloSecciones->ValorDe(seccion);
    if (!FAnadir->isEnabled() || !valor)
        return;
    const std::string titulo = TextoDe(seccion);
    const std::string claveSeccion = FModeloSecciones->ClaveDe(seccion);
    const TCaminoFicha camino = FModeloSecciones->CaminoDe(seccion);
    if (valor->EsLista()) {
        const std::size_t posicion = valor->Elementos().size();
        TValorJson nuevo = PlantillaFila(claveSeccion, FModeloSecciones->ClaveDe(seccion.parent()));
        const std::string elemento = nuevo.EsObjeto() ? TituloElemento(nuevo, posicion)
                                                      : "Elemento " + std::to_string(posicion + 1);
        HacerCambio(TCambioFicha::Elemento(*FFicha, camino, posicion, std::move(nuevo)),
                    "Añadir «" + elemento + "»");
        MostrarEstado("Se añadió «" + elemento + "» a «" + titulo + "».");
        return;
    }
    const auto respuesta = FDialogos->PedirTexto(this, "Añadir campo", "Código, año o periodo", "");
    if (!respuesta)
        return;
    const std::string clave = Recortar(*respuesta);
    if (clave.empty() || valor->Contiene(clave))
        throw EArgumento("El código está vacío o ya existe.");
    const bool esSeccion = claveSeccion == "datos_meses";
    HacerCambio(TCambioFicha::Miembro(*FFicha, camino, clave,
                                      esSeccion ? TValorJson::Lista() : TValorJson::Texto("")),
                "Añadir «" + clave + "»");
    MostrarEstado("Se añadió «" + clave + "» a «" + titulo + "».");
}

void TEditorFicha::QuitarFilaClick() {
    if (!FQuitar->isEnabled())
        return;
    if (!FDialogos->Preguntar(this, "¿Quitar el elemento seleccionado de la ficha?"))
        return;
    const QModelIndex seccion = SeccionActual();
    const TValorJson* valor = FModeloSecciones->ValorDe(seccion);
    const QModelIndex fila = FilaSeleccionada();
    if (!valor)
        return;
    const TCaminoFicha camino = FModeloSecciones->CaminoDe(seccion);
    std::string quitado, desde;
    std::optional<TCambioFicha> cambio;
    if (valor->EsLista() && fila.isValid()) {
        const auto posicion = static_cast<std::size_t>(ClaveDeFila(fila).toULongLong());
        if (posicion >= valor->Elementos().size())
            return;
        quitado = TextoDe(fila.siblingAtColumn(0));
        desde = TextoDe(seccion);
        cambio = TCambioFicha::Elemento(*FFicha, camino, posicion, std::nullopt);
    } else if (FModeloSecciones->EsElemento(seccion)) {
        quitado = TextoDe(seccion);
        desde = TextoDe(seccion.parent());
        cambio = TCambioFicha::Elemento(*FFicha, FModeloSecciones->CaminoDe(seccion.parent()),
                                        std::get<std::size_t>(camino.back()), std::nullopt);
    } else if (valor->EsObjeto() && fila.isValid()) {
        quitado = TextoDe(fila.siblingAtColumn(0));
        desde = TextoDe(seccion);
        cambio =
            TCambioFicha::Miembro(*FFicha, camino, ClaveDeFila(fila).toStdString(), std::nullopt);
    }
    if (!cambio)
        return;
    HacerCambio(std::move(*cambio), "Quitar «" + quitado + "»");
    MostrarEstado("Se quitó «" + quitado + "» de «" + desde + "».");
}

void TEditorFicha::HacerCambio(TCambioFicha ACambio, const std::string& ATexto) {
    Apilar(std::move(ACambio), ATexto, true);
}

void TEditorFicha::Apilar(TCambioFicha ACambio, const std::string& ATexto, bool AMostrar) {
    FPila->push(new TCambioDeshacible(*this, std::move(ACambio), Q(ATexto), AMostrar));
}

void TEditorFicha::RealizarCambio(TCambioFicha& ACambio, bool AHecho, bool AMostrar) {
    if (!FFicha)
        return;
    {
        const TBloqueo bloqueo(FBloqueo, true);
        if (AMostrar) {
            // A section about to go must not stay current: the changed one takes its place.
            const QModelIndex seccion = FModeloSecciones->IndiceDe(ACambio.Seccion);
            if (seccion.isValid() && SeccionActual() != seccion &&
                Desciende(SeccionActual(), seccion))
                FArbol->setCurrentIndex(seccion);
        }
        Cambiar(*FFicha, ACambio, AHecho);
        FModeloSecciones->Seguir(ACambio, AHecho);
        FModeloCampos->Seguir(ACambio, AHecho);
    }
    ++FCambios;
    if (AMostrar)
        MostrarCambio(ACambio, AHecho);
    emit FichaCambiada();
}

// Shows a change just done or undone where it happened, keeping every other
// open branch: the section that changed is selected, with the new or
// restored element's node, the row of the changed field, or the neighbour of
// what went. A member added as a section of its own shows below the
// selected section.
void TEditorFicha::MostrarCambio(const TCambioFicha& ACambio, bool AHecho) {
    if (const auto* clave = std::get_if<std::string>(&ACambio.Lugar);
        clave && EsClaveOculta(*clave))
        return; // not listed
    const QModelIndex seccion = FModeloSecciones->IndiceDe(ACambio.Seccion);
    const TValorJson* valor = ValorEnCamino(*FFicha, ACambio.Seccion);
    if (!valor || !seccion.isValid()) {
        SeleccionarSeccion(FModeloSecciones->index(0, 0));
        RellenarLista();
        return;
    }
    const bool presente = ACambio.Presente(AHecho);
    const bool estaba = ACambio.Presente(!AHecho);
    const auto hijo = [&] {
        TCaminoFicha camino = ACambio.Seccion;
        camino.push_back(ACambio.Lugar);
        return FModeloSecciones->IndiceDe(camino);
    };
    QModelIndex seleccion = seccion;
    QModelIndex alaVista;
    QString fila;        // the row to select by its key
    int filaVecina = -1; // or by its place, for a row that went
    if (ACambio.EsMiembro()) {
        const std::string& clave = std::get<std::string>(ACambio.Lugar);
        const TValorJson* miembro = presente ? valor->Buscar(clave) : nullptr;
        if (miembro && EsSeccion(*miembro)) {
            FArbol->setExpanded(seccion, true);
            alaVista = hijo();
        } else if (presente) {
            fila = Q(clave);
        } else {
            filaVecina = TModeloCampos::FilasAntes(*valor, AHecho ? ACambio.PosicionAntes
                                                                  : ACambio.PosicionDespues);
        }
    } else {
        const std::size_t posicion = std::get<std::size_t>(ACambio.Lugar);
        const auto& elementos = valor->Elementos();
        if (FModeloSecciones->canFetchMore(seccion))
            FModeloSecciones->fetchMore(seccion);
        if (presente && elementos[posicion].EsObjeto()) {
            seleccion = hijo();
        } else if (presente) {
            fila = TModeloCampos::ClaveDePaso(ACambio.Lugar);
        } else if (estaba && (AHecho ? ACambio.Antes : ACambio.Despues)->EsObjeto()) {
            // An element node went: the next one takes its place, else the one
            // before, else the list itself.
            const int antes = TModeloSecciones::SeccionesAntes(*valor, posicion);
            const int hijos = FModeloSecciones->rowCount(seccion);
            seleccion = antes < hijos ? FModeloSecciones->index(antes, 0, seccion)
                        : antes > 0   ? FModeloSecciones->index(antes - 1, 0, seccion)
                                      : seccion;
        } else {
            filaVecina = TModeloCampos::FilasAntes(*valor, posicion);
        }
        if (!seleccion.isValid())
            seleccion = seccion;
    }
    FArbol->setExpanded(seccion, FArbol->isExpanded(seccion) || seleccion != seccion);
    const bool mismaSeccion = SeccionActual() == seleccion && FSeccionMostrada == seleccion;
    SeleccionarSeccion(seleccion);
    FArbol->scrollTo(alaVista.isValid() ? alaVista : seleccion);

    // A value replaced in the section on show changes its row alone: a long
    // list is not listed again for one value.
    if (mismaSeccion && !fila.isEmpty() && presente && estaba)
        if (const int renglon = FModeloCampos->FilaDeClave(fila); renglon >= 0) {
            {
                const TBloqueo bloqueo(FBloqueo, true);
                SeleccionarFila(renglon);
            }
            MostrarValor();
            return;
        }
    RellenarLista();
    if (!fila.isEmpty())
        SeleccionarFilaDeClave(fila);
    else if (filaVecina >= 0)
        SeleccionarFila(filaVecina);
}

bool TEditorFicha::EscrituraPorDeshacer() const {
    return !ConFecha() && !FValor->isReadOnly() && ValorPendiente() &&
           FValor->document()->isUndoAvailable();
}

bool TEditorFicha::EscrituraPorRehacer() const {
    return !ConFecha() && !FValor->isReadOnly() && FFilaMostrada.isValid() &&
           FValor->document()->isRedoAvailable();
}

QString TEditorFicha::QueDeshacer() const {
    if (EscrituraPorDeshacer())
        return QStringLiteral("escritura en «%1»")
            .arg(FFilaMostrada.sibling(FFilaMostrada.row(), 0).data().toString());
    return FPila->canUndo() ? FPila->undoText() : QString();
}

QString TEditorFicha::QueRehacer() const {
    if (EscrituraPorRehacer())
        return QStringLiteral("escritura en «%1»")
            .arg(FFilaMostrada.sibling(FFilaMostrada.row(), 0).data().toString());
    return FPila->canRedo() ? FPila->redoText() : QString();
}

void TEditorFicha::DeshacerClick() {
    if (EscrituraPorDeshacer()) {
        FValor->undo(); // the box's own typing first, as any text box does
        return;
    }
    AplicarValorClick(); // a typed value is applied before anything is undone
    if (!FPila->canUndo())
        return;
    const QString texto = FPila->undoText();
    FPila->undo();
    MostrarEstado("Deshecho: " + texto.toStdString() + ".");
}

void TEditorFicha::RehacerClick() {
    if (EscrituraPorRehacer()) {
        FValor->redo();
        return;
    }
    AplicarValorClick();
    if (!FPila->canRedo())
        return;
    const QString texto = FPila->redoText();
    FPila->redo();
    MostrarEstado("Rehecho: " + texto.toStdString() + ".");
}

// The value box's undo and redo keys stay the box's while it has typing of
// its own to undo or redo; otherwise they reach the window's "Edición".
bool TEditorFicha::eventFilter(QObject* AObjeto, QEvent* AEvento) {
    if (AObjeto == FValor && AEvento->type() == QEvent::ShortcutOverride) {
        const auto* tecla = static_cast<const QKeyEvent*>(AEvento);
        const bool deshacer = tecla->matches(QKeySequence::Undo);
        const bool rehacer =
            tecla->matches(QKeySequence::Redo) ||
            (tecla->key() == Qt::Key_Y && tecla->modifiers() == Qt::ControlModifier);
        if ((deshacer && !EscrituraPorDeshacer()) || (rehacer && !EscrituraPorRehacer())) {
            AEvento->ignore(); // not the box's: the menu's shortcut takes it
            return true;
        }
    }
    return QWidget::eventFilter(AObjeto, AEvento);
}

} // namespace almacora::escritorio
