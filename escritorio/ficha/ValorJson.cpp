/*
 * Implements a JSON value as a tagged union. Null and booleans need no storage, numbers and texts
 * share one string holding their text, lists hold a vector of values, and objects hold an ordered
 * vector of key and value pairs plus an optional hash index over it. The index is created only
 * through IndiceAlDia, which the non-const Buscar and Asignar call, and only for objects of at
 * least 16 members. It counts as current only while its member count matches the list's; handing
 * out the mutable member list, or removing a member, drops it. Const lookups use a current index
 * or walk the list.
 */
#include "escritorio/ficha/ValorJson.h"

#include "comun/Errores.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <new>

namespace almacora {

namespace {

bool EsDigito(char ACaracter) {
    return ACaracter >= '0' && ACaracter <= '9';
}

// Below this many members a walk through the list is as quick as the index
// and costs no memory; the many small objects of a large ficha stay bare.
constexpr std::size_t MiembrosParaIndice = 16;

} // namespace

// Open addressing with linear probing over the members' positions: each slot
// holds a position plus one, 0 when free, and a probe compares the member's
// key itself, so the index holds no copy of any key. A repeated key keeps its
// first position, as the walk through the list would find it.
class TIndiceClaves {
public:
    using TMiembros = std::vector<TValorJson::TMiembro>;
    // Returned by Posicion and PosicionDe for a key that is not there.
    static constexpr std::size_t Ninguna = std::numeric_limits<std::size_t>::max();
    // Positions are held in 32 bits; a larger object goes without an index.
    static constexpr std::size_t MiembrosMaximos = std::numeric_limits<std::uint32_t>::max() - 1;

    explicit TIndiceClaves(const TMiembros& AMiembros) { Rehacer(AMiembros, AMiembros.size()); }

    // Whether the index covers exactly the members the list holds now.
    bool AlDia(const TMiembros& AMiembros) const { return FIndexados == AMiembros.size(); }

    std::size_t Posicion(const TMiembros& AMiembros, std::string_view AClave) const {
        // The slot count is a power of two, so masking with size - 1 wraps the probe back to the
        // start. The loop ends at a free slot or at the member whose key matches.
        for (std::size_t i = Casilla(AClave);; i = (i + 1) & (FCasillas.size() - 1)) {
            if (FCasillas[i] == 0)
                return Ninguna;
            const std::size_t posicion = FCasillas[i] - 1;
            if (AMiembros[posicion].first == AClave)
                return posicion;
        }
    }

    // The last member of the list was just appended under a key not yet held.
    void Anadido(const TMiembros& AMiembros) {
        // Precondition: the appended key is not yet indexed, and the index was current before the
        // append. Growth keeps the table at most half full. With 64 slots, the 32nd member gives
        // 33 * 2 = 66 > 64, so the table is rebuilt for 64 expected members, at 256 slots.
        if ((AMiembros.size() + 1) * 2 > FCasillas.size())
            Rehacer(AMiembros, AMiembros.size() * 2);
        else
            Colocar(AMiembros, AMiembros.size() - 1);
        FIndexados = AMiembros.size();
    }

private:
    std::vector<std::uint32_t> FCasillas;
    // How many members the index covers. AlDia compares only this count, so any change other than
    // an append must drop the index.
    std::size_t FIndexados = 0;

    std::size_t Casilla(std::string_view AClave) const {
        return std::hash<std::string_view>{}(AClave) & (FCasillas.size() - 1);
    }

    // At most half the slots are in use, so every probe ends at a free one.
    void Rehacer(const TMiembros& AMiembros, std::size_t APrevistos) {
        // Starts at 64 slots and doubles until the expected members fill less than half, keeping
        // the count a power of two for the mask.
        std::size_t casillas = 64;
        while (casillas < (APrevistos + 1) * 2)
            casillas *= 2;
        FCasillas.assign(casillas, 0);
        for (std::size_t posicion = 0; posicion < AMiembros.size(); ++posicion)
            Colocar(AMiembros, posicion);
        FIndexados = AMiembros.size();
    }

