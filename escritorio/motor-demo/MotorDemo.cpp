// motor-salariano, demonstration edition: answers every command of the engine
// contract with plausible fichas and documents, and reports bad input as one
// JSON "error" line and exit code 1.
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor-demo/Demo.h"

#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <set>

using namespace almacora;
using namespace almacora::demo;
namespace fs = std::filesystem;

namespace {

// The shape of a command's arguments, read from the desk's document kinds.
struct TOrden {
    std::size_t Posicionales = 0;
    std::set<std::string> Opciones;     // allowed
    std::set<std::string> Obligatorias; // required among them
};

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

// Every command the desk may send, with the arguments its row allows.
std::map<std::string, TOrden> FormasDeOrdenes() {
    std::map<std::string, TOrden> ordenes;
    for (const TPestanaFicha& pestana : Pestanas()) {
        TOrden plantilla{pestana.ClaveModalidad.empty() ? 1u : 2u, {}, {}};
        if (pestana.Modelo)
            plantilla.Opciones.insert("--modelo");
        switch (pestana.Reutilizacion) {
        case TReutilizacion::trNinguna:
            break;
        case TReutilizacion::trPerfilNomina:
        case TReutilizacion::trFichaContrato:
            plantilla.Opciones.insert("--perfil");
            break;
        case TReutilizacion::trIntercambios:
            plantilla.Opciones.insert("--nomina");
            break;
        }
        ordenes[std::string(pestana.OrdenPlantilla)] = plantilla;
        if (!pestana.OrdenLeerRespuesta.empty())
            ordenes[std::string(pestana.OrdenLeerRespuesta)] = {2, {"--esquemas"}, {"--esquemas"}};
        for (const TModalidadFicha& modalidad : pestana.Modalidades) {
            const TDocumentoFicha& documento = modalidad.Documento;
            TOrden generacion{2, {}, {}};
            if (pestana.Modelo)
                generacion.Opciones.insert("--modelo");
            if (documento.Anexo)
                generacion.Opciones.insert("--anexo");
            for (const auto& [obligatoria, nombre] :
                 {std::pair{documento.Esquemas, "--esquemas"}, {documento.Recibo, "--recibo"}})
                if (obligatoria) {
                    generacion.Opciones.insert(nombre);
                    generacion.Obligatorias.insert(nombre);
                }
            ordenes[std::string(documento.Orden)] = generacion;
        }
    }
    return ordenes;
}

// What each command produces: the demonstration's own behaviour.
using TAccion = std::function<void(const TOpciones&)>;
const std::map<std::string, TAccion>& Acciones() {
    static const std::map<std::string, TAccion> acciones = {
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
             GenerarContrato(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], o.Modelo,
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

void Ejecutar(const std::vector<std::string>& AArgumentos) {
    if (AArgumentos.empty())
        throw EDemo("Falta la orden.");
    static const std::map<std::string, TOrden> formas = FormasDeOrdenes();
    const auto orden = formas.find(AArgumentos[0]);
    const auto accion = Acciones().find(AArgumentos[0]);
    if (orden == formas.end() || accion == Acciones().end())
        throw EDemo(fmt::format("Orden desconocida: {}.", AArgumentos[0]));
    const TOrden& o = orden->second;

    TOpciones opciones;
    for (std::size_t i = 1; i < AArgumentos.size(); ++i) {
        const std::string& argumento = AArgumentos[i];
        if (!argumento.starts_with("--")) {
            opciones.Posicionales.push_back(argumento);
            continue;
        }
        if (!o.Opciones.count(argumento))
            throw EDemo(fmt::format("La opción {} no vale para {}.", argumento, AArgumentos[0]));
        if (i + 1 >= AArgumentos.size() || AArgumentos[i + 1].empty())
            throw EDemo(fmt::format("Falta el valor de {}.", argumento));
        const std::string& valor = AArgumentos[++i];
        if (argumento == "--nomina") {
            opciones.Nominas.push_back(valor);
            continue;
        }
        std::string& destino = argumento == "--modelo"   ? opciones.Modelo
                               : argumento == "--perfil" ? opciones.Perfil
                               : argumento == "--recibo" ? opciones.Recibo
                               : argumento == "--anexo"  ? opciones.Anexo
                                                         : opciones.Esquemas;
        if (!destino.empty())
            throw EDemo(fmt::format("La opción {} aparece dos veces.", argumento));
        destino = valor;
    }
    if (opciones.Posicionales.size() != o.Posicionales)
        throw EDemo(fmt::format("{} espera {} argumentos y ha recibido {}.", AArgumentos[0],
                                o.Posicionales, opciones.Posicionales.size()));
    for (const auto& ruta : opciones.Posicionales)
        if (ruta.empty())
            throw EDemo(fmt::format("{} ha recibido un argumento vacío.", AArgumentos[0]));
    for (const std::string& obligatoria : o.Obligatorias)
        if ((obligatoria == "--esquemas" ? opciones.Esquemas : opciones.Recibo).empty())
            throw EDemo(fmt::format("{} necesita {}.", AArgumentos[0], obligatoria));
    accion->second(opciones);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    std::printf("Motor de demostración de Salariano: %s\n",
                argumentos.empty() ? "(sin orden)" : argumentos[0].c_str());
    try {
        Ejecutar(argumentos);
        return 0;
    } catch (const std::exception& e) {
        TValorJson error = TValorJson::Objeto();
        try {
            error.Asignar("error", TValorJson::Texto(e.what()));
            std::printf("%s\n", JsonCompacto(error).c_str());
        } catch (const std::exception&) {
            std::printf("{\"error\":\"Error interno del motor de demostración.\"}\n");
        }
        return 1;
    }
}
