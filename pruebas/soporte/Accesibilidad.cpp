/*
 * Finds the controls a screen reader would reach with no name. Every descendant widget is visited;
 * it is kept only when it belongs to the same top-level window, can take focus and does not hand
 * focus on; then Qt's accessibility interface is asked for the name of the control and, failing
 * that, of the outermost ancestor that passes focus to it.
 */
#include "pruebas/soporte/Accesibilidad.h"

#include <QAccessible>
#include <QWidget>

namespace almacora::pruebas {

namespace {

bool TieneNombre(const QWidget* AControl) {
    QAccessibleInterface* Interfaz =
        QAccessible::queryAccessibleInterface(const_cast<QWidget*>(AControl));
    // A name made only of whitespace counts as blank, and a widget with no accessibility interface
    // has no name.
    return Interfaz && !Interfaz->text(QAccessible::Name).trimmed().isEmpty();
}

// The outermost ancestor within AVentana that passes its focus on to AControl.
const QWidget* Portador(const QWidget* AControl, const QWidget& AVentana) {
    // Climbs the parents up to, but not including, AVentana. A parent replaces the result only
    // when its focus proxy is the current result, so a chain outer→middle→inner is followed one
    // link at a time.
    const QWidget* Resultado = AControl;
    for (const QWidget* Padre = AControl->parentWidget(); Padre && Padre != &AVentana;
         Padre = Padre->parentWidget())
        if (Padre->focusProxy() == Resultado)
            Resultado = Padre;
    return Resultado;
}

} // namespace

QStringList ControlesSinNombre(const QWidget& AVentana) {
    QStringList SinNombre;
    for (const QWidget* Control : AVentana.findChildren<QWidget*>()) {
        if (Control->window() != AVentana.window() || Control->focusPolicy() == Qt::NoFocus ||
            Control->focusProxy() != nullptr)
            continue;
        if (TieneNombre(Control) || TieneNombre(Portador(Control, AVentana)))
            continue;
        SinNombre.append(QStringLiteral("%1 %2").arg(
            QString::fromLatin1(Control->metaObject()->className()), Control->objectName()));
    }
    return SinNombre;
}

} // namespace almacora::pruebas
