// The ficha reader and writer. Any bytes either read as a JSON value or raise
// EConversion; a value read must write as plain ASCII, read back equal, and write
// again to the very same bytes (the writer's files survive a read and a write).
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "pruebas/soporte/ExigirPropiedad.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace almacora;
using pruebas::Exigir;

namespace {

// What every value read holds: numbers in the JSON grammar, texts and keys in UTF-8.
void ComprobarValor(const TValorJson& AValor) {
    switch (AValor.Tipo()) {
    case TTipoJson::tjNumero:
        Exigir(EsNumeroJson(AValor.ComoTexto()), "un número leído no es un número JSON");
        break;
    case TTipoJson::tjTexto:
        Exigir(EsUtf8Valido(AValor.ComoTexto()), "un texto leído no es UTF-8");
        break;
    case TTipoJson::tjLista:
        for (const auto& elemento : AValor.Elementos())
            ComprobarValor(elemento);
        break;
    case TTipoJson::tjObjeto:
        for (const auto& [clave, valor] : AValor.Miembros()) {
            Exigir(EsUtf8Valido(clave), "una clave leída no es UTF-8");
            ComprobarValor(valor);
        }
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ALongitud) {
    const std::string_view bytes(reinterpret_cast<const char*>(AData), ALongitud);
    TValorJson valor;
    try {
        valor = AnalizarJson(bytes);
    } catch (const EConversion&) {
        try {
            (void)AnalizarFicha(bytes);
        } catch (const EConversion& e) {
            Exigir(std::string_view(e.what()) == "La ficha debe contener un objeto válido.",
                   "otro mensaje para una ficha no válida");
            return 0;
        }
        Exigir(false, "una ficha se lee sin ser JSON");
    }
    ComprobarValor(valor);

    const std::string texto = JsonCompacto(valor);
    for (const char c : texto)
        Exigir(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80,
               "el JSON escrito no es ASCII imprimible");
    const TValorJson releido = AnalizarJson(texto);
    Exigir(releido == valor, "escribir y releer cambia el valor");
    Exigir(JsonCompacto(releido) == texto, "reescribir lo leído cambia los bytes");

    if (valor.EsObjeto()) {
        const std::string archivo = BytesFicha(valor);
        const TValorJson ficha = AnalizarFicha(archivo);
        Exigir(ficha == valor, "la ficha escrita no se lee igual");
        Exigir(BytesFicha(ficha) == archivo, "la ficha reescrita no da los mismos bytes");
    } else {
        try {
            (void)AnalizarFicha(bytes);
            Exigir(false, "se lee como ficha lo que no es un objeto");
        } catch (const EConversion&) {
        }
    }
    return 0;
}
