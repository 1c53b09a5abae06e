// Salariano: the payroll desk.
#include "escritorio/dialogos/NominaDialogos.h"
#include "NominaVentana.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication Aplicacion(argc, argv);
    // No display name: Qt would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Salariano"));
    almacora::escritorio::InstalarIdiomaEspanol();
    almacora::escritorio::TfrmSalariano Ventana;
    Ventana.show();
    return QApplication::exec();
}
