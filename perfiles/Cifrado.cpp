/*
 * Protects profile passwords: CifrarClave prefixes "AMK2" to the base64 of AES-256-CBC over
 * PKCS#7-padded UTF-8 under the current key pair, and DescifrarClave uses that prefix to choose
 * the current or the legacy pair. Key and IV texts come from environment variables and are checked
 * by LeerPar before any cipher work. DescifrarAes decodes, decrypts and strips padding, then
 * encrypts the result again and compares, so that only the one canonical text is accepted; any
 * failure there becomes empty text. Plaintext buffers are wiped with BorrarSecreto once used.
 */
#include "perfiles/Cifrado.h"

#include "comun/Errores.h"
#include "comun/ManejadoresC.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"

#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace almacora {

namespace {

using TBytes = std::vector<unsigned char>;

// AES-256 key size in bytes; 16 is both the AES block size and the IV length the cipher takes.
constexpr std::size_t LongitudClave = 32;
constexpr std::size_t LongitudBloque = 16;

// Default texts of the suite; profile files written anywhere in it use them.
constexpr const char* ClaveActualPredeterminada = "a7e19c4b2f08d6e5b3c1a9f7e2d4b80c";
constexpr const char* IvActualPredeterminado = "e81b5a3f7c06d49e";
// The legacy IV text is longer than one block; only its first 16 characters ever reach the cipher,
// through IvUsable and the substr calls.
constexpr const char* ClaveLegadaPredeterminada = "Zed8642097531#8642097531#8642097";
constexpr const char* IvLegadoPredeterminado = "80246813579024681357902468135790";

// Rejecting bytes from 0x80 up keeps one byte per character, so a 32-character key text is exactly
// the 32 raw key bytes.
bool EsAscii(std::string_view ATexto) {
    for (unsigned char c : ATexto)
        if (c >= 0x80)
            return false;
    return true;
}

bool ClaveUsable(std::string_view AClave) {
    return AClave.size() == LongitudClave && EsAscii(AClave);
}

// Only the first 16 characters are checked and used; any characters after them are ignored,
// whatever they are.
bool IvUsable(std::string_view AIv) {
    return AIv.size() >= LongitudBloque && EsAscii(AIv.substr(0, LongitudBloque));
}

// An unset or empty variable gives the default, so setting a variable to empty text cannot blank
// the key or IV.
std::string Ajuste(const char* AVariable, const char* APredeterminado) {
    const char* valor = std::getenv(AVariable);
    return valor && *valor ? valor : APredeterminado;
}

// Throws EArgumento naming the variable whose text is unusable, whether that text came from the
// environment or the default.
TParClaveCifrado LeerPar(const char* AVariableClave, const char* AClavePredeterminada,
                         const char* AVariableIv, const char* AIvPredeterminado) {
    TParClaveCifrado par{Ajuste(AVariableClave, AClavePredeterminada),
                         Ajuste(AVariableIv, AIvPredeterminado)};
    if (!ClaveUsable(par.Clave))
        throw EArgumento(fmt::format("{} debe tener 32 caracteres ASCII.", AVariableClave));
    if (!IvUsable(par.Iv))
        throw EArgumento(fmt::format("{} debe tener al menos 16 caracteres ASCII.", AVariableIv));
    return par;
}

std::string CodificarBase64(const TBytes& ABytes) {
    // Four characters per started group of three bytes plus one for the terminating NUL that
    // EVP_EncodeBlock writes; 32 bytes give 4*11+1 = 45, and the returned length 44 excludes the
    // NUL. No line breaks are inserted.
    std::string texto(4 * ((ABytes.size() + 2) / 3) + 1, '\0');
    const int longitud = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.data()),
                                         ABytes.data(), static_cast<int>(ABytes.size()));
    texto.resize(static_cast<std::size_t>(longitud));
    return texto;
}

// Standard alphabet only; '=', whitespace and URL-safe characters give -1.
int ValorBase64(char ACaracter) {
    if (ACaracter >= 'A' && ACaracter <= 'Z')
        return ACaracter - 'A';
    if (ACaracter >= 'a' && ACaracter <= 'z')
        return ACaracter - 'a' + 26;
    if (ACaracter >= '0' && ACaracter <= '9')
        return ACaracter - '0' + 52;
    if (ACaracter == '+')
        return 62;
    if (ACaracter == '/')
        return 63;
    return -1;
}

