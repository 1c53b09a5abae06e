/*
 * Builds the demonstration documents from a ficha. Payroll produces a compact JSON exchange file
 * plus an HTML receipt; a contract produces a PDF and an optional annex PDF; a confidentiality
 * agreement produces an HTML page; the social-security fichas produce XML of bases or tramos and
 * fixed-width CRA text. TextoDe reads a nested text field and gives "" for anything missing.
 * Importe parses amounts strictly, Dos prints them with two decimals, and EscaparXml escapes the
 * markup characters for both the HTML and the XML output. Every file is written through Guardar,
 * so any write error reaches the caller as an EDemo that names the path.
 */
#include "comun/Archivos.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor-demo/Demo.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace almacora::demo {

namespace {

// Rewraps any std::exception from the write as EDemo with the path in front, so callers only see
// one exception type for output failures.
void Guardar(const std::filesystem::path& ARuta, std::string_view ABytes) {
    try {
        EscribirArchivoAtomico(ARuta, ABytes);
    } catch (const std::exception& e) {
        throw EDemo(fmt::format("No se pudo escribir {}: {}", ARuta.string(), e.what()));
    }
}

// Lets loops run zero times over a section that is absent or is not an array, instead of failing
// on it. The function-local static is built once and shared by every call.
const TValorJson& Lista(const TValorJson& AFicha, std::string_view AClave) {
    static const TValorJson Vacia = TValorJson::Lista();
    const TValorJson* lista = AFicha.Buscar(AClave);
    return lista && lista->EsLista() ? *lista : Vacia;
}

// The title is escaped for both <title> and <h1>, but ACuerpo is inserted as given, so callers
// must pass markup they have already escaped. Every page ends with the demonstration notice.
std::string PaginaHtml(const std::string& ATitulo, const std::string& ACuerpo) {
    return "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           EscaparXml(ATitulo) +
           "</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:"
           "collapse}td,th{border:1px solid #999;padding:4px 8px}td.n{text-align:right}"
           ".aviso{color:#a33}</style>\n</head>\n<body>\n<h1>" +
           EscaparXml(ATitulo) + "</h1>\n" + ACuerpo +
           "<p class=\"aviso\">Documento de demostración: no es un cálculo de nómina real.</p>\n"
           "</body>\n</html>\n";
}

// Escapes its text, so callers can pass raw ficha values.
std::string Parrafo(const std::string& ATexto) {
    return "<p>" + EscaparXml(ATexto) + "</p>\n";
}

} // namespace

// Walks one key per step and only descends into objects. A missing key or a non-object in the
// middle gives "" instead of throwing. For example, {"trabajador", "nif"} on a ficha without
// "trabajador" returns "".
std::string TextoDe(const TValorJson& AFicha, std::initializer_list<std::string_view> ARuta) {
    const TValorJson* valor = &AFicha;
    for (const auto clave : ARuta) {
        valor = valor->EsObjeto() ? valor->Buscar(clave) : nullptr;
        if (!valor)
            return "";
    }
    return TextoValor(*valor);
}

// Treats a null value or empty text as 0. Otherwise the whole text must parse as a finite double,
// so "12,50" (parsing stops at the comma), "doce", out-of-range values, and "inf" or "nan" all
// throw with AQue as the label.
double Importe(const TValorJson* AValor, const std::string& AQue) {
    const std::string texto = AValor ? TextoValor(*AValor) : "";
    if (texto.empty())
        return 0;
    double importe = 0;
    const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), importe);
    // The end-pointer check rejects trailing characters that from_chars would silently leave
    // unread. The isfinite check rejects infinities and NaN that from_chars accepts.
    if (error != std::errc() || fin != texto.data() + texto.size() || !std::isfinite(importe))
        throw EDemo(fmt::format("{} no es un importe válido: «{}».", AQue, texto));
    return importe;
}

// Adding 0.0 turns a negative zero into positive zero, so it prints "0.00" instead of "-0.00".
// Other values are rounded to two fixed decimals.
std::string Dos(double AImporte) {
    return fmt::format("{:.2f}", AImporte + 0.0);
}

