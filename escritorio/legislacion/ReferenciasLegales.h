// The fixed table of legal references that matter for payroll, and the search
// rules of the legislation browser. Free of widgets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace almacora::legislacion {

struct TReferenciaLegal {
    std::string Tema;  // shown in the list; the PDF window's title
    std::string Norma; // the norm and its articles
    std::string Resumen;
    std::string Url;       // official source (secure address)
    std::string Pdf;       // file name inside "legislacion"; empty when there is no local copy
    std::int32_t Pagina;   // 1-based page of the PDF
    std::int32_t Articulo; // article heading to scroll to; 0 = none
};

extern const std::array<TReferenciaLegal, 15> ReferenciasLegales;

// Table indices, in table order, of the references whose topic, norm and summary
// contain the trimmed, normalised search text as one phrase.
std::vector<int> FiltrarReferencias(std::string_view ABusqueda);

} // namespace almacora::legislacion
