/*
 * Holds one fixed table of tabs, each with its modalities and the document every modality
 * generates, and derives everything else from it. Lookups find a tab by number, a modality by
 * position or code, and the tab owning a command. The Linea functions build engine command lines
 * from a row. LeerLineaMotor checks a line against shapes that FormasDeOrdenes computes from the
 * same rows, so builder and reader share one source. Pestanas and LeerLineaMotor each build their
 * data once, in a function-local static, on first call.
 */
#include "escritorio/ficha/DocumentosFicha.h"

#include "comun/Errores.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace almacora {

namespace {

// One document may serve several modalities of a tab.
constexpr TDocumentoFicha CalculoNomina{.Boton = "&Calcular nómina",
                                        .Orden = "calcular",
                                        .Extension = "json",
                                        .NombreInicial = "nomina",
                                        .Recibo = true};
// Anexo only allows "--anexo" on this document's command; unlike Esquemas and Recibo it never
// becomes obligatory.
constexpr TDocumentoFicha ContratoPdf{.Boton = "Generar &contrato PDF",
                                      .Orden = "contrato",
                                      .Extension = "pdf",
                                      .NombreInicial = "contrato",
                                      .Anexo = true};
// No flags, so "confidencialidad" takes exactly the work file and the output, with no options.
constexpr TDocumentoFicha Acuerdo{.Boton = "Generar ac&uerdo",
                                  .Orden = "confidencialidad",
                                  .Extension = "html",
                                  .NombreInicial = "acuerdo"};
// Esquemas makes "--esquemas" obligatory for "red-tramos" when LeerLineaMotor checks it.
constexpr TDocumentoFicha SolicitudTramos{.Boton = "Generar solicitud &XML",
                                          .Orden = "red-tramos",
                                          .Extension = "xml",
                                          .NombreInicial = "siltra",
                                          .Esquemas = true};
constexpr TDocumentoFicha BasesCotizacion{.Boton = "Generar bases &XML",
                                          .Orden = "red-bases",
                                          .Extension = "xml",
                                          .NombreInicial = "siltra",
                                          .Esquemas = true};
// No NombreInicial; NombreDeReferencia marks that the proposed name comes from the ficha instead.
constexpr TDocumentoFicha FicheroCra{.Boton = "Generar fic&hero CRA",
                                     .Orden = "red-cra",
                                     .Extension = "CRA",
                                     .NombreDeReferencia = true};

} // namespace

const std::vector<TPestanaFicha>& Pestanas() {
    // A function-local static, built once; the references Pestana and Modalidad return stay valid
    // for the whole run. Tab numbers follow this order: "Nóminas" is 0 and "Seguridad Social" is
    // 3. The last two tabs have no ClaveModalidad, so their modalities carry empty codes.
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
         .FormularioSepe = true,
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
    // A bad tab raises EArgumento here, before Modalidad checks the position, so Modalidad(9, 0)
    // reports the tab rather than the modality.
    if (APestana < 0 || static_cast<std::size_t>(APestana) >= Pestanas().size())
        throw EArgumento("Pestaña desconocida.");
    return Pestanas()[static_cast<std::size_t>(APestana)];
}

const TModalidadFicha& Modalidad(int APestana, int APosicion) {
    const auto& modalidades = Pestana(APestana).Modalidades;
    if (APosicion < 0 || static_cast<std::size_t>(APosicion) >= modalidades.size())
        throw EFueraDeRango("Modalidad desconocida.");
    return modalidades[static_cast<std::size_t>(APosicion)];
}

int PosicionCodigo(const TPestanaFicha& APestana, std::string_view ACodigo) {
    // Needed because keyless tabs hold empty codes: without it an empty ACodigo would match
    // "Acuerdo laboral" on "Confidencialidad" and return 0.
    if (ACodigo.empty())
        return -1;
    const auto& modalidades = APestana.Modalidades;
    const auto encontrada = std::find_if(modalidades.begin(), modalidades.end(),
                                         [&](const auto& AM) { return AM.Codigo == ACodigo; });
    // The first match wins; within each tab the codes in the table are distinct, so at most one
    // can match.
    return encontrada == modalidades.end() ? -1
                                           : static_cast<int>(encontrada - modalidades.begin());
}

