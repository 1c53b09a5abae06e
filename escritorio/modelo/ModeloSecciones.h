// The ficha's sections as an item model for a tree view: the top level, then
// every member that is an object or an array and every element that is an
// object, each below its section. A branch is built when it is first fetched
// (expanded, or reached by IndiceDe), so a large ficha costs one node per row
// shown. Rows hold no values: captions are read from the ficha when asked
// for, and a change is followed where it happened (Seguir). No widgets here.
#pragma once

#include "escritorio/ficha/EdicionFicha.h"

#include <QAbstractItemModel>
#include <memory>
#include <vector>

namespace almacora::escritorio {

class TModeloSecciones final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit TModeloSecciones(QObject* AOwner = nullptr);
    ~TModeloSecciones() override;

    // Shows AFicha (none: nothing) from its top level, whose branch is built.
    // The ficha must outlive its showing here.
    void MostrarFicha(TValorJson* AFicha);
    // The row of a place, each branch on the way built; invalid when absent.
    QModelIndex IndiceDe(const TCaminoFicha& ACamino);
    TCaminoFicha CaminoDe(const QModelIndex& AIndice) const;
    // The value a row stands for, found again from the ficha.
    TValorJson* ValorDe(const QModelIndex& AIndice) const;
    // The member key a row stands for; empty for the top level and elements.
    std::string ClaveDe(const QModelIndex& AIndice) const;
    bool EsElemento(const QModelIndex& AIndice) const;
    // Follows a change just done (AHecho) or undone in the ficha: the rows of
    // the sections that came or went, and the captions that changed with it.
    void Seguir(const TCambioFicha& ACambio, bool AHecho);

    // The sections of ASeccion before its member or element at APosicion.
    static int SeccionesAntes(const TValorJson& ASeccion, std::size_t APosicion);

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AIndex) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    // The column's name, what a screen reader announces for the tree.
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& AParent = {}) const override;
    bool canFetchMore(const QModelIndex& AParent) const override;
    void fetchMore(const QModelIndex& AParent) override;

private:
    struct TNodo;
    TNodo* NodoDe(const QModelIndex& AIndice) const;
    QModelIndex IndiceDeNodo(const TNodo* ANodo) const;
    TCaminoFicha CaminoDeNodo(const TNodo* ANodo) const;
    // The built node of a place, building nothing; none when not built.
    TNodo* NodoConstruido(const TCaminoFicha& ACamino) const;
    std::vector<std::unique_ptr<TNodo>> NodosHijos(TNodo& ANodo) const;
    // Builds a branch, announcing its rows; never while another change is
    // being announced, so whoever reads the model meanwhile sees one change.
    void Construir(TNodo& ANodo);
    void Insertar(TNodo& APadre, std::size_t AFila, TPasoFicha APaso);
    void Quitar(TNodo& APadre, std::size_t AFila);
    void SeguirMiembro(TNodo& ASeccion, const TValorJson& AValor, const TCambioFicha& ACambio,
                       bool AHecho);
    void SeguirElemento(TNodo& ASeccion, const TValorJson& AValor, const TCambioFicha& ACambio,
                        bool AHecho);

    TValorJson* FFicha = nullptr;
    std::unique_ptr<TNodo> FRaiz; // the top level; none without a ficha
    bool FCambiando = false;      // a change of rows is being announced
};

} // namespace almacora::escritorio
