// Finding text in a ficha as the editor shows it: section captions and keys
// in the tree, and the keys, captions and values of the field lists. No user
// interface here.
#pragma once

#include "escritorio/ficha/EdicionFicha.h"

#include <optional>
#include <string_view>
#include <vector>

namespace almacora {

// Where a match is shown: the section (tree node) and, for a field, its row
// in that section's list (the member key, or the position of a text element);
// none when the match is the section's own caption or key.
struct TCoincidenciaFicha {
    TCaminoFicha Seccion;
    std::optional<TPasoFicha> Fila;
};

// Every section and field whose texts contain ABuscado, letter case and
// accents ignored (PlegarBusqueda), in the order the editor shows them: a
// section, then its fields and subsections in member order. Each thing shown
// counts once: an element whose tree caption is one of its fields' text
// ("concepto", "nombre") is found by that field, not again by the caption.
// The top level's own caption and "emitir_anexo", which the editor does not
// list, are not searched. A blank search finds nothing.
std::vector<TCoincidenciaFicha> BuscarEnFicha(const TValorJson& AFicha, std::string_view ABuscado);

} // namespace almacora
