// The desk's rules over a ficha: labels, value texts and conversions, row
// templates, the four-week test and the annex choice. No user interface here.
#pragma once

#include "escritorio/ficha/ValorJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace almacora {

// A payroll exchange file ("formato" = "SALARIANO"), never opened as a ficha.
bool EsIntercambioNominas(const TValorJson& AFicha);

// The label of a key: the fixed labels, then the display names of the keys the
// engine's templates use (with their accents), then the key with spaces for
// underscores and a capital first letter.
std::string EtiquetaCampo(std::string_view AClave);
// The caption of an object element of an array, at APosicion from 0: its
// "concepto" (or, only without one, its "nombre") when not empty, else "Elemento n".
std::string TituloElemento(const TValorJson& AElemento, std::size_t APosicion);

// Text shown for a scalar: "" for null, "Sí"/"No", a string's content, a number's text.
std::string TextoValor(const TValorJson& AValor);

// The value to store for entered text (already trimmed, or from the date picker)
// in the member AClave, whose current value is AActual, of the section AClaveSeccion.
// Raises EConversion "Introduce Sí o No." or "Introduce un número entero.".
TValorJson ValorDesdeTexto(std::string_view ATexto, std::string_view AClave,
                           const TValorJson& AActual, std::string_view AClaveSeccion);

// A new element to append to the array AClaveLista held by the section AClaveSeccion.
TValorJson PlantillaFila(std::string_view AClaveLista, std::string_view AClaveSeccion);

// A point in time read from ISO 8601 text: a date "yyyy-mm-dd", optionally
// followed by "T" and a time "hh:mm[:ss[.fraction]]" with an optional "Z" or
// "+hh:mm"/"-hh:mm" offset. Ano, Mes and Dia are the date as written; Segundos
// counts from 1970-01-01 00:00 UTC (without an offset the time is taken as UTC).
struct TFechaIso {
    int Ano = 0, Mes = 0, Dia = 0;
    double Segundos = 0;
};
std::optional<TFechaIso> LeerFechaIso(std::string_view ATexto);

enum class TCuatroSemanas { csNo, csSi, csIndeciso };
TCuatroSemanas SuperaCuatroSemanas(const TValorJson& AFicha);

bool EmitirAnexo(const TValorJson& AFicha);

// How the editor lays out a ficha: a member that is an object or an array is a
// section of its own (an element of an array, only an object); a member that
// is no section and not hidden is a field of its section's list (an element,
// only a text).
bool EsSeccion(const TValorJson& AValor);
bool EsCampo(std::string_view AClave, const TValorJson& AValor);

// Keys with a special role in the editor.
bool EsClaveOculta(std::string_view AClave);      // "emitir_anexo": the annex tick box shows it
bool EsClaveSoloLectura(std::string_view AClave); // "campos_disponibles"
bool EsSeccionAmpliable(std::string_view AClave); // "campos", "tipos_irpf", "datos_meses"
bool EsSeccionConBajas(std::string_view AClave);  // "campos", "tipos_irpf"
bool EsClaveDecimal(std::string_view AClave);     // "precio", "unidades", ...
// Dates, except inside a section stored under "liquidacion".
bool EsClaveFecha(std::string_view AClave, std::string_view AClaveSeccion);

} // namespace almacora
