// The help menu: the legislation browser, shown modally over the window.
#include "NominaDialogos.h"
#include "NominaVentana.h"

namespace almacora::escritorio {

void TfrmSalariano::LegislacionClick() {}

} // namespace almacora::escritorio