    void Colocar(const TMiembros& AMiembros, std::size_t APosicion) {
        const std::string_view clave = AMiembros[APosicion].first;
        std::size_t i = Casilla(clave);
        for (; FCasillas[i] != 0; i = (i + 1) & (FCasillas.size() - 1))
            if (AMiembros[FCasillas[i] - 1].first == clave)
                return;
        FCasillas[i] = static_cast<std::uint32_t>(APosicion + 1);
    }
};

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool EsNumeroJson(std::string_view ATexto) {
    // Accepts '0', '-0.5' and '1e+3'. Rejects '1.', '.5' and '+1', and also '01', because the walk
    // stops after the 0 and text remains.
    std::size_t i = 0;
    auto digitos = [&] {
        const std::size_t inicio = i;
        while (i < ATexto.size() && EsDigito(ATexto[i]))
            ++i;
        return i > inicio;
    };
    if (i < ATexto.size() && ATexto[i] == '-')
        ++i;
    if (i < ATexto.size() && ATexto[i] == '0')
        ++i;
    else if (!(i < ATexto.size() && ATexto[i] >= '1' && ATexto[i] <= '9' && digitos()))
        return false;
    if (i < ATexto.size() && ATexto[i] == '.') {
        ++i;
        if (!digitos())
            return false;
    }
    if (i < ATexto.size() && (ATexto[i] == 'e' || ATexto[i] == 'E')) {
        ++i;
        if (i < ATexto.size() && (ATexto[i] == '+' || ATexto[i] == '-'))
            ++i;
        if (!digitos())
            return false;
    }
    return i == ATexto.size();
}

// Constructs only the union member that ATipo uses; null and boolean leave the union untouched.
TValorJson::TValorJson(TTipoJson ATipo) noexcept : FTipo(ATipo) {
    switch (FTipo) {
    case TTipoJson::tjNumero:
    case TTipoJson::tjTexto:
        new (&FTexto) std::string();
        break;
    case TTipoJson::tjObjeto:
        new (&FObjeto) TObjeto();
        break;
    case TTipoJson::tjLista:
        new (&FElementos) std::vector<TValorJson>();
        break;
    case TTipoJson::tjNulo:
    case TTipoJson::tjBooleano:
        break;
    }
}

TValorJson::TValorJson(const TValorJson& AOtro) : FTipo(AOtro.FTipo), FBooleano(AOtro.FBooleano) {
    switch (FTipo) {
    case TTipoJson::tjNumero:
    case TTipoJson::tjTexto:
        new (&FTexto) std::string(AOtro.FTexto);
        break;
    case TTipoJson::tjObjeto:
        // The member list is copied first with no index, then the source's index, if any, is
        // cloned. Its positions stay valid because the copy has the same members in the same
        // order.
        new (&FObjeto) TObjeto{AOtro.FObjeto.FMiembros, nullptr};
        if (AOtro.FObjeto.FIndice)
            FObjeto.FIndice = std::make_unique<TIndiceClaves>(*AOtro.FObjeto.FIndice);
        break;
    case TTipoJson::tjLista:
        new (&FElementos) std::vector<TValorJson>(AOtro.FElementos);
        break;
    case TTipoJson::tjNulo:
    case TTipoJson::tjBooleano:
        break;
    }
}

TValorJson::TValorJson(TValorJson&& AOtro) noexcept
    : FTipo(AOtro.FTipo), FBooleano(AOtro.FBooleano) {
    // The source keeps its kind, left empty, as a moved-from container would be.
    switch (FTipo) {
    case TTipoJson::tjNumero:
    case TTipoJson::tjTexto:
        new (&FTexto) std::string(std::move(AOtro.FTexto));
        break;
    case TTipoJson::tjObjeto:
        // Moving the object takes the index along with the members.
        new (&FObjeto) TObjeto(std::move(AOtro.FObjeto));
        break;
    case TTipoJson::tjLista:
        new (&FElementos) std::vector<TValorJson>(std::move(AOtro.FElementos));
        break;
    case TTipoJson::tjNulo:
    case TTipoJson::tjBooleano:
        break;
    }
}

TValorJson& TValorJson::operator=(const TValorJson& AOtro) {
    if (this != &AOtro) {
        // Copy first: AOtro may live inside this value.
        TValorJson copia(AOtro);
        *this = std::move(copia);
    }
    return *this;
}

TValorJson& TValorJson::operator=(TValorJson&& AOtro) noexcept {
    if (this != &AOtro) {
        // Take AOtro out first: it may live inside this value.
        TValorJson tomado(static_cast<TValorJson&&>(AOtro));
        Destruir();
        // Destruir leaves this value null, and the move constructor rebuilds it in place from
        // tomado.
        new (this) TValorJson(static_cast<TValorJson&&>(tomado));
    }
    return *this;
}

TValorJson::~TValorJson() {
    Destruir();
}

void TValorJson::Destruir() noexcept {
    switch (FTipo) {
    case TTipoJson::tjNumero:
    case TTipoJson::tjTexto:
        FTexto.~basic_string();
        break;
    case TTipoJson::tjObjeto:
        FObjeto.~TObjeto();
        break;
    case TTipoJson::tjLista:
        FElementos.~vector();
        break;
    case TTipoJson::tjNulo:
    case TTipoJson::tjBooleano:
        break;
    }
    // Marks the value null so no union member is treated as alive afterwards; a second Destruir,
    // or the destructor, then does nothing.
    FTipo = TTipoJson::tjNulo;
}

TValorJson TValorJson::Booleano(bool AValor) {
    TValorJson v;
    v.FTipo = TTipoJson::tjBooleano;
    v.FBooleano = AValor;
    return v;
}

TValorJson TValorJson::Entero(std::int64_t AValor) {
    TValorJson v(TTipoJson::tjNumero);
    // Stored as decimal text like any number: -5 becomes '-5'.
    v.FTexto = std::to_string(AValor);
    return v;
}

TValorJson TValorJson::Numero(std::string_view ATexto) {
    // Only text matching EsNumeroJson becomes a number, and it is stored exactly as written, so
    // '1.50' keeps its zero.
    if (!EsNumeroJson(ATexto))
        throw EConversion("El texto no es un número JSON.");
    TValorJson v(TTipoJson::tjNumero);
    v.FTexto = ATexto;
    return v;
}

TValorJson TValorJson::Texto(std::string ATexto) {
    TValorJson v(TTipoJson::tjTexto);
    v.FTexto = std::move(ATexto);
    return v;
}

TValorJson TValorJson::Lista() {
    return TValorJson(TTipoJson::tjLista);
}

TValorJson TValorJson::Objeto() {
    return TValorJson(TTipoJson::tjObjeto);
}

const std::string& TValorJson::ComoTexto() const {
    static const std::string Vacio;
    // Returns a static empty string for every kind without text, objects and lists included.
    return FTipo == TTipoJson::tjNumero || FTipo == TTipoJson::tjTexto ? FTexto : Vacio;
}

const std::vector<TValorJson::TMiembro>& TValorJson::Miembros() const {
    static const std::vector<TMiembro> Ninguno;
    return FTipo == TTipoJson::tjObjeto ? FObjeto.FMiembros : Ninguno;
}

std::vector<TValorJson::TMiembro>& TValorJson::Miembros() {
    if (FTipo == TTipoJson::tjObjeto) {
        // The caller may rename, reorder or remove members through the list.
        FObjeto.FIndice.reset();
        return FObjeto.FMiembros;
    }
    // A non-object hands out a thread-local scratch list, cleared on each call; writes through it
    // change nothing in this value.
    thread_local std::vector<TMiembro> descarte;
    descarte.clear();
    return descarte;
}

const std::vector<TValorJson>& TValorJson::Elementos() const {
    static const std::vector<TValorJson> Ninguno;
    return FTipo == TTipoJson::tjLista ? FElementos : Ninguno;
}

std::vector<TValorJson>& TValorJson::Elementos() {
    if (FTipo == TTipoJson::tjLista)
        return FElementos;
    thread_local std::vector<TValorJson> descarte;
    descarte.clear();
    return descarte;
}

std::size_t TValorJson::PosicionDe(std::string_view AClave) const {
    if (FTipo != TTipoJson::tjObjeto)
        return TIndiceClaves::Ninguna;
    const auto& miembros = FObjeto.FMiembros;
    // The index is used only while current. Otherwise the walk finds the first matching member,
    // the same one the index holds for a repeated key.
    if (FObjeto.FIndice && FObjeto.FIndice->AlDia(miembros))
        return FObjeto.FIndice->Posicion(miembros, AClave);
    for (std::size_t posicion = 0; posicion < miembros.size(); ++posicion)
        if (miembros[posicion].first == AClave)
            return posicion;
    return TIndiceClaves::Ninguna;
}

TIndiceClaves* TValorJson::IndiceAlDia() {
    if (FTipo != TTipoJson::tjObjeto)
        return nullptr;
    auto& [miembros, indice] = FObjeto;
    if (indice && indice->AlDia(miembros))
        return indice.get();
    indice.reset();
    // Small objects, and those too large for 32-bit positions, get no index and return nullptr.
    if (miembros.size() >= MiembrosParaIndice && miembros.size() <= TIndiceClaves::MiembrosMaximos)
        indice = std::make_unique<TIndiceClaves>(miembros);
    return indice.get();
}

const TValorJson* TValorJson::Buscar(std::string_view AClave) const {
    const std::size_t posicion = PosicionDe(AClave);
    return posicion == TIndiceClaves::Ninguna ? nullptr : &FObjeto.FMiembros[posicion].second;
}

TValorJson* TValorJson::Buscar(std::string_view AClave) {
    // Builds or refreshes the index first, so repeated lookups on a large object probe instead of
    // walking.
    IndiceAlDia();
    return const_cast<TValorJson*>(std::as_const(*this).Buscar(AClave));
}

TValorJson& TValorJson::Asignar(std::string_view AClave, TValorJson AValor) {
    if (FTipo != TTipoJson::tjObjeto)
        throw EOperacionNoValida("El valor no es un objeto JSON.");
    // The index is fetched before the lookup so that PosicionDe can use it and Anadido can extend
    // it after the append.
    TIndiceClaves* indice = IndiceAlDia();
    auto& miembros = FObjeto.FMiembros;
    // An existing key keeps its place, and only its value is replaced.
    if (const std::size_t posicion = PosicionDe(AClave); posicion != TIndiceClaves::Ninguna)
        return miembros[posicion].second = std::move(AValor);
    TValorJson& nuevo = miembros.emplace_back(std::string(AClave), std::move(AValor)).second;
    // Should this fail for want of memory, the index is merely left behind
    // the list, and so not used until it is built again.
    if (indice)
        indice->Anadido(miembros);
    return nuevo;
}

bool TValorJson::Quitar(std::string_view AClave) {
    // A non-object finds no position and returns false.
    const std::size_t posicion = PosicionDe(AClave);
    if (posicion == TIndiceClaves::Ninguna)
        return false;
    // The members after it move up one place: the index is built again when needed.
    FObjeto.FIndice.reset();
    FObjeto.FMiembros.erase(FObjeto.FMiembros.begin() + static_cast<std::ptrdiff_t>(posicion));
    return true;
}

TValorJson& TValorJson::Anadir(TValorJson AValor) {
    if (FTipo != TTipoJson::tjLista)
        throw EOperacionNoValida("El valor no es una lista JSON.");
    return FElementos.emplace_back(std::move(AValor));
}

std::size_t TValorJson::Cantidad() const {
    if (FTipo == TTipoJson::tjObjeto)
        return FObjeto.FMiembros.size();
    if (FTipo == TTipoJson::tjLista)
        return FElementos.size();
    return 0;
}

void TValorJson::Compactar() {
    if (FTipo == TTipoJson::tjObjeto)
        FObjeto.FMiembros.shrink_to_fit();
    else if (FTipo == TTipoJson::tjLista)
        FElementos.shrink_to_fit();
}

// Objects compare their member lists in order, so the same members in another order are unequal.
// Numbers compare as text, so '1.0' differs from '1'.
bool operator==(const TValorJson& AIzquierdo, const TValorJson& ADerecho) {
    if (AIzquierdo.FTipo != ADerecho.FTipo)
        return false;
    switch (AIzquierdo.FTipo) {
    case TTipoJson::tjNulo:
        return true;
    case TTipoJson::tjBooleano:
        return AIzquierdo.FBooleano == ADerecho.FBooleano;
    case TTipoJson::tjNumero:
    case TTipoJson::tjTexto:
        return AIzquierdo.FTexto == ADerecho.FTexto;
    case TTipoJson::tjLista:
        return AIzquierdo.FElementos == ADerecho.FElementos;
    case TTipoJson::tjObjeto:
        return AIzquierdo.FObjeto.FMiembros == ADerecho.FObjeto.FMiembros;
    }
    return false;
}

} // namespace almacora
