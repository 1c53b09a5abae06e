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
    const TValorJson* referencia = AFicha.Buscar("referencia");
    std::string nombre = referencia ? TextoValor(*referencia) : std::string();
    std::replace(nombre.begin(), nombre.end(), '/', '_');
    return nombre;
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
    const TDocumentoFicha& documento = ModalidadActual().Documento;
    const TValorJson* ficha = FichaActual();
    const std::string nombre = !documento.NombreDeReferencia ? std::string(documento.NombreInicial)
                               : ficha                       ? NombreDeReferencia(*ficha)
                                                             : std::string();
    // Titled with the button's caption as the user reads it, without its
    // accelerator mark. Existing names are refused below, so the dialog does
    // not ask to replace them first.
    const std::string ruta =
        ElegirArchivo(FGenerar->text().remove(QLatin1Char('&')).toStdString(),
                      std::string(documento.Extension), nombre, TModoArchivo::maGuardarNuevo);
    if (ruta.empty())
        return;
    GenerarEnRuta(ruta);
}

void TfrmSalariano::GenerarEnRuta(const std::string& ARuta) {
    AplicarValorClick();
    ComprobarGeneracion();
    const int numeroPestana = PestanaVisible();
    const TPestanaFicha& fila = FilaActual();
    const TDocumentoFicha& documento = ModalidadActual().Documento;

    const std::string temporal = NuevaRutaTemporal().string();
    const TSalidasDocumento rutas = SalidasDocumento(documento, ARuta, FGenerarAnexo->isChecked());
    const std::string& salida = rutas.Salida;
    const std::string& recibo = rutas.Resultado; // the tab's result
    const std::string& anexo = rutas.Anexo;
    std::vector<std::string> args =
        LineaGeneracion(fila, documento, temporal, rutas, FPdf, FEsquemas);
    // Nothing is ever overwritten, and no name at all is no new name either. A
    // receipt that would land on the output itself (an output already named
    // ".html") would overwrite the calculation. Each refusal names the file.
    if (EsBlanco(salida))
        throw EOperacionNoValida("Elige un nombre de salida nuevo.");
    if (documento.Recibo && recibo == salida)
        throw EOperacionNoValida("El recibo HTML se llamaría como la salida " + salida +
                                 ". Elige un nombre de salida nuevo.");
    std::vector<std::string> salidas{salida};
    if (documento.Recibo)
        salidas.push_back(recibo);
    if (!anexo.empty())
        salidas.push_back(anexo);
    for (const std::string& nombre : salidas)
        if (RutaOcupada(nombre))
            throw EOperacionNoValida("Ya existe " + nombre + ". Elige un nombre de salida nuevo.");

    // Written now, on this thread, so later edits never reach the running engine.
    EscribirFicha(temporal, *FichaDe(numeroPestana));
    try {
        Ejecutar(
            std::move(args), temporal, "Generando el documento…",
            [this, numeroPestana, salida, recibo, anexo, conRecibo = documento.Recibo,
             conAnexo = documento.Anexo] {
                DePestana(numeroPestana).Resultado = recibo;
                std::string estado = "Generado " + NombreSinCarpeta(salida);
                if (conRecibo)
                    estado += " y el recibo HTML.";
                if (conAnexo) {
                    DePestana(numeroPestana).RutaAnexo = anexo;
                    if (!anexo.empty())
                        estado += " y el anexo informativo.";
                }
                MostrarEstado(estado);
            },
            std::move(salidas));
    } catch (...) {
        // A refused job (another one is running) must not leave the ficha behind.
        BorrarSiExiste(temporal);
        throw;
    }
}

// A result moved or deleted since it was generated is said so, and its button
// follows at once.
void TfrmSalariano::AbrirResultadoClick() {
    const std::string ruta = DePestana(PestanaVisible()).Resultado;
    if (ruta.empty())
        return;
    if (!EsArchivoRegular(ruta)) {
        ActualizarControles();
        throw EArchivoNoEncontrado("El documento " + ruta +
                                   " ya no existe: se ha movido o borrado.");
    }
    FDialogos->AbrirDocumento(ruta);
}

void TfrmSalariano::AbrirAnexoInformativoClick() {
    const std::string ruta = DePestana(PestanaVisible()).RutaAnexo;
    if (ruta.empty())
        return;
    if (!EsArchivoRegular(ruta)) {
        ActualizarControles();
        throw EArchivoNoEncontrado("El anexo " + ruta + " ya no existe: se ha movido o borrado.");
    }
    FDialogos->AbrirDocumento(ruta);
}

void TfrmSalariano::GenerarAnexoInformativoClick() {
    TValorJson* ficha = FichaActual();
    if (!ficha || !UsaAnexo(FilaActual()))
        return;
    // Moved to the end, so the ficha shows the latest choice last.
    const std::string texto =
        FGenerarAnexo->isChecked() ? "Generar anexo informativo" : "No generar anexo informativo";
    EditorVisible().HacerCambio(
        TCambioFicha::MiembroAlFinal(*ficha, {}, "emitir_anexo",
                                     TValorJson::Booleano(FGenerarAnexo->isChecked())),
        texto);
    MostrarEstado(texto + ".");
}

} // namespace almacora::escritorio