// Replaces exactly the five markup characters and copies every other byte unchanged, so multi-byte
// UTF-8 text passes through intact.
std::string EscaparXml(std::string_view ATexto) {
    std::string salida;
    for (const char c : ATexto) {
        switch (c) {
        case '&':
            salida += "&amp;";
            break;
        case '<':
            salida += "&lt;";
            break;
        case '>':
            salida += "&gt;";
            break;
        case '"':
            salida += "&quot;";
            break;
        case '\'':
            salida += "&apos;";
            break;
        default:
            salida += c;
        }
    }
    return salida;
}

// Sums the earnings, derives the contribution base, applies the contributions and the IRPF rate
// for the period's year, and then writes the exchange JSON and the HTML receipt.
void CalcularNomina(const TValorJson& AFicha, const std::filesystem::path& ASalida,
                    const std::filesystem::path& ARecibo) {
    // Checked before any calculation or write, so a ficha without a NIF leaves no output files.
    if (TextoDe(AFicha, {"trabajador", "nif"}).empty())
        throw EDemo("Falta el NIF del trabajador.");
    double devengado = 0, exento = 0;
    std::string filas;
    int numero = 0;
    // numero also counts non-object elements that are skipped, so "El devengo 3" always refers to
    // the third list position.
    for (const auto& devengo : Lista(AFicha, "devengos").Elementos()) {
        ++numero;
        if (!devengo.EsObjeto())
            continue;
        const std::string que = fmt::format("El devengo {}", numero);
        // A missing units or price reads as 0 and gives a 0 line. With the template, 30 × 52.50 =
        // 1575.00, 1 × 180.00 = 180.00 and 2 × 26.67 = 53.34, which total 1808.34.
        const double importe = Importe(devengo.Buscar("unidades"), que + " (unidades)") *
                               Importe(devengo.Buscar("precio"), que + " (precio)");
        devengado += importe;
        exento += Importe(devengo.Buscar("exento_irpf"), que + " (exento de IRPF)");
        filas += "<tr><td>" + EscaparXml(TextoDe(devengo, {"concepto"})) + "</td><td class=\"n\">" +
                 Dos(importe) + "</td></tr>\n";
    }
    // The base is earnings minus IRPF-exempt amounts, floored at 0. With the template, 1808.34 −
    // 53.34 = 1755.00.
    const double base = std::max(0.0, devengado - exento);
    double cuotaTrabajador = 0, cuotaEmpresa = 0;
    numero = 0;
    for (const auto& cotizacion : Lista(AFicha, "cotizaciones").Elementos()) {
        ++numero;
        if (!cotizacion.EsObjeto())
            continue;
        const std::string que = fmt::format("La cotización {}", numero);
        // A blank base in a contribution row means it uses the computed base. A filled one
        // overrides it for that row only.
        const double baseFila = TextoDe(cotizacion, {"base"}).empty()
                                    ? base
                                    : Importe(cotizacion.Buscar("base"), que + " (base)");
        // Rates are percentages. The template's worker rates add up to 6.47 %, so 1755.00 × 6.47 /
        // 100 = 113.5485.
        cuotaTrabajador += baseFila * Importe(cotizacion.Buscar("tipo_trabajador"), que) / 100;
        cuotaEmpresa += baseFila * Importe(cotizacion.Buscar("tipo_empresa"), que) / 100;
    }
    // The year is the first four characters of periodo.hasta; "2024-12-31" gives "2024". If
    // tipos_irpf has no entry for that year, Importe receives null and the rate is 0.
    const std::string ano = TextoDe(AFicha, {"periodo", "hasta"}).substr(0, 4);
    const TValorJson* tipos = AFicha.Buscar("tipos_irpf");
    const double tipoIrpf = Importe(tipos && tipos->EsObjeto() ? tipos->Buscar(ano) : nullptr,
                                    "El tipo de IRPF de " + ano);
    // IRPF applies to the base, but the net pay subtracts from gross earnings. With the template,
    // 1755.00 × 14.5 % = 254.475, and 1808.34 − 113.5485 − 254.475 = 1440.3165, which prints as
    // "1440.32".
    const double irpf = base * tipoIrpf / 100;
    const double liquido = devengado - cuotaTrabajador - irpf;

    // The calculation doubles as the payroll exchange file of the social-security tab.
    TValorJson resultado = TValorJson::Objeto();
    resultado.Asignar("formato", TValorJson::Texto("SALARIANO"));
    resultado.Asignar("version", TValorJson::Entero(1));
    resultado.Asignar("ccc", TValorJson::Texto(TextoDe(AFicha, {"empresa", "ccc"})));
    // The party and period objects are copied whole when present, so the exchange keeps fields
    // such as trabajador.naf that FichaSeguridadSocial reads later.
    for (const char* parte : {"empresa", "trabajador", "periodo"})
        if (const TValorJson* valor = AFicha.Buscar(parte))
            resultado.Asignar(parte, *valor);
    resultado.Asignar("tipo", TValorJson::Texto(TextoDe(AFicha, {"tipo"})));
    // Amounts are stored as two-decimal text rather than numbers, in the same form Importe parses
    // back.
    resultado.Asignar("devengado", TValorJson::Texto(Dos(devengado)));
    resultado.Asignar("base_cotizacion", TValorJson::Texto(Dos(base)));
    resultado.Asignar("cuota_trabajador", TValorJson::Texto(Dos(cuotaTrabajador)));
    resultado.Asignar("cuota_empresa", TValorJson::Texto(Dos(cuotaEmpresa)));
    resultado.Asignar("irpf", TValorJson::Texto(Dos(irpf)));
    resultado.Asignar("liquido", TValorJson::Texto(Dos(liquido)));

    // Every ficha value goes through Parrafo or was already escaped in filas, so PaginaHtml can
    // insert this body as it is.
    const std::string cuerpo =
        Parrafo(TextoDe(AFicha, {"empresa", "nombre"}) + " · CCC " +
                TextoDe(AFicha, {"empresa", "ccc"})) +
        Parrafo(TextoDe(AFicha, {"trabajador", "nombre"}) + " · NIF " +
                TextoDe(AFicha, {"trabajador", "nif"})) +
        Parrafo("Periodo: " + TextoDe(AFicha, {"periodo", "desde"}) + " a " +
                TextoDe(AFicha, {"periodo", "hasta"})) +
        "<table>\n<tr><th>Concepto</th><th>Importe</th></tr>\n" + filas +
        "<tr><th>Total devengado</th><td class=\"n\">" + Dos(devengado) + "</td></tr>\n" +
        "<tr><td>Cotización del trabajador</td><td class=\"n\">-" + Dos(cuotaTrabajador) +
        "</td></tr>\n<tr><td>IRPF (" + Dos(tipoIrpf) + " %)</td><td class=\"n\">-" + Dos(irpf) +
        "</td></tr>\n<tr><th>Líquido a percibir</th><td class=\"n\">" + Dos(liquido) +
        "</td></tr>\n</table>\n";
    // The JSON is written first, so if writing the receipt fails, the exchange file already
    // exists.
    Guardar(ASalida, JsonCompacto(resultado));
    Guardar(ARecibo, PaginaHtml("Recibo de salarios", cuerpo));
}

