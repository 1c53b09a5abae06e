// Scoped guards of the editor: what a refill sets for its duration is restored
// however the refill ends, an exception included.
#pragma once

#include <QScopedValueRollback>
#include <QWidget>

namespace almacora::escritorio {

// While it lives, the control does not repaint.
class TSinRepintar {
public:
    explicit TSinRepintar(QWidget* AControl) : FControl(AControl) {
        FControl->setUpdatesEnabled(false);
    }
    ~TSinRepintar() { FControl->setUpdatesEnabled(true); }
    TSinRepintar(const TSinRepintar&) = delete;
    TSinRepintar& operator=(const TSinRepintar&) = delete;

private:
    QWidget* FControl;
};

// While it lives, FBloqueo holds: the tree's and the list's change events do nothing.
using TBloqueo = QScopedValueRollback<bool>;

} // namespace almacora::escritorio
