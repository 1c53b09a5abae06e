/*
 * Finds values in a ficha by a path of key and position steps, and records and applies reversible
 * changes to one member or element. The TCambioFicha factories check the place against the current
 * ficha and note the positions a member leaves and takes. Cambiar then moves values between the
 * ficha and the change, in either direction. It first checks that the place still exists and that
 * the value's presence matches the side leaving, and raises EOperacionNoValida otherwise.
 */
#include "escritorio/ficha/EdicionFicha.h"

#include "comun/Errores.h"

#include <algorithm>

namespace almacora {

namespace {

// Serves both ValorEnCamino overloads, so TValor may be const or not. An empty path returns the
// ficha itself. A key step on a non-object, or a position step on a non-list or past its end, ends
// the walk with nullptr.
template <typename TValor> TValor* Bajar(TValor& AFicha, const TCaminoFicha& ACamino) {
    TValor* valor = &AFicha;
    for (const TPasoFicha& paso : ACamino) {
        if (const auto* clave = std::get_if<std::string>(&paso)) {
            valor = valor->EsObjeto() ? valor->Buscar(*clave) : nullptr;
        } else {
            const std::size_t posicion = std::get<std::size_t>(paso);
            valor = valor->EsLista() && posicion < valor->Elementos().size()
                        ? &valor->Elementos()[posicion]
                        : nullptr;
        }
        if (!valor)
            return nullptr;
    }
    return valor;
}

// Linear search that returns the first member with the key, the same one Buscar finds.
std::optional<std::size_t> PosicionMiembro(const TValorJson& AObjeto, const std::string& AClave) {
    const auto& miembros = AObjeto.Miembros();
    const auto encontrado =
        std::find_if(miembros.begin(), miembros.end(),
                     [&](const auto& AMiembro) { return AMiembro.first == AClave; });
    if (encontrado == miembros.end())
        return std::nullopt;
    return static_cast<std::size_t>(encontrado - miembros.begin());
}

[[noreturn]] void LugarPerdido() {
    throw EOperacionNoValida("La ficha ya no tiene el lugar de ese cambio.");
}

const TValorJson& Contenedor(const TValorJson& AFicha, const TCaminoFicha& ACamino) {
    const TValorJson* valor = ValorEnCamino(AFicha, ACamino);
    if (!valor)
        LugarPerdido();
    return *valor;
}

} // namespace

TValorJson* ValorEnCamino(TValorJson& AFicha, const TCaminoFicha& ACamino) {
    return Bajar(AFicha, ACamino);
}

const TValorJson* ValorEnCamino(const TValorJson& AFicha, const TCaminoFicha& ACamino) {
    return Bajar(AFicha, ACamino);
}

TCambioFicha TCambioFicha::Miembro(const TValorJson& AFicha, TCaminoFicha ASeccion,
                                   std::string AClave, std::optional<TValorJson> ADespues) {
    const TValorJson& objeto = Contenedor(AFicha, ASeccion);
    TCambioFicha cambio;
    const auto posicion = PosicionMiembro(objeto, AClave);
    if (posicion)
        cambio.Antes = TValorJson(); // the value itself comes out of the ficha on Cambiar
    // For a present member both positions are its own, so it is replaced in place. For a new key
    // added to members a, b, c, PosicionDespues is 3 and the member goes last. PosicionAntes is
    // never read when Antes is absent.
    cambio.PosicionAntes = posicion.value_or(0);
    cambio.PosicionDespues = posicion.value_or(objeto.Miembros().size());
    cambio.Despues = std::move(ADespues);
    cambio.Seccion = std::move(ASeccion);
    cambio.Lugar = std::move(AClave);
    return cambio;
}

TCambioFicha TCambioFicha::MiembroAlFinal(const TValorJson& AFicha, TCaminoFicha ASeccion,
                                          std::string AClave, TValorJson ADespues) {
    TCambioFicha cambio =
        Miembro(AFicha, std::move(ASeccion), std::move(AClave), std::move(ADespues));
    const std::size_t cantidad = Contenedor(AFicha, cambio.Seccion).Miembros().size();
    // Miembro left PosicionDespues at the member's own place; here it goes last. With members a,
    // b, c and key a, Cambiar first erases a, leaving 2 members, so the destination is 3 - 1 = 2,
    // the end. Undo puts a back at PosicionAntes 0.
    cambio.PosicionDespues = cambio.Antes ? cantidad - 1 : cantidad;
    return cambio;
}

TCambioFicha TCambioFicha::Elemento(const TValorJson& AFicha, TCaminoFicha ASeccion,
                                    std::size_t APosicion, std::optional<TValorJson> ADespues) {
    const TValorJson& lista = Contenedor(AFicha, ASeccion);
    // Only an insertion may sit one past the last element; removing or replacing there would have
    // no element to act on.
    if (!lista.EsLista() || APosicion > lista.Elementos().size() ||
        (APosicion == lista.Elementos().size() && !ADespues))
        LugarPerdido();
    TCambioFicha cambio;
    if (APosicion < lista.Elementos().size())
        cambio.Antes = TValorJson(); // replaced or removed: it comes out of the ficha on Cambiar
    cambio.Despues = std::move(ADespues);
    cambio.Seccion = std::move(ASeccion);
    cambio.Lugar = APosicion;
    return cambio;
}

void Cambiar(TValorJson& AFicha, TCambioFicha& ACambio, bool AHacer) {
    TValorJson* seccion = ValorEnCamino(AFicha, ACambio.Seccion);
    if (!seccion)
        LugarPerdido();
    // Neither optional ever changes whether it holds a value. The side moving out receives the
    // ficha's value, and the side moving in is left holding a moved-from value, so their presence
    // still describes the change for the next call.
    std::optional<TValorJson>& sale = AHacer ? ACambio.Antes : ACambio.Despues;
    std::optional<TValorJson>& entra = AHacer ? ACambio.Despues : ACambio.Antes;
    if (ACambio.EsMiembro()) {
        if (!seccion->EsObjeto())
            LugarPerdido();
        const std::string& clave = std::get<std::string>(ACambio.Lugar);
        const auto posicion = PosicionMiembro(*seccion, clave);
        // The member must be present exactly when a value is expected to leave; otherwise the
        // ficha no longer matches this change.
        if (posicion.has_value() != sale.has_value())
            LugarPerdido();
        auto& miembros = seccion->Miembros(); // drops the key index; the next lookup rebuilds it
        if (posicion) {
            sale = std::move(miembros[*posicion].second);
            miembros.erase(miembros.begin() + static_cast<std::ptrdiff_t>(*posicion));
        }
        if (entra) {
            const std::size_t destino =
                std::min(AHacer ? ACambio.PosicionDespues : ACambio.PosicionAntes, miembros.size());
            miembros.emplace(miembros.begin() + static_cast<std::ptrdiff_t>(destino), clave,
                             std::move(*entra));
        }
        seccion->Buscar(clave); // rebuilds the index at once, while nobody waits for it
        return;
    }
    if (!seccion->EsLista())
        LugarPerdido();
    auto& elementos = seccion->Elementos();
    const std::size_t posicion = std::get<std::size_t>(ACambio.Lugar);
    if (posicion > elementos.size() || (sale && posicion == elementos.size()))
        LugarPerdido();
    const auto donde = elementos.begin() + static_cast<std::ptrdiff_t>(posicion);
    if (sale && entra) {
        sale = std::move(*donde);
        *donde = std::move(*entra);
    } else if (sale) {
        sale = std::move(*donde);
        elementos.erase(donde);
    } else if (entra) {
        elementos.insert(donde, std::move(*entra));
    }
}

} // namespace almacora