bool UsaEsquemas(const TPestanaFicha& APestana) {
    // Either a reading command, which always takes "--esquemas", or a document flagged Esquemas
    // makes the tab need the folder; "Seguridad Social" qualifies both ways.
    return !APestana.OrdenLeerRespuesta.empty() ||
           std::any_of(APestana.Modalidades.begin(), APestana.Modalidades.end(),
                       [](const auto& AM) { return AM.Documento.Esquemas; });
}

bool UsaAnexo(const TPestanaFicha& APestana) {
    return std::any_of(APestana.Modalidades.begin(), APestana.Modalidades.end(),
                       [](const auto& AM) { return AM.Documento.Anexo; });
}

namespace {

// The commands of one row, template first.
std::vector<std::string_view> OrdenesDe(const TPestanaFicha& APestana) {
    // The template goes first, so OrdenesMotor lists each tab's template before its reading and
    // generation commands.
    std::vector<std::string_view> ordenes{APestana.OrdenPlantilla};
    if (!APestana.OrdenLeerRespuesta.empty())
        ordenes.push_back(APestana.OrdenLeerRespuesta);
    for (const TModalidadFicha& modalidad : APestana.Modalidades)
        ordenes.push_back(modalidad.Documento.Orden);
    return ordenes;
}

// What a command allows after it: how many positional arguments, which
// options, and which of them it needs.
struct TFormaOrden {
    std::size_t Posicionales = 0;
    std::set<std::string, std::less<>> Opciones;
    std::set<std::string, std::less<>> Obligatorias;
};

std::map<std::string, TFormaOrden, std::less<>> FormasDeOrdenes() {
    std::map<std::string, TFormaOrden, std::less<>> formas;
    for (const TPestanaFicha& pestana : Pestanas()) {
        // Positionals match LineaPlantilla: the work file alone, or the modality code and then the
        // work file when the tab has a key. "--modelo" and the reuse option are allowed but never
        // obligatory.
        TFormaOrden plantilla{pestana.ClaveModalidad.empty() ? 1u : 2u, {}, {}};
        if (pestana.FormularioSepe)
            plantilla.Opciones.insert("--modelo");
        if (const std::string_view opcion = OpcionReutilizacion(pestana.Reutilizacion);
            !opcion.empty())
            plantilla.Opciones.insert(std::string(opcion));
        formas[std::string(pestana.OrdenPlantilla)] = plantilla;
        if (!pestana.OrdenLeerRespuesta.empty())
            formas[std::string(pestana.OrdenLeerRespuesta)] = {2, {"--esquemas"}, {"--esquemas"}};
        for (const TModalidadFicha& modalidad : pestana.Modalidades) {
            const TDocumentoFicha& documento = modalidad.Documento;
            TFormaOrden generacion{2, {}, {}};
            if (pestana.FormularioSepe)
                generacion.Opciones.insert("--modelo");
            if (documento.Anexo)
                generacion.Opciones.insert("--anexo");
            // Esquemas and Recibo become both allowed and obligatory; "--modelo" and "--anexo"
            // above are only allowed.
            for (const auto& [obligatoria, nombre] :
                 {std::pair{documento.Esquemas, "--esquemas"}, {documento.Recibo, "--recibo"}})
                if (obligatoria) {
                    generacion.Opciones.insert(nombre);
                    generacion.Obligatorias.insert(nombre);
                }
            // Modalities that share a document write the same command repeatedly ("calcular" four
            // times for "Nóminas"); each write stores an identical shape.
            formas[std::string(documento.Orden)] = generacion;
        }
    }
    return formas;
}

} // namespace

