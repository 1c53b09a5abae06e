// Salariano: the payroll desk.
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication Aplicacion(argc, argv);
    // No display name: Qt would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Salariano"));
    // Lets the desktop (Wayland) match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.almacora.salariano"));
    almacora::escritorio::InstalarIdiomaEspanol();
    almacora::escritorio::AislarAjustesDeQt();
    almacora::escritorio::TfrmSalariano Ventana;
    Ventana.show();
    return QApplication::exec();
}
