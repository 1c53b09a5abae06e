#include "escritorio/ficha/ValorJson.h"

#include "comun/Errores.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace almacora {

namespace {

bool EsDigito(char C) {
    return C >= '0' && C <= '9';
}

} // namespace

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool EsNumeroJson(std::string_view T) {
    std::size_t i = 0;
    auto digitos = [&] {
        const std::size_t inicio = i;
        while (i < T.size() && EsDigito(T[i]))
            ++i;
        return i > inicio;
    };
    if (i < T.size() && T[i] == '-')
        ++i;
    if (i < T.size() && T[i] == '0')
        ++i;
    else if (!(i < T.size() && T[i] >= '1' && T[i] <= '9' && digitos()))
        return false;
    if (i < T.size() && T[i] == '.') {
        ++i;
        if (!digitos())
            return false;
    }
    if (i < T.size() && (T[i] == 'e' || T[i] == 'E')) {
        ++i;
        if (i < T.size() && (T[i] == '+' || T[i] == '-'))
            ++i;
        if (!digitos())
            return false;
    }
    return i == T.size();
}

TValorJson::TValorJson(TTipoJson ATipo) noexcept : FTipo(ATipo) {
    switch (FTipo) {
    case TTipoJson::tjNumero:
    case TTipoJson::tjTexto:
        new (&FTexto) std::string();
        break;
    case TTipoJson::tjObjeto:
        new (&FMiembros) std::vector<TMiembro>();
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
        new (&FMiembros) std::vector<TMiembro>(AOtro.FMiembros);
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
        new (&FMiembros) std::vector<TMiembro>(std::move(AOtro.FMiembros));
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
        FMiembros.~vector();
        break;
    case TTipoJson::tjLista:
        FElementos.~vector();
        break;
    case TTipoJson::tjNulo:
    case TTipoJson::tjBooleano:
        break;
    }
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
    v.FTexto = std::to_string(AValor);
    return v;
}

TValorJson TValorJson::Numero(std::string_view ATexto) {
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
    return FTipo == TTipoJson::tjNumero || FTipo == TTipoJson::tjTexto ? FTexto : Vacio;
}

const std::vector<TValorJson::TMiembro>& TValorJson::Miembros() const {
    static const std::vector<TMiembro> Ninguno;
    return FTipo == TTipoJson::tjObjeto ? FMiembros : Ninguno;
}

std::vector<TValorJson::TMiembro>& TValorJson::Miembros() {
    if (FTipo == TTipoJson::tjObjeto)
        return FMiembros;
    thread_local std::vector<TMiembro> Descarte;
    Descarte.clear();
    return Descarte;
}

const std::vector<TValorJson>& TValorJson::Elementos() const {
    static const std::vector<TValorJson> Ninguno;
    return FTipo == TTipoJson::tjLista ? FElementos : Ninguno;
}

std::vector<TValorJson>& TValorJson::Elementos() {
    if (FTipo == TTipoJson::tjLista)
        return FElementos;
    thread_local std::vector<TValorJson> Descarte;
    Descarte.clear();
    return Descarte;
}

const TValorJson* TValorJson::Buscar(std::string_view AClave) const {
    for (const auto& [clave, valor] : Miembros())
        if (clave == AClave)
            return &valor;
    return nullptr;
}

TValorJson* TValorJson::Buscar(std::string_view AClave) {
    return const_cast<TValorJson*>(std::as_const(*this).Buscar(AClave));
}

TValorJson& TValorJson::Asignar(std::string_view AClave, TValorJson AValor) {
    if (FTipo != TTipoJson::tjObjeto)
        throw EOperacionNoValida("El valor no es un objeto JSON.");
    if (TValorJson* existente = Buscar(AClave))
        return *existente = std::move(AValor);
    return FMiembros.emplace_back(std::string(AClave), std::move(AValor)).second;
}

bool TValorJson::Quitar(std::string_view AClave) {
    if (FTipo != TTipoJson::tjObjeto)
        return false;
    const auto it = std::find_if(FMiembros.begin(), FMiembros.end(),
                                 [&](const TMiembro& m) { return m.first == AClave; });
    if (it == FMiembros.end())
        return false;
    FMiembros.erase(it);
    return true;
}

TValorJson& TValorJson::Anadir(TValorJson AValor) {
    if (FTipo != TTipoJson::tjLista)
        throw EOperacionNoValida("El valor no es una lista JSON.");
    return FElementos.emplace_back(std::move(AValor));
}

std::size_t TValorJson::Cantidad() const {
    if (FTipo == TTipoJson::tjObjeto)
        return FMiembros.size();
    if (FTipo == TTipoJson::tjLista)
        return FElementos.size();
    return 0;
}

bool operator==(const TValorJson& A, const TValorJson& B) {
    if (A.FTipo != B.FTipo)
        return false;
    switch (A.FTipo) {
    case TTipoJson::tjNulo:
        return true;
    case TTipoJson::tjBooleano:
        return A.FBooleano == B.FBooleano;
    case TTipoJson::tjNumero:
    case TTipoJson::tjTexto:
        return A.FTexto == B.FTexto;
    case TTipoJson::tjLista:
        return A.FElementos == B.FElementos;
    case TTipoJson::tjObjeto:
        return A.FMiembros == B.FMiembros;
    }
    return false;
}

} // namespace almacora
