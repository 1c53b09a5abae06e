#include "escritorio/ficha/ValorJson.h"

#include "comun/Errores.h"

#include <algorithm>
#include <cctype>

namespace almacora {

namespace {

bool EsDigito(char C) {
    return C >= '0' && C <= '9';
}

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

} // namespace

TValorJson TValorJson::Booleano(bool AValor) {
    TValorJson v;
    v.FTipo = TTipoJson::tjBooleano;
    v.FBooleano = AValor;
    return v;
}

TValorJson TValorJson::Entero(std::int64_t AValor) {
    TValorJson v;
    v.FTipo = TTipoJson::tjNumero;
    v.FTexto = std::to_string(AValor);
    return v;
}

TValorJson TValorJson::Numero(std::string_view ATexto) {
    if (!EsNumeroJson(ATexto))
        throw EConversion("El texto no es un número JSON.");
    TValorJson v;
    v.FTipo = TTipoJson::tjNumero;
    v.FTexto = ATexto;
    return v;
}

TValorJson TValorJson::Texto(std::string ATexto) {
    TValorJson v;
    v.FTipo = TTipoJson::tjTexto;
    v.FTexto = std::move(ATexto);
    return v;
}

TValorJson TValorJson::Lista() {
    TValorJson v;
    v.FTipo = TTipoJson::tjLista;
    return v;
}

TValorJson TValorJson::Objeto() {
    TValorJson v;
    v.FTipo = TTipoJson::tjObjeto;
    return v;
}

const TValorJson* TValorJson::Buscar(std::string_view AClave) const {
    for (const auto& [clave, valor] : FMiembros)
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
