/*
 * Each overload overwrites the buffer's bytes with OPENSSL_cleanse, a write the optimiser keeps,
 * and only then empties the container.
 */
#include "comun/Secretos.h"

#include <openssl/crypto.h>

namespace almacora {

void BorrarSecreto(std::string& ATexto) {
    OPENSSL_cleanse(ATexto.data(), ATexto.size());
    ATexto.clear();
}

void BorrarSecreto(std::u16string& ATexto) {
    // The length is counted in char16_t units, so it is doubled into bytes: a 5-unit string wipes
    // 10 bytes.
    OPENSSL_cleanse(ATexto.data(), ATexto.size() * sizeof(char16_t));
    ATexto.clear();
}

void BorrarSecreto(std::vector<unsigned char>& ABytes) {
    OPENSSL_cleanse(ABytes.data(), ABytes.size());
    ABytes.clear();
}

} // namespace almacora
