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
            for (const auto& [clave, valor] : AValor.Miembros()) {
                if (EsSeccion(valor)) {
                    FCamino.emplace_back(clave);
                    if (ClaveCoincide(clave))
                        Anotar(std::nullopt);
                    Seccion(valor);
                    FCamino.pop_back();
                } else if (EsCampo(clave, valor) &&
                           (ClaveCoincide(clave) || ValorCoincide(valor))) {
                    Anotar(TPasoFicha(clave));
                }
            }
            return;
        }
        const auto& elementos = AValor.Elementos();
        for (std::size_t i = 0; i < elementos.size(); ++i) {
            const TValorJson& elemento = elementos[i];
            if (elemento.EsObjeto()) {
                FCamino.emplace_back(i);
                if (TituloCoincide(elemento, i))
                    Anotar(std::nullopt);
                Seccion(elemento);
                FCamino.pop_back();
            } else if (elemento.EsTexto() &&
                       ((FTituloPosible && Contiene("Elemento " + std::to_string(i + 1))) ||
                        Contiene(elemento.ComoTexto()))) {
                Anotar(TPasoFicha(i));
            }
        }
    }

private:
    void Anotar(std::optional<TPasoFicha> AFila) {
        TCoincidenciaFicha& nueva = FResultado.emplace_back();
        nueva.Seccion = FCamino;
        nueva.Fila = std::move(AFila);
    }

    bool Contiene(std::string_view ATexto) {
        PlegarBusqueda(ATexto, FPlegado);
        return FPlegado.find(FBuscado) != std::string::npos;
    }

    // TituloElemento's caption. One taken from a field of the element shows
    // that field's text, and the field counts as the match: a worker found by
    // the name is found once. Only a position's caption counts of its own.
    bool TituloCoincide(const TValorJson& AElemento, std::size_t APosicion) {
        const TValorJson* titulo = AElemento.Buscar("concepto");
        if (!titulo)
            titulo = AElemento.Buscar("nombre");
        if (titulo && !titulo->EsObjeto() && !titulo->EsLista() &&
            (titulo->EsBooleano() || !titulo->ComoTexto().empty()))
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
        const auto encontrada = FClaves.find(AClave);
        if (encontrada != FClaves.end())
            return encontrada->second;
        const bool coincide = Contiene(AClave) || Contiene(EtiquetaCampo(AClave));
        if (FClaves.size() < ClavesRecordadas)
            FClaves.emplace(AClave, coincide);
        return coincide;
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
    std::vector<TCoincidenciaFicha> resultado;
    const std::string buscado = PlegarBusqueda(Recortar(ABuscado));
    if (buscado.empty() || !EsSeccion(AFicha))
        return resultado;
    TBuscador(buscado, resultado).Seccion(AFicha);
    return resultado;
}

} // namespace almacora
