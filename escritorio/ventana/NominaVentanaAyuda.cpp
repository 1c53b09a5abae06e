// The help menu: the legislation browser, shown modally over the window.
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/legislacion/NominaLegislacion.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QCoreApplication>

namespace almacora::escritorio {

void TfrmSalariano::LegislacionClick() {
    // The local PDFs lie in "legislacion" beside the executable.
    legislacion::MostrarLegislacion(this, QCoreApplication::applicationDirPath().toStdString(),
                                    FDialogos);
}

} // namespace almacora::escritorio