// The first tab listing AOrden wins.
const TPestanaFicha& PestanaDeOrden(std::string_view AOrden) {
    for (const TPestanaFicha& pestana : Pestanas()) {
        const auto ordenes = OrdenesDe(pestana);
        if (std::find(ordenes.begin(), ordenes.end(), AOrden) != ordenes.end())
            return pestana;
    }
    throw EArgumento("Orden desconocida: " + std::string(AOrden) + ".");
}

std::vector<std::string> OrdenesMotor() {
    std::vector<std::string> ordenes;
    // Keeps the first occurrence only, so "calcular", named by four modalities, appears once and
    // in table order.
    for (const TPestanaFicha& pestana : Pestanas())
        for (const std::string_view orden : OrdenesDe(pestana))
            if (std::find(ordenes.begin(), ordenes.end(), orden) == ordenes.end())
                ordenes.emplace_back(orden);
    return ordenes;
}

// "--perfil" carries one file, since LeerLineaMotor rejects it twice; "--nomina" is collected into
// a list and may repeat. The return after the switch covers enum values outside the listed ones.
std::string_view OpcionReutilizacion(TReutilizacion AReutilizacion) {
    switch (AReutilizacion) {
    case TReutilizacion::trNinguna:
        return {};
    case TReutilizacion::trPerfilNomina:
    case TReutilizacion::trFichaContrato:
        return "--perfil";
    case TReutilizacion::trIntercambios:
        return "--nomina";
    }
    return {};
}

std::vector<std::string> LineaPlantilla(const TPestanaFicha& APestana,
                                        const TModalidadFicha& AModalidad,
                                        const std::string& ATemporal,
                                        const std::string& AFormularioSepe,
                                        const std::vector<std::string>& AReutilizados) {
    // Argument order must match the positional count FormasDeOrdenes gives the template command.
    std::vector<std::string> linea{std::string(APestana.OrdenPlantilla)};
    if (!APestana.ClaveModalidad.empty())
        linea.emplace_back(AModalidad.Codigo);
    linea.push_back(ATemporal);
    // An empty form is left out because LeerLineaMotor rejects an option with an empty value.
    if (APestana.FormularioSepe && !AFormularioSepe.empty())
        linea.insert(linea.end(), {"--modelo", AFormularioSepe});
    const std::string opcion(OpcionReutilizacion(APestana.Reutilizacion));
    if (!opcion.empty())
        for (const std::string& reutilizado : AReutilizados)
            linea.insert(linea.end(), {opcion, reutilizado});
    return linea;
}

std::vector<std::string> LineaLectura(const TPestanaFicha& APestana, const std::string& ARespuesta,
                                      const std::string& ATemporal, const std::string& AEsquemas) {
    return {std::string(APestana.OrdenLeerRespuesta), ARespuesta, ATemporal, "--esquemas",
            AEsquemas};
}

TSalidasDocumento SalidasDocumento(const TDocumentoFicha& ADocumento, const std::string& ASalida,
                                   bool AConAnexo) {
    namespace fs = std::filesystem;
    // Resultado defaults to the output itself. For CalculoNomina, an output "/t/n.json" gives
    // Resultado "/t/n.html"; for ContratoPdf with an annex, "/t/c.pdf" gives Anexo
    // "/t/c-anexo.pdf".
    TSalidasDocumento salidas{ASalida, ASalida, {}};
    if (ADocumento.Recibo)
        salidas.Resultado = fs::path(ASalida).replace_extension(".html").string();
    if (ADocumento.Anexo && AConAnexo) {
        const fs::path ruta(ASalida);
        salidas.Anexo = (ruta.parent_path() / (ruta.stem().string() + "-anexo.pdf")).string();
    }
    return salidas;
}

