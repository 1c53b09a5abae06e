// An open JSON document that keeps what a ficha needs to survive a round trip
// unchanged: members in the order held and every number's text as read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace almacora {

// Whether ATexto is one JSON number token: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool EsNumeroJson(std::string_view ATexto);

enum class TTipoJson { tjNulo, tjBooleano, tjNumero, tjTexto, tjLista, tjObjeto };

class TIndiceClaves;

class TValorJson {
public:
    using TMiembro = std::pair<std::string, TValorJson>;

    TValorJson() noexcept {} // null
    TValorJson(const TValorJson& AOtro);
    TValorJson(TValorJson&& AOtro) noexcept;
    TValorJson& operator=(const TValorJson& AOtro);
    TValorJson& operator=(TValorJson&& AOtro) noexcept;
    ~TValorJson();
    static TValorJson Nulo() { return {}; }
    static TValorJson Booleano(bool AValor);
    static TValorJson Entero(std::int64_t AValor);
    // ATexto must follow the JSON number grammar (EConversion otherwise); it is kept as given.
    static TValorJson Numero(std::string_view ATexto);
    static TValorJson Texto(std::string ATexto); // UTF-8
    static TValorJson Lista();
    static TValorJson Objeto();

    TTipoJson Tipo() const { return FTipo; }
    bool EsNulo() const { return FTipo == TTipoJson::tjNulo; }
    bool EsBooleano() const { return FTipo == TTipoJson::tjBooleano; }
    bool EsNumero() const { return FTipo == TTipoJson::tjNumero; }
    bool EsTexto() const { return FTipo == TTipoJson::tjTexto; }
    bool EsLista() const { return FTipo == TTipoJson::tjLista; }
    bool EsObjeto() const { return FTipo == TTipoJson::tjObjeto; }

    // Scalars. ComoBooleano is only meaningful for booleans; ComoTexto gives a
    // string's content or a number's text as held, and empty for anything else.
    bool ComoBooleano() const { return FBooleano; }
    const std::string& ComoTexto() const;

    // Objects: members in insertion order. Lookups compare keys exactly and, in
    // a large object, go through an index of the keys. Taking the list to change
    // drops that index (a later change through the list is seen by lookups only
    // if the list is taken again); it is built again by the next Asignar or
    // non-const Buscar, while a const Buscar meanwhile walks the list.
    // Anything else has none; what is put in the list it gives back is dropped.
    const std::vector<TMiembro>& Miembros() const;
    std::vector<TMiembro>& Miembros();
    const TValorJson* Buscar(std::string_view AClave) const;
    TValorJson* Buscar(std::string_view AClave);
    bool Contiene(std::string_view AClave) const { return Buscar(AClave) != nullptr; }
    // Replaces the member's value in its place, or appends a new member at the end.
    TValorJson& Asignar(std::string_view AClave, TValorJson AValor);
    // Removes the member if present; tells whether it was there.
    bool Quitar(std::string_view AClave);

    // Arrays: elements in order. Anything else has none, as with Miembros().
    const std::vector<TValorJson>& Elementos() const;
    std::vector<TValorJson>& Elementos();
    TValorJson& Anadir(TValorJson AValor);

    // Objects and arrays: number of members or elements; 0 for scalars.
    std::size_t Cantidad() const;
    // Objects and arrays: gives back the spare capacity of a container that
    // takes no more members or elements; an object keeps its index.
    void Compactar();

    friend bool operator==(const TValorJson& AIzquierdo, const TValorJson& ADerecho);

private:
    TTipoJson FTipo = TTipoJson::tjNulo;
    bool FBooleano = false;
    // An object's members, and the index of their keys once there are enough of
    // them for a walk through the list to cost more than the index does.
    struct TObjeto {
        std::vector<TMiembro> FMiembros;
        std::unique_ptr<TIndiceClaves> FIndice;
    };

    // A large ficha is mostly short scalars, so only the part the kind uses is
    // alive: FTexto for numbers and strings, FObjeto for objects, FElementos
    // for arrays, none for null and booleans.
    union {
        std::string FTexto;
        TObjeto FObjeto;
        std::vector<TValorJson> FElementos;
    };

    explicit TValorJson(TTipoJson ATipo) noexcept;
    void Destruir() noexcept;
    // The index, built if the object is large enough and has none; null otherwise.
    TIndiceClaves* IndiceAlDia();
    std::size_t PosicionDe(std::string_view AClave) const;
};

} // namespace almacora
