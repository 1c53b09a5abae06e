// The desk's one way to make a push button: named for the tests and the
// accessibility tree, and never the dialog's default, so Enter stays with the
// control that has the focus.
#pragma once

#include <QPushButton>
#include <QString>

namespace almacora::escritorio {

inline QPushButton* NuevoBoton(QWidget* AOwner, const char* ANombre, const QString& ATexto,
                               const QString& AAyuda = {}) {
    auto* boton = new QPushButton(ATexto, AOwner);
    boton->setObjectName(QString::fromLatin1(ANombre));
    if (!AAyuda.isEmpty())
        boton->setToolTip(AAyuda);
    boton->setAutoDefault(false);
    return boton;
}

// The height of the buttons in the desk's rows.
constexpr int AltoBotonDeFila = 31;

// A button of the desk's rows: their height, and at least the width its
// caption was drawn for, so a longer caption widens it instead of clipping.
inline QPushButton* NuevoBotonDeFila(QWidget* AOwner, const char* ANombre, const char* ATexto,
                                     int AAnchoMinimo) {
    QPushButton* boton = NuevoBoton(AOwner, ANombre, QString::fromUtf8(ATexto));
    boton->setFixedHeight(AltoBotonDeFila);
    boton->setMinimumWidth(AAnchoMinimo);
    return boton;
}

} // namespace almacora::escritorio
