#include "escritorio/ficha/BusquedaFicha.h"

#include "comun/Texto.h"
#include "escritorio/ficha/ReglasFicha.h"

#include <string>
#include <unordered_map>

namespace almacora {

namespace {

class TBuscador {
public:
    TBuscador(std::string ABuscado, std::vector<TCoincidenciaFicha>& AResultado)
        : FBuscado(std::move(ABuscado)), FResultado(AResultado),
          // "Elemento n" captions can only hold a text made of their letters.
          FTituloPosible(FBuscado.find_first_not_of("elmnto 0123456789") == std::string::npos) {}

    void Seccion(const TValorJson& AValor) {
        if (AValor.EsObjeto()) {
            for (const auto& [Clave, Valor] : AValor.Miembros()) {
                if (Valor.EsObjeto() || Valor.EsLista()) {
                    FCamino.emplace_back(Clave);
                    if (ClaveCoincide(Clave))
                        Anotar(std::nullopt);
                    Seccion(Valor);
                    FCamino.pop_back();
                } else if (!EsClaveOculta(Clave) &&
                           (ClaveCoincide(Clave) || ValorCoincide(Valor))) {
                    Anotar(TPasoFicha(Clave));
                }
            }
            return;
        }
        const auto& Elementos = AValor.Elementos();
        for (std::size_t I = 0; I < Elementos.size(); ++I) {
            const TValorJson& Elemento = Elementos[I];
            if (Elemento.EsObjeto()) {
                FCamino.emplace_back(I);
                if (TituloCoincide(Elemento, I))
                    Anotar(std::nullopt);
                Seccion(Elemento);
                FCamino.pop_back();
            } else if (Elemento.EsTexto() &&
                       ((FTituloPosible && Contiene("Elemento " + std::to_string(I + 1))) ||
                        Contiene(Elemento.ComoTexto()))) {
                Anotar(TPasoFicha(I));
            }
        }
    }

private:
    void Anotar(std::optional<TPasoFicha> AFila) {
        TCoincidenciaFicha& Nueva = FResultado.emplace_back();
        Nueva.Seccion = FCamino;
        Nueva.Fila = std::move(AFila);
    }

    bool Contiene(std::string_view ATexto) {
        PlegarBusqueda(ATexto, FPlegado);
        return FPlegado.find(FBuscado) != std::string::npos;
    }

    // TituloElemento's caption. One taken from a field of the element shows
    // that field's text, and the field counts as the match: a worker found by
    // the name is found once. Only a position's caption counts of its own.
    bool TituloCoincide(const TValorJson& AElemento, std::size_t APosicion) {
        const TValorJson* Titulo = AElemento.Buscar("concepto");
        if (!Titulo)
            Titulo = AElemento.Buscar("nombre");
        if (Titulo && !Titulo->EsObjeto() && !Titulo->EsLista() &&
            (Titulo->EsBooleano() || !Titulo->ComoTexto().empty()))
            return false;
        return FTituloPosible && Contiene("Elemento " + std::to_string(APosicion + 1));
    }

    // The shown text of a scalar, without copying a string's.
    bool ValorCoincide(const TValorJson& AValor) {
        if (AValor.EsBooleano())
            return Contiene(AValor.ComoBooleano() ? "Sí" : "No");
        return Contiene(AValor.ComoTexto());
    }

    // A key and its label. A large ficha repeats a few keys many times, so the
    // answers are kept, up to a bound: a section of 100,000 distinct keys
    // would only fill the memory.
    bool ClaveCoincide(const std::string& AClave) {
        const auto Encontrada = FClaves.find(AClave);
        if (Encontrada != FClaves.end())
            return Encontrada->second;
        const bool Coincide = Contiene(AClave) || Contiene(EtiquetaCampo(AClave));
        if (FClaves.size() < ClavesRecordadas)
            FClaves.emplace(AClave, Coincide);
        return Coincide;
    }

    static constexpr std::size_t ClavesRecordadas = 1024;

    const std::string FBuscado;
    std::vector<TCoincidenciaFicha>& FResultado;
    TCaminoFicha FCamino;
    std::string FPlegado;
    std::unordered_map<std::string, bool> FClaves;
    const bool FTituloPosible;
};

} // namespace

std::vector<TCoincidenciaFicha> BuscarEnFicha(const TValorJson& AFicha, std::string_view ABuscado) {
    std::vector<TCoincidenciaFicha> Resultado;
    const std::string Buscado = PlegarBusqueda(Recortar(ABuscado));
    if (Buscado.empty() || !(AFicha.EsObjeto() || AFicha.EsLista()))
        return Resultado;
    TBuscador(Buscado, Resultado).Seccion(AFicha);
    return Resultado;
}

} // namespace almacora