// Four characters at a time; "=" ends the data. Characters after the last
// complete group are ignored: the round-trip check refuses such texts anyway.
bool DecodificarBase64(std::string_view ATexto, TBytes& ABytes) {
    ABytes.clear();
    for (std::size_t i = 0; i + 4 <= ATexto.size(); i += 4) {
        int valores[4];
        int significativos = 4;
        for (int j = 0; j < 4; ++j) {
            const char c = ATexto[i + j];
            // '=' is only allowed in the last two positions of a group; at positions 0 or 1 it
            // reaches ValorBase64 and fails.
            if (c == '=' && j >= 2) {
                significativos = std::min(significativos, j);
                valores[j] = 0;
                continue;
            }
            if (significativos < 4)
                return false; // data after "="
            valores[j] = ValorBase64(c);
            if (valores[j] < 0)
                return false;
        }
        // Example "TWE=": values 19, 22, 4 and 0 with significativos 3 give the bytes 'M' and 'a'.
        const unsigned grupo = (valores[0] << 18) | (valores[1] << 12) | (valores[2] << 6) |
                               static_cast<unsigned>(valores[3]);
        ABytes.push_back(static_cast<unsigned char>(grupo >> 16));
        if (significativos > 2)
            ABytes.push_back(static_cast<unsigned char>(grupo >> 8));
        if (significativos > 3)
            ABytes.push_back(static_cast<unsigned char>(grupo));
        // A padded group ends the data; any later groups are never read.
        if (significativos < 4)
            break;
    }
    // Text shorter than four characters yields no bytes and is refused.
    return !ABytes.empty();
}

} // namespace

// Input and output both hold whole blocks; with padding disabled the output is always exactly as
// long as the input.
bool AplicarAes256Cbc(bool ACifrar, const TBytes& AEntrada, std::string_view AClave,
                      std::string_view AIv, TBytes& ASalida) {
    if (AClave.size() != LongitudClave || AIv.size() != LongitudBloque || AEntrada.empty() ||
        AEntrada.size() % LongitudBloque != 0)
        return false;
    TManejadorC<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> contexto(EVP_CIPHER_CTX_new());
    if (!contexto)
        return false;
    const auto* clave = reinterpret_cast<const unsigned char*>(AClave.data());
    const auto* iv = reinterpret_cast<const unsigned char*>(AIv.data());
    // ACifrar picks the direction: true encrypts, false decrypts.
    if (EVP_CipherInit_ex(contexto.get(), EVP_aes_256_cbc(), nullptr, clave, iv, ACifrar) != 1 ||
        EVP_CIPHER_CTX_set_padding(contexto.get(), 0) != 1)
        return false;
    ASalida.assign(AEntrada.size(), 0);
    int escritos = 0;
    int finales = 0;
    // With padding off the final step writes nothing, so escritos plus finales must equal the
    // input length or the result is refused.
    if (EVP_CipherUpdate(contexto.get(), ASalida.data(), &escritos, AEntrada.data(),
                         static_cast<int>(AEntrada.size())) != 1 ||
        EVP_CipherFinal_ex(contexto.get(), ASalida.data() + escritos, &finales) != 1 ||
        static_cast<std::size_t>(escritos + finales) != AEntrada.size()) {
        // Partial output may already hold plaintext, so it is wiped before being discarded.
        BorrarSecreto(ASalida);
        ASalida.clear();
        return false;
    }
    return true;
}

TParClaveCifrado ParClaveActual() {
    return LeerPar("ALMACORA_CLAVE", ClaveActualPredeterminada, "ALMACORA_IV",
                   IvActualPredeterminado);
}

TParClaveCifrado ParClaveLegada() {
    return LeerPar("ALMACORA_CLAVE_LEGADA", ClaveLegadaPredeterminada, "ALMACORA_IV_LEGADA",
                   IvLegadoPredeterminado);
}

