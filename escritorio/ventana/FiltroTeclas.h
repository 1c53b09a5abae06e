// The keys the desk's text boxes must not take as typing.
#pragma once

#include <QObject>

namespace almacora::escritorio {

// Installed on the application: an Alt chord that no enabled control took as
// its shortcut reaches the focused text box as a key press, and some boxes
// would type its letter. Here it types nothing, in any text box of the
// program. AltGr, which types "@ # € [ ] { } \ |" on a Spanish keyboard, comes
// with no modifier, as its own (group switch), or as Ctrl+Alt: it types as always.
class TFiltroAlt final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* AObjeto, QEvent* AEvento) override;
};

} // namespace almacora::escritorio
