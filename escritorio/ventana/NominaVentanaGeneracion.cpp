// Document generation and its results: the generate button, "Abrir resultado",
// "Abrir anexo PDF" and the annex tick box.
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor/NominaMotor.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QCheckBox>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

namespace almacora::escritorio {

namespace {

namespace fs = std::filesystem;

std::string NombreSinCarpeta(const std::string& ARuta) {
    return fs::path(ARuta).filename().string();
}

// A ficha's "referencia" as a proposed file name: it names a file, never a folder.
std::string NombreDeReferencia(const TValorJson& AFicha) {
    const TValorJson* Referencia = AFicha.Buscar("referencia");
    std::string Nombre = Referencia ? TextoValor(*Referencia) : std::string();
    std::replace(Nombre.begin(), Nombre.end(), '/', '_');
    return Nombre;
}

} // namespace

// What refuses a generation whatever the output's name, checked before the
// save dialog asks for one.
void TfrmSalariano::ComprobarGeneracion() {
    if (!FichaActual())
        throw EOperacionNoValida("Crea o abre una ficha antes de generar.");
    if (ModalidadActual().Documento.Esquemas && FEsquemas.empty())
        throw EOperacionNoValida("Selecciona la carpeta XSD de SILTRA.");
    if (Procesando())
        throw EOperacionNoValida("Ya hay un documento en preparación.");
    FTrabajo->ComprobarMotor();
}

void TfrmSalariano::GenerarFicheroClick() {
    AplicarValorClick();
    ComprobarGeneracion();
    const TDocumentoFicha& Documento = ModalidadActual().Documento;
    const TValorJson* Ficha = FichaActual();
    const std::string Nombre = !Documento.NombreDeReferencia ? std::string(Documento.NombreInicial)
                               : Ficha                       ? NombreDeReferencia(*Ficha)
                                                             : std::string();
    // Titled with the button's caption as the user reads it, without its
    // accelerator mark. Existing names are refused below, so the dialog does
    // not ask to replace them first.
    const std::string Ruta =
        ElegirArchivo(FGenerar->text().remove(QLatin1Char('&')).toStdString(),
                      std::string(Documento.Extension), Nombre, TModoArchivo::maGuardarNuevo);
    if (Ruta.empty())
        return;
    GenerarEnRuta(Ruta);
}

void TfrmSalariano::GenerarEnRuta(const std::string& ARuta) {
    AplicarValorClick();
    ComprobarGeneracion();
    const int NumeroPestana = PestanaVisible();
    const TPestanaFicha& Fila = FilaActual();
    const TDocumentoFicha& Documento = ModalidadActual().Documento;

    const std::string Temporal = NuevaRutaTemporal().string();
    const TSalidasDocumento Rutas = SalidasDocumento(Documento, ARuta, FGenerarAnexo->isChecked());
    const std::string& Salida = Rutas.Salida;
    const std::string& Recibo = Rutas.Resultado; // the tab's result
    const std::string& Anexo = Rutas.Anexo;
    std::vector<std::string> Args =
        LineaGeneracion(Fila, Documento, Temporal, Rutas, FPdf, FEsquemas);
    // Nothing is ever overwritten, and no name at all is no new name either. A
    // receipt that would land on the output itself (an output already named
    // ".html") would overwrite the calculation. Each refusal names the file.
    if (EsBlanco(Salida))
        throw EOperacionNoValida("Elige un nombre de salida nuevo.");
    if (Documento.Recibo && Recibo == Salida)
        throw EOperacionNoValida("El recibo HTML se llamaría como la salida " + Salida +
                                 ". Elige un nombre de salida nuevo.");
    std::vector<std::string> Salidas{Salida};
    if (Documento.Recibo)
        Salidas.push_back(Recibo);
    if (!Anexo.empty())
        Salidas.push_back(Anexo);
    for (const std::string& Nombre : Salidas)
        if (RutaOcupada(Nombre))
            throw EOperacionNoValida("Ya existe " + Nombre + ". Elige un nombre de salida nuevo.");

    // Written now, on this thread, so later edits never reach the running engine.
    EscribirFicha(Temporal, *FichaDe(NumeroPestana));
    try {
        Ejecutar(
            std::move(Args), Temporal, "Generando el documento…",
            [this, NumeroPestana, Salida, Recibo, Anexo, ConRecibo = Documento.Recibo,
             ConAnexo = Documento.Anexo] {
                DePestana(NumeroPestana).Resultado = Recibo;
                std::string Estado = "Generado " + NombreSinCarpeta(Salida);
                if (ConRecibo)
                    Estado += " y el recibo HTML.";
                if (ConAnexo) {
                    DePestana(NumeroPestana).RutaAnexo = Anexo;
                    if (!Anexo.empty())
                        Estado += " y el anexo informativo.";
                }
                MostrarEstado(Estado);
            },
            std::move(Salidas));
    } catch (...) {
        // A refused job (another one is running) must not leave the ficha behind.
        BorrarSiExiste(Temporal);
        throw;
    }
}

// A result moved or deleted since it was generated is said so, and its button
// follows at once.
void TfrmSalariano::AbrirResultadoClick() {
    const std::string Ruta = DePestana(PestanaVisible()).Resultado;
    if (Ruta.empty())
        return;
    if (!EsArchivoRegular(Ruta)) {
        ActualizarControles();
        throw EArchivoNoEncontrado("El documento " + Ruta +
                                   " ya no existe: se ha movido o borrado.");
    }
    FDialogos->AbrirDocumento(Ruta);
}

void TfrmSalariano::AbrirAnexoInformativoClick() {
    const std::string Ruta = DePestana(PestanaVisible()).RutaAnexo;
    if (Ruta.empty())
        return;
    if (!EsArchivoRegular(Ruta)) {
        ActualizarControles();
        throw EArchivoNoEncontrado("El anexo " + Ruta + " ya no existe: se ha movido o borrado.");
    }
    FDialogos->AbrirDocumento(Ruta);
}

void TfrmSalariano::GenerarAnexoInformativoClick() {
    TValorJson* Ficha = FichaActual();
    if (!Ficha || !UsaAnexo(FilaActual()))
        return;
    // Moved to the end, so the ficha shows the latest choice last.
    const std::string Texto =
        FGenerarAnexo->isChecked() ? "Generar anexo informativo" : "No generar anexo informativo";
    EditorVisible().HacerCambio(
        TCambioFicha::MiembroAlFinal(*Ficha, {}, "emitir_anexo",
                                     TValorJson::Booleano(FGenerarAnexo->isChecked())),
        Texto);
    MostrarEstado(Texto + ".");
}

} // namespace almacora::escritorio
