// Finding text in the editor's ficha: the find bar, F3 and Mayús+F3.
#include "escritorio/editor/BarraBusqueda.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/modelo/ModeloCampos.h"
#include "escritorio/modelo/ModeloSecciones.h"

#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace almacora::escritorio {

void TEditorFicha::CrearBarraBusqueda() {
    if (FBarraBusqueda)
        return;
    FBarraBusqueda = new TBarraBusqueda(this);
    FBarraBusqueda->hide();
    FColumna->insertWidget(0, FBarraBusqueda);
    if (FFiltroCajas)
        FBarraBusqueda->Campo()->installEventFilter(FFiltroCajas);
    FFrontera.Conectar(FBarraBusqueda, &TBarraBusqueda::Editada, [this] { BusquedaEditada(); });
    FFrontera.Conectar(FBarraBusqueda, &TBarraBusqueda::Cerrada, [this] { CerrarBusqueda(); });
    connect(FBarraBusqueda, &TBarraBusqueda::Siguiente, this,
            [this](bool AAdelante) { FFrontera.Ejecutar([&] { BuscarSiguiente(AAdelante); }); });
}

void TEditorFicha::BuscarClick() {
    CrearBarraBusqueda();
    FBarraBusqueda->show();
    FBarraBusqueda->Campo()->setFocus();
    FBarraBusqueda->Campo()->selectAll();
}

void TEditorFicha::CerrarBusqueda() {
    FBarraBusqueda->hide();
    FArbol->setFocus();
}

void TEditorFicha::BusquedaEditada() {
    FCoincidenciaActual = -1;
    BuscarSiguiente(true);
}

// The matches are found again only when the text or the ficha changed since
// the last search; each step then just shows the next one.
void TEditorFicha::BuscarSiguiente(bool AAdelante) {
    const QString texto = FBarraBusqueda ? FBarraBusqueda->Texto() : QString();
    if (texto.trimmed().isEmpty()) {
        BuscarClick(); // F3 with nothing to find asks what to find
        FCoincidencias.clear();
        FBusquedaHecha.reset();
        MostrarResultadoBusqueda();
        return;
    }
    const std::pair<unsigned, QString> busqueda{FCambios, texto};
    if (FBusquedaHecha != busqueda) {
        FCoincidencias = FFicha ? BuscarEnFicha(*FFicha, texto.toStdString())
                                : std::vector<TCoincidenciaFicha>{};
        // The same search on a changed ficha goes on from where it was.
        const bool otra = !FBusquedaHecha || FBusquedaHecha->second != texto;
        FCoincidenciaActual =
            otra ? -1 : std::min(FCoincidenciaActual, static_cast<int>(FCoincidencias.size()) - 1);
        FBusquedaHecha = busqueda;
    }
    if (!FCoincidencias.empty()) {
        const int cantidad = static_cast<int>(FCoincidencias.size());
        FCoincidenciaActual =
            FCoincidenciaActual < 0
                ? (AAdelante ? 0 : cantidad - 1)
                : (FCoincidenciaActual + (AAdelante ? 1 : cantidad - 1)) % cantidad;
        IrACoincidencia(FCoincidencias[static_cast<std::size_t>(FCoincidenciaActual)]);
    }
    MostrarResultadoBusqueda();
}

void TEditorFicha::MostrarResultadoBusqueda() {
    CrearBarraBusqueda();
    if (FBarraBusqueda->Texto().trimmed().isEmpty())
        FBarraBusqueda->MostrarResultado({});
    else if (FCoincidencias.empty())
        FBarraBusqueda->MostrarResultado(QStringLiteral("Sin coincidencias"));
    else
        FBarraBusqueda->MostrarResultado(
            QStringLiteral("%1 de %2").arg(FCoincidenciaActual + 1).arg(FCoincidencias.size()));
}

// Going to a match is moving away from the shown row: a typed value there is
// applied first, and a refused one keeps the user where the value is.
void TEditorFicha::IrACoincidencia(const TCoincidenciaFicha& ACoincidencia) {
    const QModelIndex seccion = FModeloSecciones->IndiceDe(ACoincidencia.Seccion);
    if (!seccion.isValid())
        return;
    FArbol->setCurrentIndex(seccion);
    if (FArbol->currentIndex() != seccion)
        return;
    FArbol->scrollTo(seccion);
    if (ACoincidencia.Fila)
        SeleccionarFilaDeClave(TModeloCampos::ClaveDePaso(*ACoincidencia.Fila));
}

} // namespace almacora::escritorio