// Needs a modalidad that is a code of the "contrato-plantilla" tab. Its position there selects the
// title printed in the PDF.
void GenerarContrato(const TValorJson& AFicha, const std::filesystem::path& ASalida,
                     const std::string& AFormularioSepe, const std::string& AAnexo) {
    const std::string modalidad = TextoDe(AFicha, {"modalidad"});
    const int posicion = PosicionCodigo(PestanaDeOrden("contrato-plantilla"), modalidad);
    // PosicionCodigo returns a negative value for an unknown code. This guard keeps the index
    // below non-negative.
    if (posicion < 0)
        throw EDemo("La ficha no es de un contrato: falta una modalidad válida.");
    // The form is only checked to exist as a regular file. Only its path is printed in the PDF.
    if (!AFormularioSepe.empty() && !std::filesystem::is_regular_file(AFormularioSepe))
        throw EDemo(fmt::format("No se encuentra el formulario oficial {}.", AFormularioSepe));
    // An empty end date, as in the "indefinido" template, is printed as "indefinido".
    const std::string fin = TextoDe(AFicha, {"condiciones", "fin"});
    std::vector<std::string> lineas = {
        "Modalidad: " + std::string(PestanaDeOrden("contrato-plantilla")
                                        .Modalidades[static_cast<std::size_t>(posicion)]
                                        .Titulo),
        "Formulario: " +
            (AFormularioSepe.empty() ? std::string("oficial del SEPE") : AFormularioSepe),
        "",
        "Empresa: " + TextoDe(AFicha, {"empresa", "nombre"}) + " (CIF " +
            TextoDe(AFicha, {"empresa", "cif"}) + ", CCC " + TextoDe(AFicha, {"empresa", "ccc"}) +
            ")",
        "Trabajador: " + TextoDe(AFicha, {"trabajador", "nombre"}) + " (NIF " +
            TextoDe(AFicha, {"trabajador", "nif"}) + ")",
        "Inicio: " + TextoDe(AFicha, {"condiciones", "inicio"}),
        "Fin: " + (fin.empty() ? std::string("indefinido") : fin),
        "Jornada: " + TextoDe(AFicha, {"condiciones", "jornada"}) + ", " +
            TextoDe(AFicha, {"condiciones", "horas_semanales"}) + " horas semanales",
        "Salario bruto anual: " + TextoDe(AFicha, {"condiciones", "salario_bruto_anual"}) + " EUR",
        "",
        "Documento de demostración generado por el motor de pruebas de Salariano."};
    // The contract is always written before the annex, so a failing annex write still leaves the
    // contract PDF.
    Guardar(ASalida, PdfDeTexto("Contrato de trabajo", lineas));
    // The annex is produced only when a path is given. No annex name is derived from ASalida.
    if (!AAnexo.empty()) {
        // The three-way result maps to "sí", "no" or "sin determinar".
        const auto supera = SuperaCuatroSemanas(AFicha);
        Guardar(AAnexo, PdfDeTexto("Anexo informativo del contrato",
                                   {"Información sobre los elementos esenciales del contrato.",
                                    "Trabajador: " + TextoDe(AFicha, {"trabajador", "nombre"}),
                                    std::string("Duración superior a cuatro semanas: ") +
                                        (supera == TCuatroSemanas::csSi   ? "sí"
                                         : supera == TCuatroSemanas::csNo ? "no"
                                                                          : "sin determinar"),
                                    "Periodo de prueba: " +
                                        TextoDe(AFicha, {"condiciones", "periodo_prueba"}),
                                    "Convenio: " + TextoDe(AFicha, {"empresa", "convenio"})}));
    }
}

