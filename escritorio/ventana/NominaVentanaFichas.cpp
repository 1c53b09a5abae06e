// How a ficha comes into a tab and leaves the desk as a file.
#include "comun/Errores.h"
#include "escritorio/dialogos/NominaDialogos.h"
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
    const TValorJson* Valor =
        APestana.ClaveModalidad.empty() ? nullptr : AFicha.Buscar(APestana.ClaveModalidad);
    if (!Valor)
        return AActual;
    const int Posicion = PosicionCodigo(APestana, TextoValor(*Valor));
    return Posicion >= 0 ? Posicion : AActual;
}

} // namespace

void TfrmSalariano::CargarDatos(int APagina, const std::string& AArchivo) {
    const TPestanaFicha& Fila = Pestana(APagina); // "Pestaña desconocida." for another number
    auto Nueva = std::make_unique<TValorJson>(LeerFicha(AArchivo));
    if (EsIntercambioNominas(*Nueva))
        throw EArgumento("Usa este intercambio en Nueva ficha de Seguridad Social.");

    FDatos[APagina] = std::move(Nueva);
    FResultados[APagina].clear();
    // A new ficha: nothing to undo, nothing unsaved, and its place is the root.
    FPilas[APagina]->clear();
    ++FCambios[APagina];
    FLugares[APagina].reset();
    if (FPaginaMostrada == APagina)
        FPaginaMostrada = -1; // the tree shows the old ficha: nothing of it to keep
    if (UsaAnexo(Fila))
        FRutaAnexo.clear();
    FOpciones[APagina] = PosicionDesde(*FDatos[APagina], Fila, FOpciones[APagina]);
    {
        const QSignalBlocker Bloqueo(FPestanas);
        FPestanas->setCurrentIndex(APagina);
    }
    PestanasChange();
}

bool TfrmSalariano::HayCambios(int APagina) const {
    return FDatos[APagina] &&
           (!FPilas[APagina]->isClean() || (APagina == FPaginaMostrada && ValorPendiente()));
}

bool TfrmSalariano::PreguntarYGuardar(int APagina) {
    switch (FDialogos->PreguntarCambios(
        this, "Hay cambios sin guardar en la ficha. ¿Desea guardarlos?")) {
    case TRespuestaCambios::rcGuardar:
        GuardarFichaClick(); // cancelling its dialog saves nothing: the action stops
        return !HayCambios(APagina);
    case TRespuestaCambios::rcDescartar:
        MostrarValor(); // an edit typed but not applied goes too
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
    if (HayCambios(PaginaActual()))
        return PreguntarYGuardar(PaginaActual());
    return FDialogos->Preguntar(this, "¿Sustituir la ficha visible?");
}

void TfrmSalariano::Preparar(std::vector<std::string> AArgs, const std::string& ACopia) {
    const int Pagina = PaginaActual();
    const unsigned CambiosAlEmpezar = FCambios[Pagina];
    Ejecutar(std::move(AArgs), ACopia, "Preparando ficha…",
             [this, Pagina, ACopia, CambiosAlEmpezar] {
                 // The editor stays usable during the job: edits made meanwhile are
                 // asked about before the new ficha replaces them.
                 if (Pagina == FPaginaMostrada && ValorPendiente()) {
                     try {
                         AplicarValorClick();
                     } catch (const std::exception&) {
                         // still pending: the question below covers it
                     }
                 }
                 if ((FCambios[Pagina] != CambiosAlEmpezar || ValorPendiente()) &&
                     !PreguntarYGuardar(Pagina)) {
                     MostrarEstado(std::string(OperacionCancelada));
                     return;
                 }
                 CargarDatos(Pagina, ACopia);
                 MostrarEstado("Ficha lista para completar.");
             },
             {ACopia});
}

void TfrmSalariano::NuevaFichaClick() {
    if (!PermitirSustituir())
        return;
    const std::string Copia = NuevaRutaTemporal().string();
    const TPestanaFicha& Fila = PestanaActual();
    std::vector<std::string> Args{std::string(Fila.OrdenPlantilla)};
    if (!Fila.ClaveModalidad.empty())
        Args.emplace_back(ModalidadActual().Codigo);
    Args.push_back(Copia);
    if (Fila.Modelo && !FPdf.empty())
        Args.insert(Args.end(), {"--modelo", FPdf});
    AnadirReutilizacion(Fila.Reutilizacion, Args);
    Preparar(std::move(Args), Copia);
}

void TfrmSalariano::AnadirReutilizacion(TReutilizacion AReutilizacion,
                                        std::vector<std::string>& AArgs) {
    const auto Perfil = [&](const char* APregunta, const char* ATitulo) {
        if (!FDialogos->Preguntar(this, APregunta))
            return;
        const std::string Ruta = ElegirArchivo(ATitulo, "json", "", TModoArchivo::maAbrir);
        if (!Ruta.empty())
            AArgs.insert(AArgs.end(), {"--perfil", Ruta});
    };
    switch (AReutilizacion) {
    case TReutilizacion::trNinguna:
        break;
    case TReutilizacion::trPerfilNomina:
        Perfil("¿Reutilizar los datos de una nómina?", "Seleccionar el perfil de nómina");
        break;
    case TReutilizacion::trFichaContrato:
        Perfil("¿Reutilizar los datos de un contrato?", "Seleccionar la ficha del contrato");
        break;
    case TReutilizacion::trIntercambios:
        for (const std::string& Nomina :
             FDialogos->ElegirArchivos(this, "Intercambios de nóminas del mismo CCC (opcional)",
                                       "Nóminas exportadas (*.json)|*.json"))
            AArgs.insert(AArgs.end(), {"--nomina", Nomina});
        break;
    }
}

void TfrmSalariano::AbrirFichaClick() {
    const std::string Ruta = ElegirArchivo("Abrir ficha", "json", "", TModoArchivo::maAbrir);
    if (Ruta.empty())
        return;
    if (!PermitirSustituir())
        return;
    CargarDatos(PaginaActual(), Ruta);
    MostrarEstado("Ficha cargada.");
}

void TfrmSalariano::GuardarFichaClick() {
    AplicarValorClick();
    const TValorJson* Ficha = FichaActual();
    if (!Ficha)
        return;
    // The file is replaced when the user confirms it in the dialog.
    const std::string Ruta =
        ElegirArchivo("Guardar ficha editable", "json", "ficha.json", TModoArchivo::maGuardar);
    if (Ruta.empty())
        return;
    EscribirFicha(Ruta, *Ficha);
    FPilas[PaginaActual()]->setClean();
    MostrarEstado("Ficha guardada en " + std::filesystem::path(Ruta).filename().string() + ".");
}

void TfrmSalariano::LeerTramosClick() {
    if (PestanaActual().OrdenLeerRespuesta.empty())
        return; // the tab has no answer to read
    if (FEsquemas.empty())
        EsquemasXsdClick();
    if (FEsquemas.empty())
        return;
    const std::string Respuesta =
        ElegirArchivo("Abrir respuesta de trabajadores y tramos", "xml", "", TModoArchivo::maAbrir);
    if (Respuesta.empty())
        return;
    if (!PermitirSustituir())
        return;
    const std::string Copia = NuevaRutaTemporal().string();
    Preparar({std::string(PestanaActual().OrdenLeerRespuesta), Respuesta, Copia, "--esquemas",
              FEsquemas},
             Copia);
}

} // namespace almacora::escritorio
