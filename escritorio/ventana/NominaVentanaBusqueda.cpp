// Finding text in the visible tab's ficha: the find bar, F3 and Mayús+F3.
#include "escritorio/ventana/NominaVentana.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

namespace almacora::escritorio {

namespace {

constexpr int RolClave = Qt::UserRole; // a list row's hidden key

// Enter goes to the next match, Mayús+Enter to the previous one, Esc closes.
class TCampoBusqueda final : public QLineEdit {
public:
    TCampoBusqueda(QWidget* AOwner, std::function<void(bool)> ASiguiente,
                   std::function<void()> ACerrar)
        : QLineEdit(AOwner), FSiguiente(std::move(ASiguiente)), FCerrar(std::move(ACerrar)) {}

protected:
    void keyPressEvent(QKeyEvent* AEvento) override {
        if (AEvento->key() == Qt::Key_Return || AEvento->key() == Qt::Key_Enter) {
            FSiguiente(!(AEvento->modifiers() & Qt::ShiftModifier));
            return;
        }
        if (AEvento->key() == Qt::Key_Escape) {
            FCerrar();
            return;
        }
        QLineEdit::keyPressEvent(AEvento);
    }

private:
    std::function<void(bool)> FSiguiente;
    std::function<void()> FCerrar;
};

} // namespace

void TfrmSalariano::CrearBarraBusqueda() {
    if (FBarraBusqueda)
        return;
    FBarraBusqueda = new QWidget(FZonaBusqueda);
    FBarraBusqueda->setObjectName(QStringLiteral("BarraBusqueda"));
    auto* Fila = new QHBoxLayout(FBarraBusqueda);
    Fila->setContentsMargins(12, 2, 12, 2);
    // Ctrl+F is the way here; a mnemonic would take a letter a button needs.
    auto* Etiqueta = new QLabel(QStringLiteral("Buscar:"), FBarraBusqueda);
    FBuscar = new TCampoBusqueda(
        FBarraBusqueda, [this](bool AAdelante) { Accion([&] { BuscarSiguiente(AAdelante); }); },
        [this] {
            DePestana(PestanaVisible()).BarraVisible = false;
            FBarraBusqueda->hide();
            FArbol->setFocus();
        });
    FBuscar->setObjectName(QStringLiteral("TextoBuscado"));
    FBuscar->setPlaceholderText(QStringLiteral("Clave, campo o valor"));
    FBuscar->setClearButtonEnabled(true);
    FBuscar->setMinimumWidth(240);
    FBuscar->setAccessibleName(QStringLiteral("Buscar en la ficha"));
    Etiqueta->setBuddy(FBuscar);
    // F3 and Mayús+F3 are the keys of these two; the window's menu holds them.
    const auto Boton = [this](const char* ANombre, const char* ATexto, const char* AAyuda) {
        auto* Resultado = new QToolButton(FBarraBusqueda);
        Resultado->setObjectName(QString::fromLatin1(ANombre));
        Resultado->setText(QString::fromUtf8(ATexto));
        Resultado->setToolTip(QString::fromUtf8(AAyuda));
        Resultado->setAccessibleName(QString::fromUtf8(AAyuda));
        return Resultado;
    };
    QToolButton* Anterior = Boton("BuscarAnterior", "Anterior", "Coincidencia anterior (Mayús+F3)");
    QToolButton* Siguiente = Boton("BuscarSiguiente", "Siguiente", "Coincidencia siguiente (F3)");
    QToolButton* Cerrar = Boton("CerrarBusqueda", "×", "Cerrar la búsqueda (Esc)");
    FResultadoBusqueda = new QLabel(FBarraBusqueda);
    FResultadoBusqueda->setObjectName(QStringLiteral("ResultadoBusqueda"));
    Fila->addWidget(Etiqueta);
    Fila->addWidget(FBuscar);
    Fila->addWidget(Anterior);
    Fila->addWidget(Siguiente);
    Fila->addWidget(FResultadoBusqueda, 1);
    Fila->addWidget(Cerrar);
    FBarraBusqueda->hide();

    connect(FBuscar, &QLineEdit::textEdited, this,
            [this] { Accion([this] { BusquedaEditada(); }); });
    connect(Anterior, &QToolButton::clicked, this,
            [this] { Accion([this] { BuscarSiguiente(false); }); });
    connect(Siguiente, &QToolButton::clicked, this,
            [this] { Accion([this] { BuscarSiguiente(true); }); });
    connect(Cerrar, &QToolButton::clicked, this, [this] {
        DePestana(PestanaVisible()).BarraVisible = false;
        FBarraBusqueda->hide();
        FArbol->setFocus();
    });
    FZonaBusqueda->layout()->addWidget(FBarraBusqueda);
    FBuscar->setText(DePestana(PestanaVisible()).TextoBuscado);
}

void TfrmSalariano::BuscarClick() {
    CrearBarraBusqueda();
    DePestana(PestanaVisible()).BarraVisible = true;
    FBarraBusqueda->show();
    FBuscar->setFocus();
    FBuscar->selectAll();
}

void TfrmSalariano::BusquedaEditada() {
    DePestana(PestanaVisible()).TextoBuscado = FBuscar->text();
    FCoincidenciaActual = -1;
    BuscarSiguiente(true);
}

// The matches are found again only when the text, the tab or the ficha
// changed since the last search; each step then just shows the next one.
void TfrmSalariano::BuscarSiguiente(bool AAdelante) {
    const int NumeroPestana = PestanaVisible();
    const QString& Texto = DePestana(NumeroPestana).TextoBuscado;
    if (Texto.trimmed().isEmpty()) {
        BuscarClick(); // F3 with nothing to find asks what to find
        FCoincidencias.clear();
        FBusquedaHecha.reset();
        MostrarResultadoBusqueda();
        return;
    }
    const std::tuple<int, unsigned, QString> Busqueda{NumeroPestana,
                                                      DePestana(NumeroPestana).Cambios, Texto};
    if (FBusquedaHecha != Busqueda) {
        FCoincidencias = DePestana(NumeroPestana).Datos
                             ? BuscarEnFicha(*DePestana(NumeroPestana).Datos, Texto.toStdString())
                             : std::vector<TCoincidenciaFicha>{};
        // The same search on a changed ficha goes on from where it was.
        const bool Otra = !FBusquedaHecha || std::get<0>(*FBusquedaHecha) != NumeroPestana ||
                          std::get<2>(*FBusquedaHecha) != Texto;
        FCoincidenciaActual =
            Otra ? -1 : std::min(FCoincidenciaActual, static_cast<int>(FCoincidencias.size()) - 1);
        FBusquedaHecha = Busqueda;
    }
    if (!FCoincidencias.empty()) {
        const int Cantidad = static_cast<int>(FCoincidencias.size());
        FCoincidenciaActual =
            FCoincidenciaActual < 0
                ? (AAdelante ? 0 : Cantidad - 1)
                : (FCoincidenciaActual + (AAdelante ? 1 : Cantidad - 1)) % Cantidad;
        IrACoincidencia(FCoincidencias[static_cast<std::size_t>(FCoincidenciaActual)]);
    }
    MostrarResultadoBusqueda();
}

void TfrmSalariano::MostrarResultadoBusqueda() {
    CrearBarraBusqueda();
    if (DePestana(PestanaVisible()).TextoBuscado.trimmed().isEmpty())
        FResultadoBusqueda->clear();
    else if (FCoincidencias.empty())
        FResultadoBusqueda->setText(QStringLiteral("Sin coincidencias"));
    else
        FResultadoBusqueda->setText(
            QStringLiteral("%1 de %2").arg(FCoincidenciaActual + 1).arg(FCoincidencias.size()));
}

// Going to a match is moving away from the shown row: a typed value there is
// applied first, and a refused one keeps the user where the value is.
void TfrmSalariano::IrACoincidencia(const TCoincidenciaFicha& ACoincidencia) {
    QTreeWidgetItem* Nodo = NodoDeCamino(ACoincidencia.Seccion);
    if (!Nodo)
        return;
    FArbol->setCurrentItem(Nodo);
    if (FArbol->currentItem() != Nodo)
        return;
    FArbol->scrollToItem(Nodo);
    if (ACoincidencia.Fila) {
        const QString Clave =
            std::holds_alternative<std::string>(*ACoincidencia.Fila)
                ? QString::fromStdString(std::get<std::string>(*ACoincidencia.Fila))
                : QString::number(std::get<std::size_t>(*ACoincidencia.Fila));
        for (int I = 0; I < FLista->topLevelItemCount(); ++I)
            if (FLista->topLevelItem(I)->data(0, RolClave).toString() == Clave) {
                SeleccionarFila(I);
                break;
            }
    }
}

} // namespace almacora::escritorio
