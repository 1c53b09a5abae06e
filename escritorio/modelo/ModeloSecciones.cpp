/*
 * Shows a ficha's nested sections as a tree under one top row for the whole ficha. The tree is
 * built lazily: each TNodo stores only the step from its parent, and a node's children are read
 * from the ficha the first time a view fetches them or IndiceDe walks through it. Seguir keeps the
 * built part in step after each edit or undo, using single-row removals, insertions and caption
 * refreshes. Unbuilt branches are simply read later. FCambiando is raised during every reset,
 * insertion and removal, so a view asking to fetch more in the middle of one cannot start a nested
 * change.
 */
#include "escritorio/modelo/ModeloSecciones.h"

#include "escritorio/ficha/ReglasFicha.h"

#include <QScopedValueRollback>
#include <algorithm>

namespace almacora::escritorio {

// One row of the tree. Fila is its place among its siblings, kept as rows
// come and go, so a parent is found without a search.
struct TModeloSecciones::TNodo {
    // Null only for the root, which stands for the whole ficha.
    TNodo* Padre = nullptr;
    TPasoFicha Paso; // member key or element position; unused at the top level
    // Must equal the node's index in Padre->Hijos; Insertar and Quitar renumber the siblings that
    // follow.
    std::size_t Fila = 0;
    // True once Hijos has been filled from the ficha, even if it came out empty. Only built nodes
    // are kept in step by Seguir.
    bool Construido = false;
    // Element children are kept in ascending position order, which HijoDePaso's binary search
    // relies on.
    std::vector<std::unique_ptr<TNodo>> Hijos;
};

namespace {

// Whether AValor has members or elements that are sections of their own.
bool TieneSecciones(const TValorJson& AValor) {
    if (AValor.EsObjeto())
        return std::any_of(AValor.Miembros().begin(), AValor.Miembros().end(),
                           [](const auto& AMiembro) { return EsSeccion(AMiembro.second); });
    return std::any_of(AValor.Elementos().begin(), AValor.Elementos().end(),
                       [](const TValorJson& AElemento) { return AElemento.EsObjeto(); });
}

// The member's index in order, or the member count when the key is absent.
std::size_t PosicionMiembro(const TValorJson& AObjeto, std::string_view AClave) {
    const auto& miembros = AObjeto.Miembros();
    return static_cast<std::size_t>(
        std::find_if(miembros.begin(), miembros.end(),
                     [&](const auto& AMiembro) { return AMiembro.first == AClave; }) -
        miembros.begin());
}

// Throws std::bad_variant_access if the step is a member key.
std::size_t PosicionDe(const TPasoFicha& APaso) {
    return std::get<std::size_t>(APaso);
}

} // namespace

TModeloSecciones::TModeloSecciones(QObject* AOwner) : QAbstractItemModel(AOwner) {}

TModeloSecciones::~TModeloSecciones() = default;

// The child row a section member or object element at APosicion takes. Example: members [section,
// field, section] with APosicion 2 give row 1.
int TModeloSecciones::SeccionesAntes(const TValorJson& ASeccion, std::size_t APosicion) {
    int secciones = 0;
    if (ASeccion.EsObjeto()) {
        const auto& miembros = ASeccion.Miembros();
        for (std::size_t i = 0; i < APosicion && i < miembros.size(); ++i)
            secciones += EsSeccion(miembros[i].second);
    } else {
        const auto& elementos = ASeccion.Elementos();
        for (std::size_t i = 0; i < APosicion && i < elementos.size(); ++i)
            secciones += elementos[i].EsObjeto();
    }
    return secciones;
}

// With FCambiando raised, any fetch a view attempts during the reset is ignored. A null ficha
// leaves the model empty.
void TModeloSecciones::MostrarFicha(TValorJson* AFicha) {
    const QScopedValueRollback<bool> cambiando(FCambiando, true);
    beginResetModel();
    FFicha = AFicha;
    FRaiz.reset();
    if (FFicha) {
        FRaiz = std::make_unique<TNodo>();
        FRaiz->Construido = true;
        FRaiz->Hijos = NodosHijos(*FRaiz); // part of the reset: no insertion of its own
    }
    endResetModel();
}

// Each index carries its TNodo as the internal pointer.
TModeloSecciones::TNodo* TModeloSecciones::NodoDe(const QModelIndex& AIndice) const {
    return AIndice.isValid() ? static_cast<TNodo*>(AIndice.internalPointer()) : nullptr;
}

// A null node, meaning above the root, gives the invalid index.
QModelIndex TModeloSecciones::IndiceDeNodo(const TNodo* ANodo) const {
    if (!ANodo)
        return {};
    return createIndex(static_cast<int>(ANodo->Fila), 0, ANodo);
}

// Collects steps from the node up to, but not including, the root, then reverses them. The root
// gives an empty path.
TCaminoFicha TModeloSecciones::CaminoDeNodo(const TNodo* ANodo) const {
    TCaminoFicha camino;
    for (; ANodo && ANodo->Padre; ANodo = ANodo->Padre)
        camino.push_back(ANodo->Paso);
    std::reverse(camino.begin(), camino.end());
    return camino;
}

TCaminoFicha TModeloSecciones::CaminoDe(const QModelIndex& AIndice) const {
    return CaminoDeNodo(NodoDe(AIndice));
}

// Resolved afresh each time, so it may be null after the ficha changed.
TValorJson* TModeloSecciones::ValorDe(const QModelIndex& AIndice) const {
    if (!FFicha || !AIndice.isValid())
        return nullptr;
    return ValorEnCamino(*FFicha, CaminoDe(AIndice));
}

// Empty for the root, for element nodes and for an invalid index.
std::string TModeloSecciones::ClaveDe(const QModelIndex& AIndice) const {
    const TNodo* nodo = NodoDe(AIndice);
    if (!nodo || !nodo->Padre)
        return {};
    const auto* clave = std::get_if<std::string>(&nodo->Paso);
    return clave ? *clave : std::string();
}

bool TModeloSecciones::EsElemento(const QModelIndex& AIndice) const {
    const TNodo* nodo = NodoDe(AIndice);
    return nodo && nodo->Padre && std::holds_alternative<std::size_t>(nodo->Paso);
}

namespace {

// The child of a built node for a step: members by key, elements (whose
// nodes keep the order of their positions) by a binary search.
template <typename TNodoHijo>
auto HijoDePaso(const std::vector<std::unique_ptr<TNodoHijo>>& AHijos, const TPasoFicha& APaso) {
    // Member keys are searched linearly; element positions by binary search over the sorted
    // element nodes. Both give end() when no child matches.
    if (std::holds_alternative<std::string>(APaso))
        return std::find_if(AHijos.begin(), AHijos.end(),
                            [&](const auto& AHijo) { return AHijo->Paso == APaso; });
    const std::size_t posicion = PosicionDe(APaso);
    auto hijo = std::lower_bound(AHijos.begin(), AHijos.end(), posicion,
                                 [](const auto& AHijo, std::size_t APosicion) {
                                     return PosicionDe(AHijo->Paso) < APosicion;
                                 });
    return hijo != AHijos.end() && PosicionDe((*hijo)->Paso) == posicion ? hijo : AHijos.end();
}

} // namespace

// Builds each node on the way, which may emit insertions. Any step with no matching child gives an
// invalid index, while an empty path gives the root's.
QModelIndex TModeloSecciones::IndiceDe(const TCaminoFicha& ACamino) {
    TNodo* nodo = FRaiz.get();
    for (const TPasoFicha& paso : ACamino) {
        if (!nodo)
            return {};
        Construir(*nodo);
        const auto hijo = HijoDePaso(nodo->Hijos, paso);
        nodo = hijo != nodo->Hijos.end() ? hijo->get() : nullptr;
    }
    return IndiceDeNodo(nodo);
}

// Never builds. It is null when the path leaves the built part, yet the final node itself may
// still be unbuilt.
TModeloSecciones::TNodo* TModeloSecciones::NodoConstruido(const TCaminoFicha& ACamino) const {
    TNodo* nodo = FRaiz.get();
    for (const TPasoFicha& paso : ACamino) {
        if (!nodo || !nodo->Construido)
            return nullptr;
        const auto hijo = HijoDePaso(nodo->Hijos, paso);
        nodo = hijo != nodo->Hijos.end() ? hijo->get() : nullptr;
    }
    return nodo;
}

// Reads the node's value by its path and gives one child per section member or object element.
// Rows are numbered in order; an unresolvable path gives none.
std::vector<std::unique_ptr<TModeloSecciones::TNodo>>
TModeloSecciones::NodosHijos(TNodo& ANodo) const {
    std::vector<std::unique_ptr<TNodo>> hijos;
    const TValorJson* valor = ValorEnCamino(*FFicha, CaminoDeNodo(&ANodo));
    if (!valor)
        return hijos;
    const auto anadir = [&](TPasoFicha APaso) {
        auto hijo = std::make_unique<TNodo>();
        hijo->Padre = &ANodo;
        hijo->Paso = std::move(APaso);
        hijo->Fila = hijos.size();
        hijos.push_back(std::move(hijo));
    };
    if (valor->EsObjeto()) {
        for (const auto& [clave, miembro] : valor->Miembros())
            if (EsSeccion(miembro))
                anadir(clave);
    } else {
        const auto& elementos = valor->Elementos();
        for (std::size_t i = 0; i < elementos.size(); ++i)
            if (elementos[i].EsObjeto())
                anadir(i);
    }
    return hijos;
}

// Marking the node built even without children turns canFetchMore false for it. Skipped while
// another change is under way.
void TModeloSecciones::Construir(TNodo& ANodo) {
    if (ANodo.Construido || FCambiando)
        return;
    ANodo.Construido = true;
    std::vector<std::unique_ptr<TNodo>> hijos = NodosHijos(ANodo);
    // No insertion signal for zero rows, since last row would precede the first.
    if (hijos.empty())
        return;
    // Handed over whole: one insertion, however many rows.
    const QScopedValueRollback<bool> cambiando(FCambiando, true);
    // The rows span 0 to n-1 under the node's own index.
    beginInsertRows(IndiceDeNodo(&ANodo), 0, static_cast<int>(hijos.size()) - 1);
    ANodo.Hijos = std::move(hijos);
    endInsertRows();
}

// The new node's Fila is set by the renumbering loop, along with every later sibling's.
void TModeloSecciones::Insertar(TNodo& APadre, std::size_t AFila, TPasoFicha APaso) {
    const QScopedValueRollback<bool> cambiando(FCambiando, true);
    beginInsertRows(IndiceDeNodo(&APadre), static_cast<int>(AFila), static_cast<int>(AFila));
    auto hijo = std::make_unique<TNodo>();
    hijo->Padre = &APadre;
    hijo->Paso = std::move(APaso);
    APadre.Hijos.insert(APadre.Hijos.begin() + static_cast<std::ptrdiff_t>(AFila), std::move(hijo));
    for (std::size_t i = AFila; i < APadre.Hijos.size(); ++i)
        APadre.Hijos[i]->Fila = i;
    endInsertRows();
}

// Later siblings move up one row each.
void TModeloSecciones::Quitar(TNodo& APadre, std::size_t AFila) {
    const QScopedValueRollback<bool> cambiando(FCambiando, true);
    beginRemoveRows(IndiceDeNodo(&APadre), static_cast<int>(AFila), static_cast<int>(AFila));
    APadre.Hijos.erase(APadre.Hijos.begin() + static_cast<std::ptrdiff_t>(AFila));
    for (std::size_t i = AFila; i < APadre.Hijos.size(); ++i)
        APadre.Hijos[i]->Fila = i;
    endRemoveRows();
}

void TModeloSecciones::Seguir(const TCambioFicha& ACambio, bool AHecho) {
    TNodo* seccion = NodoConstruido(ACambio.Seccion);
    const TValorJson* valor = FFicha ? ValorEnCamino(*FFicha, ACambio.Seccion) : nullptr;
    if (!seccion || !valor)
        return; // a branch not built yet is read from the ficha when it is
    // The section's node exists but its children were never read, so only its expand mark may have
    // changed.
    if (!seccion->Construido) {
        // Its expand mark may come or go.
        const QModelIndex indice = IndiceDeNodo(seccion);
        emit dataChanged(indice, indice);
        return;
    }
    if (ACambio.EsMiembro())
        SeguirMiembro(*seccion, *valor, ACambio, AHecho);
    else
        SeguirElemento(*seccion, *valor, ACambio, AHecho);
}

// Any member change removes the member's node if it had one. If the member is still there after
// the change and is a section, it comes back at the row SeccionesAntes gives for its position.
// Example: members [datos, x, lineas] where datos and lineas are sections; changing lineas removes
// row 1 and inserts it again at row 1.
void TModeloSecciones::SeguirMiembro(TNodo& ASeccion, const TValorJson& AValor,
                                     const TCambioFicha& ACambio, bool AHecho) {
    const std::string& clave = std::get<std::string>(ACambio.Lugar);
    // A member replaced or moved shows as a new row: what lay below it is new too.
    if (const auto viejo = HijoDePaso(ASeccion.Hijos, ACambio.Lugar); viejo != ASeccion.Hijos.end())
        Quitar(ASeccion, (*viejo)->Fila);
    if (const TValorJson* nuevo = ACambio.Presente(AHecho) ? AValor.Buscar(clave) : nullptr;
        nuevo && EsSeccion(*nuevo))
        Insertar(ASeccion,
                 static_cast<std::size_t>(SeccionesAntes(AValor, PosicionMiembro(AValor, clave))),
                 clave);
    // An element captioned by its "concepto" or "nombre" shows the new text.
    if ((clave == "concepto" || clave == "nombre") && EsElemento(IndiceDeNodo(&ASeccion))) {
        const QModelIndex indice = IndiceDeNodo(&ASeccion);
        emit dataChanged(indice, indice, {Qt::DisplayRole});
    }
}

// presente and estaba tell whether an element is at the position after and before the change. An
// insertion shifts later element nodes up by one, a removal down by one, and a replacement shifts
// nothing. Example: nodes at [0, 2, 5] with an insertion at 2 become [0, 3, 6], and the new object
// goes in at row 1, giving [0, 2, 3, 6].
void TModeloSecciones::SeguirElemento(TNodo& ASeccion, const TValorJson& AValor,
                                      const TCambioFicha& ACambio, bool AHecho) {
    const std::size_t posicion = PosicionDe(ACambio.Lugar);
    const bool presente = ACambio.Presente(AHecho);
    const bool estaba = ACambio.Presente(!AHecho);
    auto& hijos = ASeccion.Hijos;
    if (const auto viejo = HijoDePaso(hijos, ACambio.Lugar); estaba && viejo != hijos.end())
        Quitar(ASeccion, (*viejo)->Fila);
    // The element nodes after the place move one up or down; their
    // "Elemento n" captions follow.
    const auto primero = std::lower_bound(hijos.begin(), hijos.end(), posicion,
                                          [](const auto& AHijo, std::size_t APosicion) {
                                              return PosicionDe(AHijo->Paso) < APosicion;
                                          });
    // Taken before the shift; the shift keeps the order, so this stays the row for a node at
    // posicion.
    const auto filaPrimero = static_cast<std::size_t>(primero - hijos.begin());
    // A replacement, where both flags are true, moves no one.
    if (presente != estaba && primero != hijos.end()) {
        for (auto hijo = primero; hijo != hijos.end(); ++hijo)
            (*hijo)->Paso =
                presente ? PosicionDe((*hijo)->Paso) + 1 : PosicionDe((*hijo)->Paso) - 1;
        // The shifted nodes are consecutive siblings, so one range covers all their captions.
        emit dataChanged(IndiceDeNodo(primero->get()), IndiceDeNodo(hijos.back().get()),
                         {Qt::DisplayRole});
    }
    const auto& elementos = AValor.Elementos();
    // Inserted only if the element now at the position is an object; text elements get no node.
    if (presente && posicion < elementos.size() && elementos[posicion].EsObjeto())
        Insertar(ASeccion, filaPrimero, posicion);
}

// The top level has one row, the root, and only column 0 exists anywhere.
QModelIndex TModeloSecciones::index(int ARow, int AColumn, const QModelIndex& AParent) const {
    if (ARow < 0 || AColumn != 0)
        return {};
    if (!AParent.isValid())
        return ARow == 0 && FRaiz ? IndiceDeNodo(FRaiz.get()) : QModelIndex();
    const TNodo* padre = NodoDe(AParent);
    // Rows past the parent's built children give an invalid index.
    if (AParent.column() != 0 || static_cast<std::size_t>(ARow) >= padre->Hijos.size())
        return {};
    return IndiceDeNodo(padre->Hijos[static_cast<std::size_t>(ARow)].get());
}

// The root's null parent maps to the invalid index.
QModelIndex TModeloSecciones::parent(const QModelIndex& AIndex) const {
    const TNodo* nodo = NodoDe(AIndex);
    return nodo ? IndiceDeNodo(nodo->Padre) : QModelIndex();
}

// A node not built yet reports 0 rows until fetchMore builds it.
int TModeloSecciones::rowCount(const QModelIndex& AParent) const {
    if (!AParent.isValid())
        return FRaiz ? 1 : 0;
    if (AParent.column() != 0)
        return 0;
    return static_cast<int>(NodoDe(AParent)->Hijos.size());
}

int TModeloSecciones::columnCount(const QModelIndex&) const {
    return 1;
}

// An unbuilt node answers from the ficha, so the view draws an expand mark before any child
// exists.
bool TModeloSecciones::hasChildren(const QModelIndex& AParent) const {
    if (!AParent.isValid())
        return FRaiz != nullptr;
    if (AParent.column() != 0)
        return false;
    const TNodo* nodo = NodoDe(AParent);
    if (nodo->Construido)
        return !nodo->Hijos.empty();
    const TValorJson* valor = ValorDe(AParent);
    return valor && TieneSecciones(*valor);
}

// Refused during a change so a view's fetch cannot start a nested insertion.
bool TModeloSecciones::canFetchMore(const QModelIndex& AParent) const {
    const TNodo* nodo = NodoDe(AParent);
    return nodo && AParent.column() == 0 && !nodo->Construido && !FCambiando &&
           hasChildren(AParent);
}

void TModeloSecciones::fetchMore(const QModelIndex& AParent) {
    if (TNodo* nodo = NodoDe(AParent); nodo && AParent.column() == 0)
        Construir(*nodo);
}

QVariant TModeloSecciones::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (ASection != 0 || AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return {};
    return QStringLiteral("Secciones de la ficha");
}

// The root is captioned "Datos generales". Members use their field caption, and elements use
// TituloElemento with their position, or empty text once the value is gone.
QVariant TModeloSecciones::data(const QModelIndex& AIndex, int ARole) const {
    if (ARole != Qt::DisplayRole || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return {};
    const TNodo* nodo = NodoDe(AIndex);
    if (!nodo->Padre)
        return QStringLiteral("Datos generales");
    if (const auto* clave = std::get_if<std::string>(&nodo->Paso))
        return QString::fromStdString(EtiquetaCampo(*clave));
    const TValorJson* elemento = ValorDe(AIndex);
    return elemento ? QString::fromStdString(TituloElemento(*elemento, PosicionDe(nodo->Paso)))
                    : QString();
}

} // namespace almacora::escritorio
