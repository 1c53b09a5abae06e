// How a ficha comes into a tab and leaves the desk as a file.
#include "comun/Errores.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor/NominaMotor.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <QUndoStack>
#include <filesystem>

namespace almacora::escritorio {

namespace {

// Position of the modality whose code the ficha holds under the tab's key, or
// AActual when the tab has no such key or the ficha no known code.
int PosicionDesde(const TValorJson& AFicha, const TPestanaFicha& APestana, int AActual) {
    const TValorJson* valor =
        APestana.ClaveModalidad.empty() ? nullptr : AFicha.Buscar(APestana.ClaveModalidad);
    if (!valor)
        return AActual;
    const int posicion = PosicionCodigo(APestana, TextoValor(*valor));
    return posicion >= 0 ? posicion : AActual;
}

} // namespace

void TfrmSalariano::CargarDatos(int APagina, const std::string& AArchivo) {
    const TPestanaFicha& fila = Pestana(APagina); // "Pestaña desconocida." for another number
    auto nueva = std::make_unique<TValorJson>(LeerFicha(AArchivo));
    if (EsIntercambioNominas(*nueva))
        throw EArgumento("Usa este intercambio en Nueva ficha de Seguridad Social.");

    DePestana(APagina).Archivo = AArchivo;
    DePestana(APagina).Resultado.clear();
    if (UsaAnexo(fila))
        DePestana(APagina).RutaAnexo.clear();
    DePestana(APagina).PosicionModalidad =
        PosicionDesde(*nueva, fila, DePestana(APagina).PosicionModalidad);
    // A new ficha: nothing to undo, nothing unsaved, and its place is the root.
    EditorDe(APagina).CargarFicha(std::move(nueva));
    {
        const QSignalBlocker silencio(FPestanas);
        FPestanas->setCurrentIndex(APagina);
    }
    PestanasChange();
}

bool TfrmSalariano::HayCambios(int APestana) const {
    const TEditorFicha* editor = DePestana(APestana).Editor;
    return editor && editor->HayCambios();
}

bool TfrmSalariano::PreguntarYGuardar(int APestana) {
    switch (FDialogos->PreguntarCambios(
        this, "Hay cambios sin guardar en la ficha. ¿Desea guardarlos?")) {
    case TRespuestaCambios::rcGuardar:
        GuardarFichaClick(); // cancelling its dialog saves nothing: the action stops
        return !HayCambios(APestana);
    case TRespuestaCambios::rcDescartar:
        EditorDe(APestana).DescartarValorPendiente(); // typed and not applied goes too
        return true;
    case TRespuestaCambios::rcCancelar:
        break;
    }
    return false;
}

bool TfrmSalariano::PermitirSustituir() {
    if (!FichaActual())
        return true;
    AplicarValorClick(); // a typed value is an edit like any other; a refused one stops here
    // One question: the unsaved edits one covers replacing too.
    if (HayCambios(PestanaVisible()))
        return PreguntarYGuardar(PestanaVisible());
    return FDialogos->Preguntar(this, "¿Sustituir la ficha visible?");
}

void TfrmSalariano::Preparar(std::vector<std::string> AArgs, const std::string& ATemporal) {
    const int numeroPestana = PestanaVisible();
    const unsigned cambiosAlEmpezar = EditorDe(numeroPestana).Cambios();
    Ejecutar(std::move(AArgs), ATemporal, "Preparando ficha…",
             [this, numeroPestana, ATemporal, cambiosAlEmpezar] {
                 // The editor stays usable during the job: edits made meanwhile are
                 // asked about before the new ficha replaces them.
                 TEditorFicha& editor = EditorDe(numeroPestana);
                 if (editor.ValorPendiente()) {
                     try {
                         editor.AplicarValorClick();
                     } catch (const std::exception&) {
                         // still pending: the question below covers it
                     }
                 }
                 if ((editor.Cambios() != cambiosAlEmpezar || editor.ValorPendiente()) &&
                     !PreguntarYGuardar(numeroPestana)) {
                     MostrarEstado(std::string(OperacionCancelada));
                     return;
                 }
                 CargarDatos(numeroPestana, ATemporal);
                 DePestana(numeroPestana).Archivo.clear(); // a new ficha: its file is the work file
                 ActualizarTitulo();
                 MostrarEstado("Ficha lista para completar.");
             },
             {ATemporal});
}

void TfrmSalariano::NuevaFichaClick() {
    FTrabajo->ComprobarMotor(); // before any question, like the other refusals
    if (!PermitirSustituir())
        return;
    const std::string temporal = NuevaRutaTemporal().string();
    const TPestanaFicha& fila = FilaActual();
    const std::vector<std::string> reutilizados = ElegirReutilizados(fila.Reutilizacion);
    Preparar(LineaPlantilla(fila, ModalidadActual(), temporal, FPdf, reutilizados), temporal);
}

std::vector<std::string> TfrmSalariano::ElegirReutilizados(TReutilizacion AReutilizacion) {
    const auto perfil = [&](const char* APregunta,
                            const char* ATitulo) -> std::vector<std::string> {
        if (!FDialogos->Preguntar(this, APregunta))
            return {};
        const std::string ruta = ElegirArchivo(ATitulo, "json", "", TModoArchivo::maAbrir);
        if (ruta.empty())
            return {};
        return {ruta};
    };
    switch (AReutilizacion) {
    case TReutilizacion::trNinguna:
        return {};
    case TReutilizacion::trPerfilNomina:
        return perfil("¿Reutilizar los datos de una nómina?", "Seleccionar el perfil de nómina");
    case TReutilizacion::trFichaContrato:
        return perfil("¿Reutilizar los datos de un contrato?", "Seleccionar la ficha del contrato");
    case TReutilizacion::trIntercambios:
        return FDialogos->ElegirArchivos(this, "Intercambios de nóminas del mismo CCC (opcional)",
                                         "Nóminas exportadas (*.json)|*.json");
    }
    return {};
}

void TfrmSalariano::AbrirFichaClick() {
    const std::string ruta = ElegirArchivo("Abrir ficha", "json", "", TModoArchivo::maAbrir);
    if (ruta.empty())
        return;
    if (!PermitirSustituir())
        return;
    CargarDatos(PestanaVisible(), ruta);
    MostrarEstado("Ficha cargada.");
}

void TfrmSalariano::GuardarFichaClick() {
    AplicarValorClick();
    const TValorJson* ficha = FichaActual();
    if (!ficha)
        return;
    // The file is replaced when the user confirms it in the dialog.
    const std::string ruta =
        ElegirArchivo("Guardar ficha editable", "json", "ficha.json", TModoArchivo::maGuardar);
    if (ruta.empty())
        return;
    EscribirFicha(ruta, *ficha);
    EditorVisible().Pila()->setClean();
    DePestana(PestanaVisible()).Archivo = ruta;
    FCarpetaGuardado = std::filesystem::path(ruta).parent_path().string();
    ActualizarTitulo();
    MostrarEstado("Ficha guardada en " + std::filesystem::path(ruta).filename().string() + ".");
}

void TfrmSalariano::LeerTramosClick() {
    if (FilaActual().OrdenLeerRespuesta.empty())
        return; // the tab has no answer to read
    FTrabajo->ComprobarMotor();
    if (FEsquemas.empty())
        EsquemasXsdClick();
    if (FEsquemas.empty())
        return;
    const std::string respuesta =
        ElegirArchivo("Abrir respuesta de trabajadores y tramos", "xml", "", TModoArchivo::maAbrir);
    if (respuesta.empty())
        return;
    if (!PermitirSustituir())
        return;
    const std::string temporal = NuevaRutaTemporal().string();
    Preparar(LineaLectura(FilaActual(), respuesta, temporal, FEsquemas), temporal);
}

} // namespace almacora::escritorio
