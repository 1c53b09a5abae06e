// The protected-password decoder, both formats. The first byte picks how the rest
// is used: as the stored text itself, or as cipher bytes put in base64 under either
// format (so that decryption, padding and the UTF-8 check are reached), or as a
// password to protect. A text that decodes must be exactly what protecting the
// password again gives; a protected password must decode to itself.
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "perfiles/Cifrado.h"
#include "pruebas/soporte/ExigirPropiedad.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <openssl/evp.h>
#include <string>
#include <string_view>

using namespace almacora;
using pruebas::Exigir;

namespace {

std::string Base64(std::string_view ABytes) {
    std::string texto(4 * ((ABytes.size() + 2) / 3) + 1, '\0');
    const int longitud = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.data()),
                                         reinterpret_cast<const unsigned char*>(ABytes.data()),
                                         static_cast<int>(ABytes.size()));
    texto.resize(static_cast<std::size_t>(longitud));
    return texto;
}

// What the stored text decodes to must come back from protecting it again.
void ComprobarTexto(const std::string& ATexto) {
    const std::string clave = DescifrarClave(ATexto);
    if (clave.empty())
        return;
    Exigir(EsUtf8Valido(clave), "una contraseña descifrada no es UTF-8");
    if (ATexto.starts_with(EtiquetaCifradoActual)) {
        Exigir(CifrarClave(clave) == ATexto, "el texto actual no es el que da el cifrado");
    } else {
        const TParClaveCifrado legada = ParClaveLegada();
        Exigir(CifrarAes(clave, legada.Clave, legada.Iv) == ATexto,
               "el texto legado no es el que da el cifrado");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ALongitud) {
    if (ALongitud == 0)
        return 0;
    const std::string resto(reinterpret_cast<const char*>(AData + 1), ALongitud - 1);
    switch (AData[0] % 4) {
    case 0:
        ComprobarTexto(resto);
        break;
    case 1:
        ComprobarTexto(std::string(EtiquetaCifradoActual) + Base64(resto));
        break;
    case 2:
        ComprobarTexto(Base64(resto));
        break;
    case 3:
        try {
            const std::string protegido = CifrarClave(resto);
            Exigir(protegido.starts_with(EtiquetaCifradoActual), "falta la etiqueta AMK2");
            Exigir(DescifrarClave(protegido) == resto, "una contraseña no vuelve igual");
            const TParClaveCifrado legada = ParClaveLegada();
            // A legacy text that happens to start with the current tag reads as the
            // current format; such texts were never written by the current code.
            const std::string legado = CifrarAes(resto, legada.Clave, legada.Iv);
            Exigir(legado.starts_with(EtiquetaCifradoActual) || DescifrarClave(legado) == resto,
                   "una contraseña legada no vuelve igual");
        } catch (const EConversion&) {
            Exigir(!EsUtf8Valido(resto), "se rechaza una contraseña UTF-8");
        }
        break;
    }
    return 0;
}
