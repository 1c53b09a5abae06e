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
        : FBuscado(std::move(ABuscado)), FResultado(AResultado) {}

    void Seccion(const TValorJson& AValor) {
        if (AValor.EsObjeto()) {
            for (const auto& [Clave, Valor] : AValor.Miembros()) {
                if (Valor.EsObjeto() || Valor.EsLista()) {
                    FCamino.emplace_back(Clave);
                    if (ClaveCoincide(Clave))
                        Anotar(std::nullopt);
                    Seccion(Valor);
                    FCamino.pop_back();
                } else if (Clave != "emitir_anexo" &&
                           (ClaveCoincide(Clave) || Contiene(TextoValor(Valor)))) {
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
                if (Contiene(TituloElemento(Elemento, I)))
                    Anotar(std::nullopt);
                Seccion(Elemento);
                FCamino.pop_back();
            } else if (Elemento.EsTexto() && (Contiene("Elemento " + std::to_string(I + 1)) ||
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

    // A key and its label; a large ficha repeats few keys many times.
    bool ClaveCoincide(const std::string& AClave) {
        const auto Encontrada = FClaves.find(AClave);
        if (Encontrada != FClaves.end())
            return Encontrada->second;
        const bool Coincide = Contiene(AClave) || Contiene(EtiquetaCampo(AClave));
        FClaves.emplace(AClave, Coincide);
        return Coincide;
    }

    const std::string FBuscado;
    std::vector<TCoincidenciaFicha>& FResultado;
    TCaminoFicha FCamino;
    std::string FPlegado;
    std::unordered_map<std::string, bool> FClaves;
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