std::string CifrarAes(std::string_view ATexto, std::string_view AClave, std::string_view AIv) {
    if (!ClaveUsable(AClave))
        throw EArgumento("La clave de cifrado debe tener 32 caracteres ASCII.");
    if (!IvUsable(AIv))
        throw EArgumento("El vector de inicialización debe tener al menos 16 caracteres ASCII.");
    // Decryption accepts only UTF-8, so bytes that are not UTF-8 would give a
    // protected text that can never be read back: refuse them here instead.
    if (!EsUtf8Valido(ATexto))
        throw EConversion("El texto que se va a cifrar no es UTF-8 válido.");

    // PKCS#7: always 1 to 16 bytes, a whole block when the length is a multiple of 16.
    const std::size_t relleno = LongitudBloque - ATexto.size() % LongitudBloque;
    TBytes claro(ATexto.begin(), ATexto.end());
    // Example: "hola" is 4 bytes, so 12 bytes of value 12 are added to fill one block.
    claro.insert(claro.end(), relleno, static_cast<unsigned char>(relleno));
    TBytes cifrado;
    const bool hecho =
        AplicarAes256Cbc(true, claro, AClave, AIv.substr(0, LongitudBloque), cifrado);
    // Wiped before the failure check, so the padded plaintext is erased on the throwing path too.
    BorrarSecreto(claro);
    if (!hecho)
        throw EOperacionNoValida("No se pudo cifrar la contraseña.");
    // Same text, key and IV always give the same output, which the round-trip check in
    // DescifrarAes depends on.
    return CodificarBase64(cifrado);
}

std::string DescifrarAes(std::string_view ATexto, std::string_view AClave,
                         std::string_view AIv) noexcept {
    try {
        // An empty password still encrypts to a full padding block, so empty input here is never a
        // valid protected text.
        if (ATexto.empty() || !ClaveUsable(AClave) || !IvUsable(AIv))
            return {};
        TBytes cifrado;
        if (!DecodificarBase64(ATexto, cifrado))
            return {};
        TBytes claro;
        if (!AplicarAes256Cbc(false, cifrado, AClave, AIv.substr(0, LongitudBloque), claro))
            return {};
        // Only the last padding byte is read; the round trip below checks the rest.
        const std::size_t relleno = claro.back();
        // A last byte of 0 passes this check and strips nothing; the round trip then refuses it,
        // since CifrarAes always adds 1 to 16 padding bytes.
        const bool rellenoPosible = relleno <= claro.size();
        TSecretoTemporal texto;
        if (rellenoPosible)
            texto.Texto().assign(claro.begin(), claro.end() - static_cast<long>(relleno));
        BorrarSecreto(claro);
        if (!rellenoPosible || !EsUtf8Valido(texto.Texto()))
            return {};
        // Only the exact text CifrarAes gives for this password is accepted: this
        // refuses a wrong key, bad padding and every non-canonical base64 form.
        if (CifrarAes(texto.Texto(), AClave, AIv) != ATexto)
            return {};
        // A copy, not a move: a moved-from short string keeps its bytes in place,
        // where the wipe of TSecretoTemporal would no longer reach them.
        std::string resultado = texto.Texto();
        return resultado;
    } catch (...) {
        return {};
    }
}

std::string CifrarClave(std::string_view AClave) {
    // EArgumento from an unusable configured pair propagates to the caller.
    const TParClaveCifrado par = ParClaveActual();
    return std::string(EtiquetaCifradoActual) + CifrarAes(AClave, par.Clave, par.Iv);
}

std::string DescifrarClave(std::string_view ATexto) noexcept {
    try {
        // No fall-back between the formats in either direction.
        if (ATexto.starts_with(EtiquetaCifradoActual)) {
            const TParClaveCifrado par = ParClaveActual();
            return DescifrarAes(ATexto.substr(EtiquetaCifradoActual.size()), par.Clave, par.Iv);
        }
        // Everything else, empty text included, is tried under the legacy pair; empty text gives
        // empty text.
        const TParClaveCifrado par = ParClaveLegada();
        return DescifrarAes(ATexto, par.Clave, par.Iv);
    } catch (...) {
        return {};
    }
}

} // namespace almacora
