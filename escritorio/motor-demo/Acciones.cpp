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

void EscribirPlantilla(const std::string& ARuta, const TValorJson& AFicha) {
    try {
        EscribirFicha(ARuta, AFicha);
    } catch (const std::exception& e) {
        throw EDemo(fmt::format("No se pudo escribir la ficha {}: {}", ARuta, e.what()));
    }
}

void ExigirCarpetaEsquemas(const std::string& ACarpeta) {
    if (!fs::is_directory(ACarpeta))
        throw EDemo(fmt::format("No existe la carpeta de esquemas XSD {}.", ACarpeta));
}

} // namespace

namespace almacora::demo {

const std::map<std::string, TAccion, std::less<>>& Acciones() {
    static const std::map<std::string, TAccion, std::less<>> acciones = {
        {"plantilla",
         [](const TOpciones& o) {
             EscribirPlantilla(o.Posicionales[1], FichaNomina(o.Posicionales[0]));
         }},
        {"contrato-plantilla",
         [](const TOpciones& o) {
             EscribirPlantilla(o.Posicionales[1], FichaContrato(o.Posicionales[0], o));
         }},
        {"confidencialidad-plantilla",
         [](const TOpciones& o) {
             EscribirPlantilla(o.Posicionales[0], FichaConfidencialidad(o));
         }},
        {"red-plantilla",
         [](const TOpciones& o) { EscribirPlantilla(o.Posicionales[0], FichaSeguridadSocial(o)); }},
        {"red-leer-tramos",
         [](const TOpciones& o) {
             ExigirCarpetaEsquemas(o.Esquemas);
             EscribirPlantilla(o.Posicionales[1], FichaDesdeRespuestaTgss(o.Posicionales[0]));
         }},
        {"calcular",
         [](const TOpciones& o) {
             CalcularNomina(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], o.Recibo);
         }},
        {"contrato",
         [](const TOpciones& o) {
             GenerarContrato(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], o.FormularioSepe,
                             o.Anexo);
         }},
        {"confidencialidad",
         [](const TOpciones& o) {
             GenerarAcuerdo(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1]);
         }},
        {"red-tramos",
         [](const TOpciones& o) {
             ExigirCarpetaEsquemas(o.Esquemas);
             GenerarXmlSiltra(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], true);
         }},
        {"red-bases",
         [](const TOpciones& o) {
             ExigirCarpetaEsquemas(o.Esquemas);
             GenerarXmlSiltra(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], false);
         }},
        {"red-cra",
         [](const TOpciones& o) {
             GenerarCra(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1]);
         }},
    };
    return acciones;
}

// The line is read with the desk's own rules, then handed to its command's action.
void Ejecutar(const std::vector<std::string>& AArgumentos) {
    const TLineaMotor linea = LeerLineaMotor(AArgumentos);
    const auto accion = Acciones().find(linea.Orden);
    if (accion == Acciones().end())
        throw EDemo(fmt::format("Orden desconocida: {}.", linea.Orden));
    accion->second(linea);
}

} // namespace almacora::demo