// The worker's name is the only field required. Every other missing field prints as empty text.
void GenerarAcuerdo(const TValorJson& AFicha, const std::filesystem::path& ASalida) {
    if (TextoDe(AFicha, {"trabajador", "nombre"}).empty())
        throw EDemo("Falta el nombre del trabajador.");
    std::string materias;
    // Each subject matter is turned to text and escaped as one list item. An absent "materias"
    // gives an empty <ul>.
    for (const auto& materia : Lista(AFicha, "materias").Elementos())
        materias += "<li>" + EscaparXml(TextoValor(materia)) + "</li>\n";
    Guardar(ASalida,
            PaginaHtml("Acuerdo de confidencialidad",
                       Parrafo("En " + TextoDe(AFicha, {"acuerdo", "lugar"}) + ", a " +
                               TextoDe(AFicha, {"acuerdo", "fecha"}) + ".") +
                           Parrafo("De una parte, " + TextoDe(AFicha, {"empresa", "nombre"}) +
                                   "; de otra, " + TextoDe(AFicha, {"trabajador", "nombre"}) +
                                   ", con NIF " + TextoDe(AFicha, {"trabajador", "nif"}) + ".") +
                           Parrafo("Ambas partes acuerdan guardar secreto sobre:") + "<ul>\n" +
                           materias + "</ul>\n" +
                           Parrafo("Duración: " + TextoDe(AFicha, {"acuerdo", "duracion_anos"}) +
                                   " años. Penalización: " +
                                   TextoDe(AFicha, {"acuerdo", "penalizacion"}) + " EUR.")));
}

