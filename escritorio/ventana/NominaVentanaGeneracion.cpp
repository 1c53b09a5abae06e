// Document generation and its results: the generate button, "Abrir resultado",
// "Abrir anexo PDF" and the annex tick box.
#include "NominaVentana.h"
#include "comun/Errores.h"

namespace almacora::escritorio {

void TfrmSalariano::GenerarFicheroClick() {
    GenerarEnRuta({});
}

void TfrmSalariano::GenerarEnRuta(const std::string&) {
    throw ENoAdmitido("La generación de documentos aún no está disponible.");
}

void TfrmSalariano::AbrirResultadoClick() {}

void TfrmSalariano::AbrirAnexoInformativoClick() {}

void TfrmSalariano::GenerarAnexoInformativoClick() {}

} // namespace almacora::escritorio
