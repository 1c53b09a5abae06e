/*
 * Builds the find bar as one row: label, text field, previous and next buttons, a result label
 * that takes the spare width, and a close button. The bar turns its input into three signals:
 * Enter and the arrow buttons emit Siguiente with the direction, Esc and the close button emit
 * Cerrada, and typing emits Editada. The text field is a line edit that intercepts Enter and Esc
 * itself and calls back into the bar through two functions given at construction, so those keys
 * never reach the window below.
 */
#include "escritorio/editor/BarraBusqueda.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <functional>

namespace almacora::escritorio {

namespace {

class TCampoBusqueda final : public QLineEdit {
public:
    TCampoBusqueda(QWidget* AOwner, std::function<void(bool)> ASiguiente,
                   std::function<void()> ACerrar)
        : QLineEdit(AOwner), FSiguiente(std::move(ASiguiente)), FCerrar(std::move(ACerrar)) {}

protected:
    // Return and Enter both go forward, or backward with Shift held, and Esc closes; none of them
    // is passed on to QLineEdit. Every other key edits the text as usual.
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

// F3 and Mayús+F3 are the keys of the arrows; the window's menu holds them.
// A screen reader says the name, then the tooltip: the key is said once.
QToolButton* Boton(QWidget* AOwner, const char* ANombre, const char* ATexto, const char* AAccesible,
                   const char* ATecla) {
    auto* boton = new QToolButton(AOwner);
    boton->setObjectName(QString::fromLatin1(ANombre));
    boton->setText(QString::fromUtf8(ATexto));
    boton->setAccessibleName(QString::fromUtf8(AAccesible));
    // The tooltip is the accessible name with the key in brackets, e.g. "Coincidencia siguiente
    // (F3)".
    boton->setToolTip(
        QStringLiteral("%1 (%2)").arg(QString::fromUtf8(AAccesible), QString::fromUtf8(ATecla)));
    return boton;
}

} // namespace

TBarraBusqueda::TBarraBusqueda(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("BarraBusqueda"));
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(12, 2, 12, 2);
    // Ctrl+F is the way here; a mnemonic would take a letter a button needs.
    auto* etiqueta = new QLabel(QStringLiteral("Buscar:"), this);
    // The callbacks capture this; the field is a child of the bar, so it cannot outlive them.
    FCampo = new TCampoBusqueda(
        this, [this](bool AAdelante) { emit Siguiente(AAdelante); }, [this] { emit Cerrada(); });
    FCampo->setObjectName(QStringLiteral("TextoBuscado"));
    FCampo->setPlaceholderText(QStringLiteral("Clave, campo o valor"));
    FCampo->setClearButtonEnabled(true);
    FCampo->setMinimumWidth(240);
    FCampo->setAccessibleName(QStringLiteral("Buscar en la ficha"));
    etiqueta->setBuddy(FCampo);
    QToolButton* anterior =
        Boton(this, "BuscarAnterior", "Anterior", "Coincidencia anterior", "Mayús+F3");
    QToolButton* siguiente =
        Boton(this, "BuscarSiguiente", "Siguiente", "Coincidencia siguiente", "F3");
    QToolButton* cerrar = Boton(this, "CerrarBusqueda", "×", "Cerrar la búsqueda", "Esc");
    FResultado = new QLabel(this);
    FResultado->setObjectName(QStringLiteral("ResultadoBusqueda"));
    fila->addWidget(etiqueta);
    fila->addWidget(FCampo);
    fila->addWidget(anterior);
    fila->addWidget(siguiente);
    // Stretch factor 1 gives the result label the spare width and pushes the close button to the
    // right end.
    fila->addWidget(FResultado, 1);
    fila->addWidget(cerrar);

    // textEdited fires only for the user's edits, not when code sets the text, unlike textChanged.
    connect(FCampo, &QLineEdit::textEdited, this, &TBarraBusqueda::Editada);
    connect(anterior, &QToolButton::clicked, this, [this] { emit Siguiente(false); });
    connect(siguiente, &QToolButton::clicked, this, [this] { emit Siguiente(true); });
    connect(cerrar, &QToolButton::clicked, this, &TBarraBusqueda::Cerrada);
}

QString TBarraBusqueda::Texto() const {
    return FCampo->text();
}

void TBarraBusqueda::MostrarResultado(const QString& ATexto) {
    FResultado->setText(ATexto);
}

} // namespace almacora::escritorio
