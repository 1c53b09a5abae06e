// The fields of one section as a two-column item model (caption, value) for
// a list: an object's members that are no section and not hidden, or an
// array's text elements. Values are read from the ficha when asked for. No
// widgets here.
#pragma once

#include "escritorio/ficha/EdicionFicha.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

namespace almacora::escritorio {

class TModeloCampos final : public QAbstractTableModel {
    Q_OBJECT

public:
    // A row's hidden key: the member key, or the element position as text.
    static constexpr int RolClave = Qt::UserRole;

    explicit TModeloCampos(QObject* AOwner = nullptr);

    // Shows the fields of the section at ACamino of AFicha; none: no rows.
    void MostrarSeccion(TValorJson* AFicha, std::optional<TCaminoFicha> ACamino);
    const std::optional<TCaminoFicha>& Seccion() const { return FCamino; }
    // The row of a hidden key; -1 when not listed.
    int FilaDeClave(const QString& AClave) const;
    const TPasoFicha& PasoDe(int AFila) const;
    // Follows a change just done (AHecho) or undone in the ficha: a value
    // replaced in place in the section on show changes its row alone;
    // anything else lists the section again.
    void Seguir(const TCambioFicha& ACambio, bool AHecho);

    // The rows ASeccion lists before its member or element at APosicion.
    static int FilasAntes(const TValorJson& ASeccion, std::size_t APosicion);
    static QString ClaveDePaso(const TPasoFicha& APaso);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;

private:
    void Listar();
    const TValorJson* Valor(int AFila) const;

    TValorJson* FFicha = nullptr;
    std::optional<TCaminoFicha> FCamino;
    TValorJson* FSeccion = nullptr; // found again after every change
    std::vector<TPasoFicha> FFilas;
};

} // namespace almacora::escritorio
