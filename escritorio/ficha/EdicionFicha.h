// Places in a ficha and the changes the editor makes to it, kept so that each
// can be undone and done again. No user interface here.
#pragma once

#include "escritorio/ficha/ValorJson.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace almacora {

// One step down a ficha: a member key or an element position.
using TPasoFicha = std::variant<std::string, std::size_t>;
// The steps from the top level down to a value; empty for the ficha itself.
using TCaminoFicha = std::vector<TPasoFicha>;

// The value at ACamino, or none when the path no longer leads anywhere.
TValorJson* ValorEnCamino(TValorJson& AFicha, const TCaminoFicha& ACamino);
const TValorJson* ValorEnCamino(const TValorJson& AFicha, const TCaminoFicha& ACamino);

// One member of an object or one element of an array, as it was and as it
// becomes: absent, or a value. A member also has its place among the members
// (a replaced value keeps it, a new one goes last); an element keeps its
// position, so a change to an element replaces, inserts or removes it there.
// The values travel between the change and the ficha: whichever side the
// ficha does not hold is kept here, so nothing is copied.
struct TCambioFicha {
    TCaminoFicha Seccion; // the object or array that changes
    TPasoFicha Lugar;     // member key or element position
    std::optional<TValorJson> Antes, Despues;
    std::size_t PosicionAntes = 0, PosicionDespues = 0; // members only

    // A member replaced in place, added at the end or removed; the ficha is
    // left as it is until Cambiar.
    static TCambioFicha Miembro(const TValorJson& AFicha, TCaminoFicha ASeccion, std::string AClave,
                                std::optional<TValorJson> ADespues);
    // A member taken from its place and put back last, with ADespues.
    static TCambioFicha MiembroAlFinal(const TValorJson& AFicha, TCaminoFicha ASeccion,
                                       std::string AClave, TValorJson ADespues);
    // An element replaced, inserted (APosicion may be the size) or removed.
    static TCambioFicha Elemento(const TValorJson& AFicha, TCaminoFicha ASeccion,
                                 std::size_t APosicion, std::optional<TValorJson> ADespues);

    bool EsMiembro() const { return std::holds_alternative<std::string>(Lugar); }
    // Whether the member or element exists once the change is done (AHecho)
    // or undone.
    bool Presente(bool AHecho) const { return (AHecho ? Despues : Antes).has_value(); }
};

// Puts the ficha in the state after the change (AHacer) or before it. Raises
// EOperacionNoValida when the ficha no longer has the place the change was
// made at.
void Cambiar(TValorJson& AFicha, TCambioFicha& ACambio, bool AHacer);

} // namespace almacora
