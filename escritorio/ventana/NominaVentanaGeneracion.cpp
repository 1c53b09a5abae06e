// Document generation and its results: the generate button, "Abrir resultado",
// "Abrir anexo PDF" and the annex tick box.
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ficha/ArchivoFicha.h"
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

constexpr int ModalidadCra = 2; // "Retribuciones CRA" on the social-security tab

// Anything at the path counts, a dangling link too: the engine would write through it.
bool Ocupada(const std::string& ARuta) {
    std::error_code Error;
    return !ARuta.empty() && fs::exists(fs::symlink_status(ARuta, Error));
}

bool ExisteArchivo(const std::string& ARuta) {
    std::error_code Error;
    return !ARuta.empty() && fs::exists(ARuta, Error);
}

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

void TfrmSalariano::GenerarFicheroClick() {
    AplicarValorClick();
    const int Pagina = PaginaActual();
    std::string Extension = "json", Nombre = "nomina";
    if (Pagina == pgContratos) {
        Extension = "pdf";
        Nombre = "contrato";
    } else if (Pagina == pgConfidencialidad) {
        Extension = "html";
        Nombre = "acuerdo";
    } else if (Pagina == pgSeguridadSocial && FOpciones[Pagina] == ModalidadCra) {
        Extension = "CRA";
        Nombre = FDatos[Pagina] ? NombreDeReferencia(*FDatos[Pagina]) : std::string();
    } else if (Pagina == pgSeguridadSocial) {
        Extension = "xml";
        Nombre = "siltra";
    }
    // Titled with the button's caption as the user reads it, without its
    // accelerator mark. Existing names are refused below, so the dialog does
    // not ask to replace them first.
    const std::string Ruta = ElegirArchivo(FGenerar->text().remove(QLatin1Char('&')).toStdString(),
                                           Extension, Nombre, TModoArchivo::maGuardarNuevo);
    if (Ruta.empty())
        return;
    GenerarEnRuta(Ruta);
}

void TfrmSalariano::GenerarEnRuta(const std::string& ARuta) {
    AplicarValorClick();
    const int Pagina = PaginaActual();
    if (!FDatos[Pagina])
        throw EOperacionNoValida("Crea o abre una ficha antes de generar.");

    const std::string Trabajo = NuevaRutaTemporal().string();
    const std::string Salida = ARuta;
    std::string Recibo = ARuta;
    std::string Anexo;
    std::vector<std::string> Args;
    switch (Pagina) {
    case pgNominas:
        Recibo = fs::path(ARuta).replace_extension(".html").string();
        Args = {"calcular", Trabajo, Salida, "--recibo", Recibo};
        break;
    case pgContratos:
        Args = {"contrato", Trabajo, Salida};
        if (!FPdf.empty())
            Args.insert(Args.end(), {"--modelo", FPdf});
        if (FGenerarAnexo->isChecked()) {
            const fs::path Ruta(ARuta);
            Anexo = (Ruta.parent_path() / (Ruta.stem().string() + "-anexo.pdf")).string();
            Args.insert(Args.end(), {"--anexo", Anexo});
        }
        break;
    case pgConfidencialidad:
        Args = {"confidencialidad", Trabajo, Salida};
        break;
    default:
        if (FOpciones[Pagina] == ModalidadCra) {
            Args = {"red-cra", Trabajo, Salida};
        } else {
            if (FEsquemas.empty())
                throw EOperacionNoValida("Selecciona la carpeta XSD de SILTRA.");
            Args = {FOpciones[Pagina] == 0 ? "red-tramos" : "red-bases", Trabajo, Salida,
                    "--esquemas", FEsquemas};
        }
        break;
    }
    // Nothing is ever overwritten, and no name at all is no new name either. A
    // receipt that would land on the output itself (an output already named
    // ".html") would overwrite the calculation, so it counts as taken too.
    const bool ReciboOcupado = Pagina == pgNominas && (Ocupada(Recibo) || Recibo == Salida);
    if (EsBlanco(Salida) || Ocupada(Salida) || ReciboOcupado || Ocupada(Anexo))
        throw EOperacionNoValida("Elige un nombre de salida nuevo.");

    // Written now, on this thread, so later edits never reach the running engine.
    EscribirFicha(Trabajo, *FDatos[Pagina]);
    std::vector<std::string> Salidas{Salida};
    if (Pagina == pgNominas)
        Salidas.push_back(Recibo);
    if (!Anexo.empty())
        Salidas.push_back(Anexo);
    try {
        Ejecutar(
            std::move(Args), Trabajo, "Generando el documento…",
            [this, Pagina, Salida, Recibo, Anexo] {
                FResultados[Pagina] = Recibo;
                std::string Estado = "Generado " + NombreSinCarpeta(Salida);
                if (Pagina == pgNominas) {
                    Estado += " y el recibo HTML.";
                } else if (Pagina == pgContratos) {
                    FRutaAnexo = Anexo;
                    if (!Anexo.empty())
                        Estado += " y el anexo informativo.";
                }
                MostrarEstado(Estado);
            },
            std::move(Salidas));
    } catch (...) {
        // A refused job (another one is running) must not leave the ficha behind.
        std::error_code Error;
        fs::remove(Trabajo, Error);
        throw;
    }
}

// A result moved or deleted since it was generated is said so, and its button
// follows at once.
void TfrmSalariano::AbrirResultadoClick() {
    const std::string Ruta = FResultados[PaginaActual()];
    if (Ruta.empty())
        return;
    if (!ExisteArchivo(Ruta)) {
        ActualizarControles();
        throw EArchivoNoEncontrado("El documento " + Ruta +
                                   " ya no existe: se ha movido o borrado.");
    }
    if (!FDialogos->AbrirDocumento(Ruta))
        throw EOperacionNoValida("El sistema no pudo abrir el documento.");
}

void TfrmSalariano::AbrirAnexoInformativoClick() {
    const std::string Ruta = FRutaAnexo;
    if (Ruta.empty())
        return;
    if (!ExisteArchivo(Ruta)) {
        ActualizarControles();
        throw EArchivoNoEncontrado("El anexo " + Ruta + " ya no existe: se ha movido o borrado.");
    }
    if (!FDialogos->AbrirDocumento(Ruta))
        throw EOperacionNoValida("El sistema no pudo abrir el anexo.");
}

void TfrmSalariano::GenerarAnexoInformativoClick() {
    TValorJson* Ficha = FichaActual();
    if (!Ficha || PaginaActual() != pgContratos)
        return;
    // Moved to the end, so the ficha shows the latest choice last.
    HacerCambio(TCambioFicha::MiembroAlFinal(*Ficha, {}, "emitir_anexo",
                                             TValorJson::Booleano(FGenerarAnexo->isChecked())),
                FGenerarAnexo->isChecked() ? "Generar anexo informativo"
                                           : "No generar anexo informativo");
}

} // namespace almacora::escritorio
