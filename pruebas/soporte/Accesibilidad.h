// What a screen reader hears of a window: the walk over its focusable controls
// through Qt's accessibility interface.
#pragma once

#include <QStringList>

class QWidget;

namespace almacora::pruebas {

// The focusable controls of AVentana (hidden ones too, since they may be shown
// later) whose accessible name is blank, each as "class objectName". A control
// that hands its focus to an inner one (a spin box to its edit) counts once, by
// whichever of the two carries the name. Popups the window owns are other
// windows and are not walked.
QStringList ControlesSinNombre(const QWidget& AVentana);

} // namespace almacora::pruebas