std::vector<std::string>
LineaGeneracion(const TPestanaFicha& APestana, const TDocumentoFicha& ADocumento,
                const std::string& ATemporal, const TSalidasDocumento& ASalidas,
                const std::string& AFormularioSepe, const std::string& AEsquemas) {
    // Every generation command has exactly two positionals, the work file and the output, as
    // FormasDeOrdenes expects.
    std::vector<std::string> linea{std::string(ADocumento.Orden), ATemporal, ASalidas.Salida};
    if (ADocumento.Recibo)
        linea.insert(linea.end(), {"--recibo", ASalidas.Resultado});
    if (ADocumento.Esquemas)
        linea.insert(linea.end(), {"--esquemas", AEsquemas});
    if (APestana.FormularioSepe && !AFormularioSepe.empty())
        linea.insert(linea.end(), {"--modelo", AFormularioSepe});
    // Only set by SalidasDocumento when the document has Anexo and the annex was asked for.
    if (!ASalidas.Anexo.empty())
        linea.insert(linea.end(), {"--anexo", ASalidas.Anexo});
    return linea;
}

TLineaMotor LeerLineaMotor(const std::vector<std::string>& AArgumentos) {
    if (AArgumentos.empty())
        throw EArgumento("Falta la orden.");
    // The shapes are computed from the table on the first call and reused by every later call.
    static const auto Formas = FormasDeOrdenes();
    const std::string& orden = AArgumentos[0];
    const auto forma = Formas.find(orden);
    if (forma == Formas.end())
        throw EArgumento("Orden desconocida: " + orden + ".");
    TLineaMotor linea;
    linea.Orden = orden;
    for (std::size_t i = 1; i < AArgumentos.size(); ++i) {
        const std::string& argumento = AArgumentos[i];
        // Anything not starting with "--" is positional, an empty string included; empty
        // positionals are rejected only after the count check.
        if (!argumento.starts_with("--")) {
            linea.Posicionales.push_back(argumento);
            continue;
        }
        if (!forma->second.Opciones.count(argumento))
            throw EArgumento("La opción " + argumento + " no vale para " + orden + ".");
        // The value must exist and be non-empty; an empty value would also slip past the duplicate
        // check, which treats an empty field as unset.
        if (i + 1 >= AArgumentos.size() || AArgumentos[i + 1].empty())
            throw EArgumento("Falta el valor de " + argumento + ".");
        const std::string& valor = AArgumentos[++i];
        // "--nomina" is the only option that may repeat; each value is appended in order.
        if (argumento == "--nomina") {
            linea.Nominas.push_back(valor);
            continue;
        }
        // Only options from the command's Opciones reach this point, so the last branch receives
        // "--esquemas".
        std::string& destino = argumento == "--modelo"   ? linea.FormularioSepe
                               : argumento == "--perfil" ? linea.Perfil
                               : argumento == "--recibo" ? linea.Recibo
                               : argumento == "--anexo"  ? linea.Anexo
                                                         : linea.Esquemas;
        if (!destino.empty())
            throw EArgumento("La opción " + argumento + " aparece dos veces.");
        destino = valor;
    }
    // Checked after every argument is read. For example, "calcular" given only the work file fails
    // with "calcular espera 2 argumentos y ha recibido 1."
    if (linea.Posicionales.size() != forma->second.Posicionales)
        throw EArgumento(orden + " espera " + std::to_string(forma->second.Posicionales) +
                         " argumentos y ha recibido " + std::to_string(linea.Posicionales.size()) +
                         ".");
    for (const auto& posicional : linea.Posicionales)
        if (posicional.empty())
            throw EArgumento(orden + " ha recibido un argumento vacío.");
    // Obligatorias only ever holds "--esquemas" or "--recibo", so this two-way choice covers every
    // case.
    for (const std::string& obligatoria : forma->second.Obligatorias)
        if ((obligatoria == "--esquemas" ? linea.Esquemas : linea.Recibo).empty())
            throw EArgumento(orden + " necesita " + obligatoria + ".");
    return linea;
}

} // namespace almacora
