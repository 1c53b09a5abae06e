#include "escritorio/ficha/EdicionFicha.h"

#include "comun/Errores.h"

#include <algorithm>

namespace almacora {

namespace {

template <typename TValor> TValor* Bajar(TValor& AFicha, const TCaminoFicha& ACamino) {
    TValor* Valor = &AFicha;
    for (const TPasoFicha& Paso : ACamino) {
        if (const auto* Clave = std::get_if<std::string>(&Paso)) {
            Valor = Valor->EsObjeto() ? Valor->Buscar(*Clave) : nullptr;
        } else {
            const std::size_t Posicion = std::get<std::size_t>(Paso);
            Valor = Valor->EsLista() && Posicion < Valor->Elementos().size()
                        ? &Valor->Elementos()[Posicion]
                        : nullptr;
        }
        if (!Valor)
            return nullptr;
    }
    return Valor;
}

std::optional<std::size_t> PosicionMiembro(const TValorJson& AObjeto, const std::string& AClave) {
    const auto& Miembros = AObjeto.Miembros();
    const auto Encontrado =
        std::find_if(Miembros.begin(), Miembros.end(),
                     [&](const auto& AMiembro) { return AMiembro.first == AClave; });
    if (Encontrado == Miembros.end())
        return std::nullopt;
    return static_cast<std::size_t>(Encontrado - Miembros.begin());
}

[[noreturn]] void LugarPerdido() {
    throw EOperacionNoValida("La ficha ya no tiene el lugar de ese cambio.");
}

const TValorJson& Contenedor(const TValorJson& AFicha, const TCaminoFicha& ACamino) {
    const TValorJson* Valor = ValorEnCamino(AFicha, ACamino);
    if (!Valor)
        LugarPerdido();
    return *Valor;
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
    const TValorJson& Objeto = Contenedor(AFicha, ASeccion);
    TCambioFicha Cambio;
    const auto Posicion = PosicionMiembro(Objeto, AClave);
    if (Posicion)
        Cambio.Antes = TValorJson(); // the value itself comes out of the ficha on Cambiar
    Cambio.PosicionAntes = Posicion.value_or(0);
    Cambio.PosicionDespues = Posicion.value_or(Objeto.Miembros().size());
    Cambio.Despues = std::move(ADespues);
    Cambio.Seccion = std::move(ASeccion);
    Cambio.Lugar = std::move(AClave);
    return Cambio;
}

TCambioFicha TCambioFicha::MiembroAlFinal(const TValorJson& AFicha, TCaminoFicha ASeccion,
                                          std::string AClave, TValorJson ADespues) {
    TCambioFicha Cambio =
        Miembro(AFicha, std::move(ASeccion), std::move(AClave), std::move(ADespues));
    const std::size_t Cantidad = Contenedor(AFicha, Cambio.Seccion).Miembros().size();
    Cambio.PosicionDespues = Cambio.Antes ? Cantidad - 1 : Cantidad;
    return Cambio;
}

TCambioFicha TCambioFicha::Elemento(const TValorJson& AFicha, TCaminoFicha ASeccion,
                                    std::size_t APosicion, std::optional<TValorJson> ADespues) {
    const TValorJson& Lista = Contenedor(AFicha, ASeccion);
    if (!Lista.EsLista() || APosicion > Lista.Elementos().size() ||
        (APosicion == Lista.Elementos().size() && !ADespues))
        LugarPerdido();
    TCambioFicha Cambio;
    if (APosicion < Lista.Elementos().size())
        Cambio.Antes = TValorJson(); // replaced or removed: it comes out of the ficha on Cambiar
    Cambio.Despues = std::move(ADespues);
    Cambio.Seccion = std::move(ASeccion);
    Cambio.Lugar = APosicion;
    return Cambio;
}

void Cambiar(TValorJson& AFicha, TCambioFicha& ACambio, bool AHacer) {
    TValorJson* Seccion = ValorEnCamino(AFicha, ACambio.Seccion);
    if (!Seccion)
        LugarPerdido();
    std::optional<TValorJson>& Sale = AHacer ? ACambio.Antes : ACambio.Despues;
    std::optional<TValorJson>& Entra = AHacer ? ACambio.Despues : ACambio.Antes;
    if (ACambio.EsMiembro()) {
        if (!Seccion->EsObjeto())
            LugarPerdido();
        const std::string& Clave = std::get<std::string>(ACambio.Lugar);
        const auto Posicion = PosicionMiembro(*Seccion, Clave);
        if (Posicion.has_value() != Sale.has_value())
            LugarPerdido();
        auto& Miembros = Seccion->Miembros(); // drops the key index; the next lookup rebuilds it
        if (Posicion) {
            Sale = std::move(Miembros[*Posicion].second);
            Miembros.erase(Miembros.begin() + static_cast<std::ptrdiff_t>(*Posicion));
        }
        if (Entra) {
            const std::size_t Destino =
                std::min(AHacer ? ACambio.PosicionDespues : ACambio.PosicionAntes, Miembros.size());
            Miembros.emplace(Miembros.begin() + static_cast<std::ptrdiff_t>(Destino), Clave,
                             std::move(*Entra));
        }
        Seccion->Buscar(Clave); // rebuilds the index at once, while nobody waits for it
        return;
    }
    if (!Seccion->EsLista())
        LugarPerdido();
    auto& Elementos = Seccion->Elementos();
    const std::size_t Posicion = std::get<std::size_t>(ACambio.Lugar);
    if (Posicion > Elementos.size() || (Sale && Posicion == Elementos.size()))
        LugarPerdido();
    const auto Donde = Elementos.begin() + static_cast<std::ptrdiff_t>(Posicion);
    if (Sale && Entra) {
        Sale = std::move(*Donde);
        *Donde = std::move(*Entra);
    } else if (Sale) {
        Sale = std::move(*Donde);
        Elementos.erase(Donde);
    } else if (Entra) {
        Elementos.insert(Donde, std::move(*Entra));
    }
}

} // namespace almacora
