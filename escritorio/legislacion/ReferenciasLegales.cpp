/*
 * Holds the fixed list of fifteen payroll-related legal references and the search over it. Each
 * entry pairs display texts (topic, norm, summary) with an online address and, optionally, a local
 * PDF file name plus the page and article heading to open it at. Entries for the official gazette
 * build their address from the document identifier, which is also the PDF's base name.
 * FiltrarReferencias returns table positions, not copies, so the browser can keep indexing
 * ReferenciasLegales directly.
 */
#include "escritorio/legislacion/ReferenciasLegales.h"

#include "comun/Texto.h"

namespace almacora::legislacion {

namespace {

// Prefix of the gazette's document page; the document identifier is appended right after the final
// "=".
constexpr const char* Boe = "https://www.boe.es/buscar/doc.php?id=";

// Builds a gazette entry's address by plain concatenation, so an entry whose Pdf is "X.pdf" gets
// an address ending in "?id=X" when both are written from the same identifier.
std::string Gaceta(std::string_view AIdentificador) {
    return std::string(Boe) + std::string(AIdentificador);
}

} // namespace

// Pagina and Articulo refer to the page layout of the official PDF files.
const std::array<TReferenciaLegal, 15> ReferenciasLegales = {{
    {"Contratos y condiciones de trabajo", "Real Decreto 723/2026, de 9 de septiembre",
     "Información escrita sobre los elementos esenciales del contrato y las condiciones de "
     "trabajo. Desde el 19/11/2026 se aplica con independencia de la duración (Real "
     "Decreto-ley 39/2026).",
     Gaceta("BOE-A-2026-19200"), "BOE-A-2026-19200.pdf", 6, 2},
    {"Salario y recibo de nómina", "Estatuto de los Trabajadores · arts. 26 a 29",
     "Salario y percepciones extrasalariales, salario mínimo, igualdad retributiva, liquidación "
     "y justificante de pago.",
     Gaceta("BOE-A-2015-11430"), "BOE-A-2015-11430.pdf", 28, 26},
    {"Modelo de recibo de salarios", "Orden de 27 de diciembre de 1994",
     "Modelo oficial de recibo individual de salarios y su anexo, actualizado por la Orden "
     "ESS/2098/2014.",
     Gaceta("BOE-A-1995-912"), "BOE-A-1995-912.pdf", 1, 0},
    {"Pagas extra", "Estatuto de los Trabajadores · art. 31",
     "Gratificaciones extraordinarias y posibilidad de prorrata mensual por convenio colectivo.",
     Gaceta("BOE-A-2015-11430"), "BOE-A-2015-11430.pdf", 30, 31},
    {"Salario mínimo (SMI) · 2026", "Real Decreto 126/2026",
     "Cuantías del salario mínimo interprofesional para 2026 y reglas sobre jornada, "
     "compensación y absorción.",
     Gaceta("BOE-A-2026-3815"), "BOE-A-2026-3815.pdf", 1, 0},
    {"Finiquito e indemnización", "Estatuto de los Trabajadores · arts. 49 a 56",
     "Extinción del contrato, propuesta de liquidación de cantidades adeudadas e "
     "indemnizaciones según la causa.",
     Gaceta("BOE-A-2015-11430"), "BOE-A-2015-11430.pdf", 58, 49},
    {"Convenios colectivos y tablas salariales", "Ministerio de Trabajo · REGCON",
     "Consulta pública de convenios y acuerdos registrados. Localiza el convenio aplicable y sus "
     "revisiones para consultar salarios, complementos y atrasos.",
     "https://expinterweb.mites.gob.es/regcon/", "", 0, 0},
    {"Cotización a la Seguridad Social", "Ley General de la Seguridad Social · arts. 141 a 149",
     "Obligación de cotizar, aportaciones, bases y tipos de cotización del Régimen General.",
     Gaceta("BOE-A-2015-11724"), "BOE-A-2015-11724.pdf", 80, 141},
    {"Bases de cotización y liquidación", "Real Decreto 2064/1995",
     "Reglamento general de cotización y liquidación. Consulta cómo se determinan las bases y "
     "las reglas de los distintos regímenes.",
     Gaceta("BOE-A-1996-1579"), "BOE-A-1996-1579.pdf", 1, 0},
    {"Bases y tipos de cotización · 2026", "Orden PJC/297/2026",
     "Normas de cotización del ejercicio 2026, incluidas las de desempleo, FOGASA y formación "
     "profesional.",
     Gaceta("BOE-A-2026-7296"), "BOE-A-2026-7296.pdf", 1, 0},
    {"Sistema RED y SILTRA", "Orden ESS/484/2013",
     "Regulación de la remisión electrónica de datos de afiliación, cotización y otras "
     "actuaciones ante la Seguridad Social.",
     Gaceta("BOE-A-2013-3362"), "BOE-A-2013-3362.pdf", 1, 0},
    {"Rendimientos del trabajo y retenciones", "Ley 35/2006 del IRPF",
     "Rendimientos del trabajo, rentas exentas y obligación de retener. Son de interés los "
     "artículos 7, 17 y 99.",
     Gaceta("BOE-A-2006-20764"), "BOE-A-2006-20764.pdf", 1, 0},
    {"Cálculo de la retención de IRPF", "Reglamento del IRPF · Real Decreto 439/2007",
     "Reglas para determinar y regularizar la retención sobre los rendimientos del trabajo. "
     "Incluye las reglas sobre atrasos.",
     Gaceta("BOE-A-2007-6820"), "BOE-A-2007-6820.pdf", 69, 80},
    {"Servicio de cálculo de retenciones", "Agencia Tributaria",
     "Servicios y documentación de la AEAT para calcular las retenciones del trabajo por "
     "ejercicio.",
     "https://sede.agenciatributaria.gob.es/Sede/irpf/calculo-retenciones.html", "", 0, 0},
    {"Código Laboral y de la Seguridad Social", "Biblioteca Jurídica Digital del BOE",
     "Recopilación de legislación laboral y de Seguridad Social. El BOE ofrece la consulta en "
     "línea y la descarga en PDF.",
     "https://www.boe.es/biblioteca_juridica/codigos/"
     "codigo.php?id=093_Codigo_Laboral_y_de_la_Seguridad_Social",
     "codigo-laboral.pdf", 1, 0},
}};

// The search text and the joined entry texts go through the same NormalizarBusqueda, so a match is
// a plain substring test on the normalised forms. Url and Pdf are never searched: "boe-a-2015"
// finds nothing.
std::vector<int> FiltrarReferencias(std::string_view ABusqueda) {
    // Trimming first makes a box holding only spaces or tabs act like an empty box. Example: "
    // cotización\t" becomes "cotizacion", which matches entries 7 to 10.
    const std::string filtro = NormalizarBusqueda(Recortar(ABusqueda));
    std::vector<int> indices;
    for (int i = 0; i < static_cast<int>(ReferenciasLegales.size()); ++i) {
        const auto& r = ReferenciasLegales[i];
        // An empty filter keeps every index. The single spaces joining the three texts let a
        // phrase run across topic and norm. The whole filter must appear as one run, so "finiquito
        // indemnizacion" finds nothing while "finiquito e indemnizacion" finds entry 5. Uppercase
        // accented letters are not folded, so "CÁLCULO" finds nothing while "calculo" finds
        // entries 12 and 13.
        if (filtro.empty() ||
            NormalizarBusqueda(r.Tema + " " + r.Norma + " " + r.Resumen).find(filtro) !=
                std::string::npos)
            indices.push_back(i);
    }
    // Indices come out in ascending table order, and there is at most one per entry.
    return indices;
}

} // namespace almacora::legislacion