// ATramos selects the root element and leaves out the <Dato> children, so the tramos request
// carries only worker and interval data.
void GenerarXmlSiltra(const TValorJson& AFicha, const std::filesystem::path& ASalida,
                      bool ATramos) {
    const std::string ccc = TextoDe(AFicha, {"ccc"});
    if (ccc.empty())
        throw EDemo("Falta el código de cuenta de cotización (CCC).");
    // The same root name is used to close the document at the end.
    const char* raiz = ATramos ? "SolicitudTramos" : "BasesCotizacion";
    // Attribute values go through EscaparXml, which also escapes quotes, so data containing quotes
    // cannot close the attribute early.
    std::string xml =
        fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<{} ccc=\"{}\" "
                    "desde=\"{}\" hasta=\"{}\">\n",
                    raiz, EscaparXml(ccc), EscaparXml(TextoDe(AFicha, {"periodo", "desde"})),
                    EscaparXml(TextoDe(AFicha, {"periodo", "hasta"})));
    for (const auto& trabajador : Lista(AFicha, "trabajadores").Elementos()) {
        xml += "  <Trabajador>\n    <NAF>" + EscaparXml(TextoDe(trabajador, {"naf"})) +
               "</NAF>\n    <IPF>" + EscaparXml(TextoDe(trabajador, {"nif"})) + "</IPF>\n";
        for (const auto& tramo : Lista(trabajador, "tramos").Elementos()) {
            xml += "    <Tramo desde=\"" + EscaparXml(TextoDe(tramo, {"desde"})) + "\" hasta=\"" +
                   EscaparXml(TextoDe(tramo, {"hasta"})) + "\">\n";
            if (!ATramos)
                for (const auto& dato : Lista(tramo, "datos").Elementos())
                    xml += "      <Dato tipo=\"" + EscaparXml(TextoDe(dato, {"tipo"})) +
                           "\" codigo=\"" + EscaparXml(TextoDe(dato, {"codigo"})) + "\">" +
                           EscaparXml(TextoDe(dato, {"valor"})) + "</Dato>\n";
            xml += "    </Tramo>\n";
        }
        xml += "  </Trabajador>\n";
    }
    xml += fmt::format("</{}>\n", raiz);
    Guardar(ASalida, xml);
}

// Writes a header, one REG line per remuneration across all workers, and a trailer, with CRLF line
// endings as stated in the existing comment.
void GenerarCra(const TValorJson& AFicha, const std::filesystem::path& ASalida) {
    const std::string ccc = TextoDe(AFicha, {"ccc"});
    if (ccc.empty())
        throw EDemo("Falta el código de cuenta de cotización (CCC).");
    // Fixed-width lines: a header, one line per remuneration, a trailer with the count.
    std::string texto = fmt::format("CAB{:<15}{:<20}\r\n", ccc, TextoDe(AFicha, {"referencia"}));
    int lineas = 0;
    for (const auto& trabajador : Lista(AFicha, "trabajadores").Elementos())
        for (const auto& cra : Lista(trabajador, "cra").Elementos()) {
            // Column widths are NAF 12, period 7, code 4, inclusion 1, amount 12 right-aligned and
            // action 1. The amount is parsed and reprinted, so "1808.34" fills the amount field as
            // six spaces plus "1808.34".
            texto += fmt::format(
                "REG{:<12}{:<7}{:<4}{:<1}{:>12}{:<1}\r\n", TextoDe(trabajador, {"naf"}),
                TextoDe(cra, {"periodo"}), TextoDe(cra, {"codigo"}), TextoDe(cra, {"inclusion"}),
                Dos(Importe(cra.Buscar("importe"), "El importe CRA")), TextoDe(cra, {"actuacion"}));
            ++lineas;
        }
    // The trailer is the REG count zero-padded to six digits; two remunerations give "FIN000002".
    texto += fmt::format("FIN{:06}\r\n", lineas);
    Guardar(ASalida, texto);
}

} // namespace almacora::demo
