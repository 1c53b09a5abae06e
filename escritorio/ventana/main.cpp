// Salariano: the payroll desk.
#include "NominaVentana.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication Aplicacion(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Salariano"));
    QApplication::setApplicationDisplayName(QStringLiteral("Salariano"));
    almacora::escritorio::TfrmSalariano Ventana;
    Ventana.show();
    return QApplication::exec();
}
