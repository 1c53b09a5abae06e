#include "escritorio/ficha/DocumentosFicha.h"

#include "comun/Errores.h"

#include <algorithm>

namespace almacora {

namespace {

// One document may serve several modalities of a tab.
constexpr TDocumentoFicha CalculoNomina{.Boton = "&Calcular nómina",
                                        .Orden = "calcular",
                                        .Extension = "json",
                                        .NombreInicial = "nomina",
                                        .Recibo = true};
constexpr TDocumentoFicha ContratoPdf{.Boton = "G&enerar contrato PDF",
                                      .Orden = "contrato",
                                      .Extension = "pdf",
                                      .NombreInicial = "contrato",
                                      .Anexo = true};
constexpr TDocumentoFicha Acuerdo{.Boton = "G&enerar acuerdo",
                                  .Orden = "confidencialidad",
                                  .Extension = "html",
                                  .NombreInicial = "acuerdo"};
constexpr TDocumentoFicha SolicitudTramos{.Boton = "G&enerar solicitud XML",
                                          .Orden = "red-tramos",
                                          .Extension = "xml",
                                          .NombreInicial = "siltra",
                                          .Esquemas = true};
constexpr TDocumentoFicha BasesCotizacion{.Boton = "G&enerar bases XML",
                                          .Orden = "red-bases",
                                          .Extension = "xml",
                                          .NombreInicial = "siltra",
                                          .Esquemas = true};
constexpr TDocumentoFicha FicheroCra{.Boton = "G&enerar fichero CRA",
                                     .Orden = "red-cra",
                                     .Extension = "CRA",
                                     .NombreDeReferencia = true};

} // namespace

const std::vector<TPestanaFicha>& Pestanas() {
    static const std::vector<TPestanaFicha> Tabla = {
        {.Titulo = "Nóminas",
         .OrdenPlantilla = "plantilla",
         .ClaveModalidad = "tipo",
         .Reutilizacion = TReutilizacion::trNinguna,
         .Modalidades = {{"Ordinaria", "ordinaria", CalculoNomina},
                         {"Paga extra", "extra", CalculoNomina},
                         {"Atrasos", "atrasos", CalculoNomina},
                         {"Finiquito", "finiquito", CalculoNomina}}},
        {.Titulo = "Contratos SEPE",
         .OrdenPlantilla = "contrato-plantilla",
         .ClaveModalidad = "modalidad",
         .Reutilizacion = TReutilizacion::trPerfilNomina,
         .Modelo = true,
         .Modalidades = {{"Indefinido", "indefinido", ContratoPdf},
                         {"Temporal", "temporal", ContratoPdf},
                         {"Formación en alternancia", "alternancia", ContratoPdf},
                         {"Práctica profesional", "practica", ContratoPdf}}},
        {.Titulo = "Confidencialidad",
         .OrdenPlantilla = "confidencialidad-plantilla",
         .Reutilizacion = TReutilizacion::trFichaContrato,
         .Modalidades = {{"Acuerdo laboral", "", Acuerdo}}},
        {.Titulo = "Seguridad Social",
         .OrdenPlantilla = "red-plantilla",
         .Reutilizacion = TReutilizacion::trIntercambios,
         .OrdenLeerRespuesta = "red-leer-tramos",
         .Modalidades = {{"Solicitud de tramos", "", SolicitudTramos},
                         {"Bases de cotización", "", BasesCotizacion},
                         {"Retribuciones CRA", "", FicheroCra}}},
    };
    return Tabla;
}

const TPestanaFicha& Pestana(int APestana) {
    if (APestana < 0 || APestana >= CantidadPestanas)
        throw EArgumento("Pestaña desconocida.");
    return Pestanas()[static_cast<std::size_t>(APestana)];
}

const TModalidadFicha& Modalidad(int APestana, int APosicion) {
    const auto& Modalidades = Pestana(APestana).Modalidades;
    if (APosicion < 0 || static_cast<std::size_t>(APosicion) >= Modalidades.size())
        throw EFueraDeRango("Modalidad desconocida.");
    return Modalidades[static_cast<std::size_t>(APosicion)];
}

int PosicionCodigo(const TPestanaFicha& APestana, std::string_view ACodigo) {
    if (ACodigo.empty())
        return -1;
    const auto& Modalidades = APestana.Modalidades;
    const auto Encontrada = std::find_if(Modalidades.begin(), Modalidades.end(),
                                         [&](const auto& AM) { return AM.Codigo == ACodigo; });
    return Encontrada == Modalidades.end() ? -1
                                           : static_cast<int>(Encontrada - Modalidades.begin());
}

bool UsaEsquemas(const TPestanaFicha& APestana) {
    return !APestana.OrdenLeerRespuesta.empty() ||
           std::any_of(APestana.Modalidades.begin(), APestana.Modalidades.end(),
                       [](const auto& AM) { return AM.Documento.Esquemas; });
}

bool UsaAnexo(const TPestanaFicha& APestana) {
    return std::any_of(APestana.Modalidades.begin(), APestana.Modalidades.end(),
                       [](const auto& AM) { return AM.Documento.Anexo; });
}

} // namespace almacora
