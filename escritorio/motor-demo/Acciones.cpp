// The demonstration engine's commands: one action for each command the
// desk's rows name.
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor-demo/Demo.h"

#include <fmt/format.h>

using namespace almacora;
using namespace almacora::demo;
namespace fs = std::filesystem;

namespace {

// Read failures become EDemo with their reason, and a payroll exchange is refused, so each command
// that reads a ficha gets an editable one or stops.
TValorJson FichaDeTrabajo(const std::string& ARuta) {
    TValorJson ficha;
    try {
        ficha = LeerFicha(ARuta);
    } catch (const std::exception& e) {
        throw EDemo(fmt::format("No se pudo leer la ficha: {}", e.what()));
    }
    if (EsIntercambioNominas(ficha))
        throw EDemo("La ficha es un intercambio de nóminas, no una ficha editable.");
    return ficha;
}

// Write failures become EDemo naming the path being written.
void EscribirPlantilla(const std::string& ARuta, const TValorJson& AFicha) {
    try {
        EscribirFicha(ARuta, AFicha);
    } catch (const std::exception& e) {
        throw EDemo(fmt::format("No se pudo escribir la ficha {}: {}", ARuta, e.what()));
    }
}

// Checks only that the folder exists.
void ExigirCarpetaEsquemas(const std::string& ACarpeta) {
    if (!fs::is_directory(ACarpeta))
        throw EDemo(fmt::format("No existe la carpeta de esquemas XSD {}.", ACarpeta));
}

} // namespace

namespace almacora::demo {

// Built on first call and shared afterwards; std::less<> lets find take any string-like key.
// Commands that start from an input take it at position 0 and write to position 1; the others
// write to position 0.
const std::map<std::string, TAccion, std::less<>>& Acciones() {
    static const std::map<std::string, TAccion, std::less<>> AccionesPorOrden = {
        {"plantilla",
         [](const TOpciones& AOpciones) {
             EscribirPlantilla(AOpciones.Posicionales[1], FichaNomina(AOpciones.Posicionales[0]));
         }},
        {"contrato-plantilla",
         [](const TOpciones& AOpciones) {
             EscribirPlantilla(AOpciones.Posicionales[1],
                               FichaContrato(AOpciones.Posicionales[0], AOpciones));
         }},
        {"confidencialidad-plantilla",
         [](const TOpciones& AOpciones) {
             EscribirPlantilla(AOpciones.Posicionales[0], FichaConfidencialidad(AOpciones));
         }},
        {"red-plantilla",
         [](const TOpciones& AOpciones) {
             EscribirPlantilla(AOpciones.Posicionales[0], FichaSeguridadSocial(AOpciones));
         }},
        {"red-leer-tramos",
         [](const TOpciones& AOpciones) {
             // The schema folder is checked before the answer is read or anything is written.
             ExigirCarpetaEsquemas(AOpciones.Esquemas);
             EscribirPlantilla(AOpciones.Posicionales[1],
                               FichaDesdeRespuestaTgss(AOpciones.Posicionales[0]));
         }},
        {"calcular",
         [](const TOpciones& AOpciones) {
             CalcularNomina(FichaDeTrabajo(AOpciones.Posicionales[0]), AOpciones.Posicionales[1],
                            AOpciones.Recibo);
         }},
        {"contrato",
         [](const TOpciones& AOpciones) {
             GenerarContrato(FichaDeTrabajo(AOpciones.Posicionales[0]), AOpciones.Posicionales[1],
                             AOpciones.FormularioSepe, AOpciones.Anexo);
         }},
        {"confidencialidad",
         [](const TOpciones& AOpciones) {
             GenerarAcuerdo(FichaDeTrabajo(AOpciones.Posicionales[0]), AOpciones.Posicionales[1]);
         }},
        {"red-tramos",
         [](const TOpciones& AOpciones) {
             ExigirCarpetaEsquemas(AOpciones.Esquemas);
             // True asks for the tramos variant of the XML; "red-bases" below passes false.
             GenerarXmlSiltra(FichaDeTrabajo(AOpciones.Posicionales[0]), AOpciones.Posicionales[1],
                              true);
         }},
        {"red-bases",
         [](const TOpciones& AOpciones) {
             ExigirCarpetaEsquemas(AOpciones.Esquemas);
             GenerarXmlSiltra(FichaDeTrabajo(AOpciones.Posicionales[0]), AOpciones.Posicionales[1],
                              false);
         }},
        {"red-cra",
         [](const TOpciones& AOpciones) {
             GenerarCra(FichaDeTrabajo(AOpciones.Posicionales[0]), AOpciones.Posicionales[1]);
         }},
    };
    return AccionesPorOrden;
}

// The line is read with the desk's own rules, then handed to its command's action.
void Ejecutar(const std::vector<std::string>& AArgumentos) {
    // The line is parsed before the command is looked up, so a badly formed line fails in
    // LeerLineaMotor.
    const TLineaMotor linea = LeerLineaMotor(AArgumentos);
    const auto accion = Acciones().find(linea.Orden);
    // A command with no action here is reported by name as EDemo.
    if (accion == Acciones().end())
        throw EDemo(fmt::format("Orden desconocida: {}.", linea.Orden));
    // The whole parsed line is handed on, so each action picks its own positionals and options.
    accion->second(linea);
}

} // namespace almacora::demo
