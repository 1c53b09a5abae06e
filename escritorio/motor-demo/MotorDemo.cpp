// motor-salariano, demonstration edition: answers every command of the engine
// contract with plausible fichas and documents, and reports bad input as one
// JSON "error" line and exit code 1.
#include "escritorio/ficha/ArchivoFicha.h"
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

struct TOrden {
    std::size_t Posicionales;
    std::set<std::string> Opciones; // allowed; "--esquemas" and "--recibo" are required when listed
    std::function<void(const TOpciones&)> Ejecutar;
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

const std::map<std::string, TOrden>& Ordenes() {
    static const std::map<std::string, TOrden> ordenes = {
        {"plantilla",
         {2,
          {},
          [](const TOpciones& o) {
              EscribirPlantilla(o.Posicionales[1], FichaNomina(o.Posicionales[0]));
          }}},
        {"contrato-plantilla",
         {2,
          {"--modelo", "--perfil"},
          [](const TOpciones& o) {
              EscribirPlantilla(o.Posicionales[1], FichaContrato(o.Posicionales[0], o));
          }}},
        {"confidencialidad-plantilla",
         {1,
          {"--perfil"},
          [](const TOpciones& o) {
              EscribirPlantilla(o.Posicionales[0], FichaConfidencialidad(o));
          }}},
        {"red-plantilla",
         {1,
          {"--nomina"},
          [](const TOpciones& o) {
              EscribirPlantilla(o.Posicionales[0], FichaSeguridadSocial(o));
          }}},
        {"red-leer-tramos",
         {2,
          {"--esquemas"},
          [](const TOpciones& o) {
              ExigirCarpetaEsquemas(o.Esquemas);
              EscribirPlantilla(o.Posicionales[1], FichaDesdeRespuestaTgss(o.Posicionales[0]));
          }}},
        {"calcular",
         {2,
          {"--recibo"},
          [](const TOpciones& o) {
              CalcularNomina(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], o.Recibo);
          }}},
        {"contrato",
         {2,
          {"--modelo", "--anexo"},
          [](const TOpciones& o) {
              GenerarContrato(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], o.Modelo,
                              o.Anexo);
          }}},
        {"confidencialidad",
         {2,
          {},
          [](const TOpciones& o) {
              GenerarAcuerdo(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1]);
          }}},
        {"red-tramos",
         {2,
          {"--esquemas"},
          [](const TOpciones& o) {
              ExigirCarpetaEsquemas(o.Esquemas);
              GenerarXmlSiltra(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], true);
          }}},
        {"red-bases",
         {2,
          {"--esquemas"},
          [](const TOpciones& o) {
              ExigirCarpetaEsquemas(o.Esquemas);
              GenerarXmlSiltra(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1], false);
          }}},
        {"red-cra",
         {2,
          {},
          [](const TOpciones& o) {
              GenerarCra(FichaDeTrabajo(o.Posicionales[0]), o.Posicionales[1]);
          }}},
    };
    return ordenes;
}

void Ejecutar(const std::vector<std::string>& AArgumentos) {
    if (AArgumentos.empty())
        throw EDemo("Falta la orden.");
    const auto orden = Ordenes().find(AArgumentos[0]);
    if (orden == Ordenes().end())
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
    for (const char* obligatoria : {"--esquemas", "--recibo"})
        if (o.Opciones.count(obligatoria) &&
            (obligatoria == std::string("--esquemas") ? opciones.Esquemas : opciones.Recibo)
                .empty())
            throw EDemo(fmt::format("{} necesita {}.", AArgumentos[0], obligatoria));
    o.Ejecutar(opciones);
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
