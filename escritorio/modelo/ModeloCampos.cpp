/*
 * Presents the editable fields of one section of a ficha as a two-column table: caption and value.
 * MostrarSeccion stores the ficha pointer and the section's path. Listar resolves the path and
 * records one step per row: a member key that passes EsCampo, or the position of a text element.
 * Values are never copied; data reads them through Valor each time, so the ficha must stay alive
 * while shown. Seguir must be called after each edit or undo, since it finds the section again and
 * chooses between a single-row refresh and a full reset.
 */
#include "escritorio/modelo/ModeloCampos.h"

#include "escritorio/ficha/ReglasFicha.h"

namespace almacora::escritorio {

TModeloCampos::TModeloCampos(QObject* AOwner) : QAbstractTableModel(AOwner) {}

// Gives the row a new member or element would take: it counts field members, or text elements,
// among the first APosicion entries. Positions past the end count everything. Example: members
// [field, section, field] with APosicion 2 give 1.
int TModeloCampos::FilasAntes(const TValorJson& ASeccion, std::size_t APosicion) {
    int filas = 0;
    if (ASeccion.EsObjeto()) {
        const auto& miembros = ASeccion.Miembros();
        for (std::size_t i = 0; i < APosicion && i < miembros.size(); ++i)
            filas += EsCampo(miembros[i].first, miembros[i].second);
    } else {
        const auto& elementos = ASeccion.Elementos();
        for (std::size_t i = 0; i < APosicion && i < elementos.size(); ++i)
            filas += elementos[i].EsTexto();
    }
    return filas;
}

// A member key as is, or an element position in decimal (3 becomes "3"). A section is either an
// object or an array, so the two kinds never mix in one list.
QString TModeloCampos::ClaveDePaso(const TPasoFicha& APaso) {
    if (const auto* clave = std::get_if<std::string>(&APaso))
        return QString::fromStdString(*clave);
    return QString::number(std::get<std::size_t>(APaso));
}

// The reset brackets both the new pointers and the new row list, so views never see rows from the
// old section.
void TModeloCampos::MostrarSeccion(TValorJson* AFicha, std::optional<TCaminoFicha> ACamino) {
    beginResetModel();
    FFicha = AFicha;
    FCamino = std::move(ACamino);
    Listar();
    endResetModel();
}

void TModeloCampos::Listar() {
    FFilas.clear();
    // No ficha, no path, or a path that no longer resolves leaves zero rows.
    FSeccion = FFicha && FCamino ? ValorEnCamino(*FFicha, *FCamino) : nullptr;
    if (!FSeccion)
        return;
    if (FSeccion->EsObjeto()) {
        for (const auto& [clave, valor] : FSeccion->Miembros())
            if (EsCampo(clave, valor))
                FFilas.emplace_back(clave);
    } else {
        const auto& elementos = FSeccion->Elementos();
        for (std::size_t i = 0; i < elementos.size(); ++i)
            if (elementos[i].EsTexto())
                FFilas.emplace_back(i);
    }
}

// A linear search through the listed steps.
int TModeloCampos::FilaDeClave(const QString& AClave) const {
    for (std::size_t i = 0; i < FFilas.size(); ++i)
        if (ClaveDePaso(FFilas[i]) == AClave)
            return static_cast<int>(i);
    return -1;
}

// at() throws std::out_of_range for a row outside the list.
const TPasoFicha& TModeloCampos::PasoDe(int AFila) const {
    return FFilas.at(static_cast<std::size_t>(AFila));
}

void TModeloCampos::Seguir(const TCambioFicha& ACambio, bool) {
    // The sections' values may have moved in memory: they are found again.
    FSeccion = FFicha && FCamino ? ValorEnCamino(*FFicha, *FCamino) : nullptr;
    // Only a change inside the section on show can be handled in place.
    const bool enSeccion = FCamino && ACambio.Seccion == *FCamino && FSeccion;
    // Present both before and after, at the same position: the value was replaced in place, so no
    // row shifted.
    if (enSeccion && ACambio.Presente(true) && ACambio.Presente(false) &&
        ACambio.PosicionAntes == ACambio.PosicionDespues) {
        const QString clave = ClaveDePaso(ACambio.Lugar);
        const TValorJson* ahoraEnFicha =
            ACambio.EsMiembro() ? FSeccion->Buscar(std::get<std::string>(ACambio.Lugar)) : nullptr;
        const int fila = FilaDeClave(clave);
        // Still a row, and the same one: its value alone changes.
        const bool sigueSiendoFila =
            ACambio.EsMiembro()
                ? ahoraEnFicha && EsCampo(std::get<std::string>(ACambio.Lugar), *ahoraEnFicha)
                : FSeccion->Elementos()[std::get<std::size_t>(ACambio.Lugar)].EsTexto();
        if (fila >= 0 && sigueSiendoFila) {
            // Only the value column changes, and only its display text.
            emit dataChanged(index(fila, 1), index(fila, 1), {Qt::DisplayRole});
            return;
        }
    }
    // Anything else rebuilds the list: insertions, removals, moves, a changed kind, or a change
    // elsewhere that may have moved this section.
    beginResetModel();
    Listar();
    endResetModel();
}

// Null when no section is resolved or the member is gone. An element position past the end also
// gives null.
const TValorJson* TModeloCampos::Valor(int AFila) const {
    if (!FSeccion)
        return nullptr;
    const TPasoFicha& paso = FFilas[static_cast<std::size_t>(AFila)];
    if (const auto* clave = std::get_if<std::string>(&paso))
        return FSeccion->Buscar(*clave);
    const auto posicion = std::get<std::size_t>(paso);
    return posicion < FSeccion->Elementos().size() ? &FSeccion->Elementos()[posicion] : nullptr;
}

// A flat table: only the invisible root has rows.
int TModeloCampos::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FFilas.size());
}

int TModeloCampos::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : 2;
}

// RolClave answers for either column. Column 0 shows the member's caption or a 1-based "Elemento
// n", so position 0 is "Elemento 1". Column 1 shows the live value's text, or empty text when it
// is gone.
QVariant TModeloCampos::data(const QModelIndex& AIndex, int ARole) const {
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TPasoFicha& paso = FFilas[static_cast<std::size_t>(AIndex.row())];
    if (ARole == RolClave)
        return ClaveDePaso(paso);
    if (ARole != Qt::DisplayRole)
        return {};
    if (AIndex.column() == 0) {
        if (const auto* clave = std::get_if<std::string>(&paso))
            return QString::fromStdString(EtiquetaCampo(*clave));
        return QStringLiteral("Elemento %1").arg(std::get<std::size_t>(paso) + 1);
    }
    const TValorJson* valor = Valor(AIndex.row());
    return valor ? QString::fromStdString(TextoValor(*valor)) : QString();
}

QVariant TModeloCampos::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return {};
    return ASection == 0 ? QStringLiteral("Campo") : QStringLiteral("Valor");
}

} // namespace almacora::escritorio
