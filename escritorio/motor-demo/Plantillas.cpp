/*
 * Produces the fichas that the engine hands out as editable templates. These cover payrolls by
 * type, contracts by modalidad, the confidentiality agreement, and the social-security ficha built
 * from payroll exchange files or from a TGSS response. Each ficha parses fresh JSON from literals,
 * so no two fichas share values. A "--perfil" ficha can replace the template's company and worker
 * objects. Validation happens before any field is built, and every failure is raised as EDemo with
 * a readable message.
 */
#include "comun/Archivos.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor-demo/Demo.h"

#include <fmt/format.h>
#include <regex>

namespace almacora::demo {

namespace {

// The parties every template starts from; "--perfil" replaces them.
constexpr std::string_view Empresa =
    R"({"nombre":"Talleres Ejemplo, S.L.","cif":"B12345678","ccc":"28123456789",)"
    R"("domicilio":"Calle Mayor 1, 28013 Madrid","convenio":"Metal de Madrid"})";
// The sample worker; its NAF is the one the social-security chain carries into the tramos and CRA
// files.
constexpr std::string_view Trabajador =
    R"({"nombre":"Lucía Martínez Peña","nif":"12345678Z","naf":"281234567840",)"
    R"("nacimiento":"1990-05-17","domicilio":"Avenida de la Paz 23, 2º B, 28028 Madrid",)"
    R"("categoria":"Oficial de primera","grupo_cotizacion":8})";

// Parses on every call, so each ficha receives its own copy of the constant.
TValorJson Parte(std::string_view AJson) {
    return AnalizarJson(AJson);
}

// Rewraps read errors with a description of what was being read and the path.
TValorJson LeerJsonDe(const std::string& ARuta, const std::string& AQue) {
    try {
        return LeerFicha(ARuta);
    } catch (const std::exception& e) {
        throw EDemo(fmt::format("No se pudo leer {} {}: {}", AQue, ARuta, e.what()));
    }
}

// Copies the parties of an earlier ficha ("--perfil") over the template's.
void ReutilizarPerfil(TValorJson& AFicha, const std::string& APerfil, const std::string& AQue) {
    // An empty path means no profile was requested, and the template parties stay.
    if (APerfil.empty())
        return;
    const TValorJson perfil = LeerJsonDe(APerfil, AQue);
    bool alguno = false;
    // Each party that is an object replaces the template's object whole, with no merging. A
    // profile with only "trabajador" keeps the template company.
    for (const char* parte : {"empresa", "trabajador"}) {
        if (const TValorJson* valor = perfil.Buscar(parte); valor && valor->EsObjeto()) {
            AFicha.Asignar(parte, *valor);
            alguno = true;
        }
    }
    // A profile that has neither party is rejected, rather than being recorded as a source with no
    // effect.
    if (!alguno)
        throw EDemo(fmt::format("{} no tiene datos de empresa ni de trabajador.", APerfil));
    AFicha.Asignar("perfil_origen", TValorJson::Texto(APerfil));
}

} // namespace

// The type must be a code of the "plantilla" tab, and an unknown type is rejected before anything
// is built.
TValorJson FichaNomina(const std::string& ATipo) {
    if (PosicionCodigo(PestanaDeOrden("plantilla"), ATipo) < 0)
        throw EDemo(fmt::format("Tipo de nómina desconocido: {}.", ATipo));
    TValorJson ficha = TValorJson::Objeto();
    ficha.Asignar("tipo", TValorJson::Texto(ATipo));
    ficha.Asignar("id", TValorJson::Texto("NOM-2024-12-0001"));
    ficha.Asignar("empresa", Parte(Empresa));
    ficha.Asignar("trabajador", Parte(Trabajador));
    ficha.Asignar("periodo",
                  Parte(R"({"desde":"2024-12-01","hasta":"2024-12-31",)"
                        R"("fecha_pago":"2024-12-31","fecha_contable":"2024-12-31","dias":30})"));
    // Amounts are text, as Importe expects. The third line's exempt amount equals its 2 × 26.67,
    // so those allowances add nothing to the base.
    ficha.Asignar(
        "devengos",
        Parte(
            R"([{"clase":"salarial","concepto":"Salario base","periodo":"2024-12","unidades":"30",)"
            R"("precio":"52.50","exento_irpf":"0","motivo_exencion":""},)"
            R"({"clase":"salarial","concepto":"Plus de convenio","periodo":"2024-12","unidades":"1",)"
            R"("precio":"180.00","exento_irpf":"0","motivo_exencion":""},)"
            R"({"clase":"extrasalarial","concepto":"Dietas","periodo":"2024-12","unidades":"2",)"
            R"("precio":"26.67","exento_irpf":"53.34","motivo_exencion":"Dieta sin pernocta"}])"));
    // Blank bases make CalcularNomina use the computed contribution base for every row.
    ficha.Asignar(
        "cotizaciones",
        Parte(
            R"([{"periodo":"2024-12","concepto":"Contingencias comunes","base":"","tipo_trabajador":"4.70","tipo_empresa":"23.60"},)"
            R"({"periodo":"2024-12","concepto":"Desempleo","base":"","tipo_trabajador":"1.55","tipo_empresa":"5.50"},)"
            R"({"periodo":"2024-12","concepto":"Formación profesional","base":"","tipo_trabajador":"0.10","tipo_empresa":"0.60"},)"
            R"({"periodo":"2024-12","concepto":"MEI","base":"","tipo_trabajador":"0.12","tipo_empresa":"0.58"}])"));
    // Keyed by year; with periodo.hasta "2024-12-31", CalcularNomina picks "14.50".
    ficha.Asignar("tipos_irpf", Parte(R"({"2024":"14.50","2025":"15.00"})"));
    ficha.Asignar("campos", Parte(R"({"PLUS_TRANSPORTE":"60.00","HORAS_EXTRA":"0"})"));
    ficha.Asignar(
        "campos_disponibles",
        Parte(
            R"({"PLUS_TRANSPORTE":"Plus de transporte","HORAS_EXTRA":"Horas extraordinarias",)"
            R"("NOCTURNIDAD":"Plus de nocturnidad","conceptos":{"fecha":"2024-01-01","revisado":true}})"));
    ficha.Asignar("categorias", Parte(R"(["Oficial de primera","Oficial de segunda"])"));
    ficha.Asignar("datos_meses", Parte(R"({"2024-11":[{"tipo":"C","codigo":"IT","valor":"0"}]})"));
    ficha.Asignar("datos_revisados", TValorJson::Booleano(false));
    ficha.Asignar("meses_posteriores", TValorJson::Nulo());
    // The "extra" type gets 1; every other type gets 2.
    ficha.Asignar("pagas_extra", TValorJson::Entero(ATipo == "extra" ? 1 : 2));
    if (ATipo == "atrasos")
        ficha.Asignar("atrasos",
                      Parte(R"({"desde":"2024-01-01","hasta":"2024-06-30","incremento":"2.50"})"));
    // A settlement keyed by dates; inside it, date-like keys are plain text.
    ficha.Asignar(
        "liquidacion",
        Parte(
            R"({"2024-12-31":{"fin":"31 de diciembre","vacaciones_pendientes":"4.5",)"
            R"("importe":"356.40","datos_liquidacion":[{"tipo":"C","codigo":"VAC","valor":"4.5"}]},)"
            R"("fecha":"a fin de mes","indemnizacion":"0.00"})"));
    return ficha;
}

// The modalidad is validated first and the form path second, which fixes which error appears when
// both are wrong.
TValorJson FichaContrato(const std::string& AModalidad, const TOpciones& AOpciones) {
    if (PosicionCodigo(PestanaDeOrden("contrato-plantilla"), AModalidad) < 0)
        throw EDemo(fmt::format("Modalidad de contrato desconocida: {}.", AModalidad));
    if (!AOpciones.FormularioSepe.empty() &&
        !std::filesystem::is_regular_file(AOpciones.FormularioSepe))
        throw EDemo(
            fmt::format("No se encuentra el formulario oficial {}.", AOpciones.FormularioSepe));
    TValorJson ficha = TValorJson::Objeto();
    ficha.Asignar("modalidad", TValorJson::Texto(AModalidad));
    ficha.Asignar("modelo",
                  TValorJson::Texto(AOpciones.FormularioSepe.empty() ? "oficial SEPE"
                                                                     : AOpciones.FormularioSepe));
    ficha.Asignar("empresa", Parte(Empresa));
    ficha.Asignar("trabajador", Parte(Trabajador));
    // For "indefinido" the end date is blanked, and GenerarContrato then prints "indefinido".
    const bool indefinido = AModalidad == "indefinido";
    TValorJson condiciones = Parte(
        R"({"inicio":"2025-01-07","fin":"2025-07-06","jornada":"completa","horas_semanales":40,)"
        R"("salario_bruto_anual":"23100.00","periodo_prueba":"2 meses","centro":"Madrid",)"
        R"("firma_fecha":"2025-01-03","vacaciones_dias":30})");
    if (indefinido)
        condiciones.Asignar("fin", TValorJson::Texto(""));
    ficha.Asignar("condiciones", std::move(condiciones));
    if (AModalidad == "alternancia" || AModalidad == "practica")
        ficha.Asignar("formacion",
                      Parte(R"({"titulo":"Técnico superior en mecatrónica",)"
                            R"("tutor":"Andrés Gil","centro_formativo":"IES Ejemplo"})"));
    ficha.Asignar("campos", Parte(R"({"clausula_adicional":""})"));
    ficha.Asignar("campos_disponibles",
                  Parte(R"({"clausula_adicional":"Cláusula adicional del contrato"})"));
    // The profile is applied last, so its parties override those just set from the constants.
    ReutilizarPerfil(ficha, AOpciones.Perfil, "el perfil de nómina");
    return ficha;
}

// Takes no type; only the profile option changes the result.
TValorJson FichaConfidencialidad(const TOpciones& AOpciones) {
    TValorJson ficha = TValorJson::Objeto();
    ficha.Asignar("empresa", Parte(Empresa));
    ficha.Asignar("trabajador", Parte(Trabajador));
    ficha.Asignar(
        "acuerdo",
        Parte(
            R"({"fecha":"2025-01-07","lugar":"Madrid","duracion_anos":2,"penalizacion":"6000.00",)"
            R"("contrato_fecha":"2025-01-03","incluye_clientes":true})"));
    ficha.Asignar(
        "materias",
        Parte(R"(["Listas de clientes","Precios y márgenes","Procesos de fabricación"])"));
    ReutilizarPerfil(ficha, AOpciones.Perfil, "la ficha del contrato");
    return ficha;
}

// With no payrolls, the result keeps the default CCC and an empty worker list.
// FichaDesdeRespuestaTgss relies on this.
TValorJson FichaSeguridadSocial(const TOpciones& AOpciones) {
    TValorJson ficha = TValorJson::Objeto();
    ficha.Asignar("ccc", TValorJson::Texto("28123456789"));
    ficha.Asignar("referencia", TValorJson::Texto("CRA202412001"));
    ficha.Asignar("periodo", Parte(R"({"desde":"2024-12-01","hasta":"2024-12-31"})"));
    TValorJson trabajadores = TValorJson::Lista();
    std::string ccc;
    bool primera = true;
    // Each path adds one worker row, and repeating a path adds it again, so two identical --nomina
    // options give two rows.
    for (const auto& ruta : AOpciones.Nominas) {
        const TValorJson nomina = LeerJsonDe(ruta, "el intercambio de nómina");
        if (!EsIntercambioNominas(nomina))
            throw EDemo(fmt::format("{} no es un intercambio de nóminas de Salariano.", ruta));
        // Every payroll must share the first one's account, a blank one included.
        const std::string cccNomina = TextoDe(nomina, {"ccc"});
        // The flag lets the first payroll set the reference CCC even when that CCC is blank.
        if (!primera && cccNomina != ccc)
            throw EDemo("Los intercambios de nóminas son de cuentas de cotización distintas.");
        ccc = cccNomina;
        primera = false;
        // Rows start from PlantillaFila so they carry every column the desk expects before the
        // known fields are filled.
        TValorJson fila = PlantillaFila("trabajadores", "");
        fila.Asignar("naf", TValorJson::Texto(TextoDe(nomina, {"trabajador", "naf"})));
        fila.Asignar("nif", TValorJson::Texto(TextoDe(nomina, {"trabajador", "nif"})));
        fila.Asignar("nombre", TValorJson::Texto(TextoDe(nomina, {"trabajador", "nombre"})));
        TValorJson tramo = PlantillaFila("tramos", "");
        tramo.Asignar("desde", TValorJson::Texto(TextoDe(nomina, {"periodo", "desde"})));
        tramo.Asignar("hasta", TValorJson::Texto(TextoDe(nomina, {"periodo", "hasta"})));
        TValorJson dato = PlantillaFila("datos", "");
        dato.Asignar("codigo", TValorJson::Texto("BASE_CC"));
        // The contribution base is taken from base_cotizacion as CalcularNomina wrote it.
        dato.Asignar("valor", TValorJson::Texto(TextoDe(nomina, {"base_cotizacion"})));
        tramo.Buscar("datos")->Anadir(std::move(dato));
        fila.Buscar("tramos")->Anadir(std::move(tramo));
        TValorJson cra = PlantillaFila("cra", "trabajadores");
        // The first seven characters of the period end, "2024-12", form the CRA period.
        cra.Asignar("periodo",
                    TValorJson::Texto(TextoDe(nomina, {"periodo", "hasta"}).substr(0, 7)));
        cra.Asignar("codigo", TValorJson::Texto("0001"));
        cra.Asignar("inclusion", TValorJson::Texto("S"));
        // The CRA amount is the gross earnings from the exchange file. GenerarCra parses it again
        // with Importe.
        cra.Asignar("importe", TValorJson::Texto(TextoDe(nomina, {"devengado"})));
        cra.Asignar("actuacion", TValorJson::Texto("A"));
        fila.Buscar("cra")->Anadir(std::move(cra));
        trabajadores.Anadir(std::move(fila));
    }
    // A blank shared CCC leaves the template CCC in place.
    if (!ccc.empty())
        ficha.Asignar("ccc", TValorJson::Texto(ccc));
    ficha.Asignar("trabajadores", std::move(trabajadores));
    ficha.Asignar("datos_liquidacion", TValorJson::Lista());
    return ficha;
}

// Builds a social-security ficha with one row per NAF found in the response text. The text is
// searched with a regular expression, not parsed as XML.
TValorJson FichaDesdeRespuestaTgss(const std::filesystem::path& AXml) {
    std::string xml;
    try {
        xml = LeerArchivoBinario(AXml);
    } catch (const std::exception& e) {
        throw EDemo(fmt::format("No se pudo leer la respuesta {}: {}", AXml.string(), e.what()));
    }
    // A file with no "<" at all is rejected. Anything else is searched as it is.
    if (xml.find('<') == std::string::npos)
        throw EDemo("La respuesta de la TGSS no es un XML.");
    // Starting from an empty option set yields the default header and an empty worker list to
    // fill.
    TValorJson ficha = FichaSeguridadSocial({});
    // The reference stays valid because ficha is not modified elsewhere or moved until it is
    // returned.
    TValorJson& trabajadores = *ficha.Buscar("trabajadores");
    // Matches only exactly twelve digits, allowing surrounding whitespace inside the tags. A NAF
    // of another length is ignored.
    const std::regex naf(R"(<NAF>\s*([0-9]{12})\s*</NAF>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), naf); it != std::sregex_iterator();
         ++it) {
        TValorJson fila = PlantillaFila("trabajadores", "");
        fila.Asignar("naf", TValorJson::Texto((*it)[1]));
        TValorJson tramo = PlantillaFila("tramos", "");
        // Each row gets the fixed December interval, whatever the response says.
        tramo.Asignar("desde", TValorJson::Texto("2024-12-01"));
        tramo.Asignar("hasta", TValorJson::Texto("2024-12-31"));
        fila.Buscar("tramos")->Anadir(std::move(tramo));
        trabajadores.Anadir(std::move(fila));
    }
    // A response in which no NAF matched is an error, not an empty ficha.
    if (trabajadores.Cantidad() == 0)
        throw EDemo("La respuesta de la TGSS no contiene trabajadores.");
    return ficha;
}

} // namespace almacora::demo
