/*
 * UTF-8 text helpers for trimming, ASCII case handling, search folding of Spanish accents, and
 * strict conversion between UTF-8 and UTF-16. LeerPuntoCodigo is the one decoder; EsUtf8Valido and
 * Utf8AUtf16 both step through the text with it, so they accept and refuse exactly the same input.
 * Plegar works on bytes and needs no decoding, because each letter it folds is the pair C3 xx.
 * LongitudUtf16 counts lead bytes only and trusts that its input is valid.
 */
#include "comun/Texto.h"

#include "comun/Errores.h"

#include <algorithm>

namespace almacora {

namespace {

bool EsDeControlOEspacio(char c) {
    // Covers NUL, tab, CR, LF and space; every UTF-8 lead or continuation byte is 0x80 or more, so
    // multibyte characters are never trimmed.
    return static_cast<unsigned char>(c) <= 32;
}

char AMinuscula(char c) {
    // ASCII capitals and small letters differ by exactly 32: 'A' (65) becomes 'a' (97).
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char AMayuscula(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Decodes one code point at APos; returns false on any malformed or overlong sequence.
bool LeerPuntoCodigo(std::string_view ATexto, std::size_t& APos, char32_t& APunto) {
    const auto b0 = static_cast<unsigned char>(ATexto[APos]);
    int resto;
    char32_t minimo;
    // The lead byte sets how many continuation bytes follow and the smallest value that length may
    // encode; bytes 80–BF or F8–FF are refused as lead bytes.
    if (b0 < 0x80) {
        APunto = b0;
        ++APos;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        APunto = b0 & 0x1F;
        resto = 1;
        minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        APunto = b0 & 0x0F;
        resto = 2;
        minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        APunto = b0 & 0x07;
        resto = 3;
        minimo = 0x10000;
    } else {
        return false;
    }
    // All resto continuation bytes must lie inside the text: at APos 0 of "\xC3", 0+1 >= 1, so a
    // cut sequence is refused.
    if (APos + static_cast<std::size_t>(resto) >= ATexto.size()) {
        return false;
    }
    for (int i = 1; i <= resto; ++i) {
        const auto b = static_cast<unsigned char>(ATexto[APos + i]);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        // Each continuation byte adds six bits: "é" is C3 A9, and (0x03 << 6) | 0x29 gives 0xE9.
        APunto = (APunto << 6) | (b & 0x3F);
    }
    // An overlong form such as C0 AF decodes to 0x2F, which is below minimo 0x80. Surrogates and
    // values above 0x10FFFF are refused as well, so every accepted value is a scalar value.
    if (APunto < minimo || APunto > 0x10FFFF || (APunto >= 0xD800 && APunto <= 0xDFFF)) {
        return false;
    }
    // APos advances only on success, so a failure leaves it on the offending lead byte.
    APos += resto + 1;
    return true;
}

} // namespace

bool EsBlanco(std::string_view ATexto) {
    return std::all_of(ATexto.begin(), ATexto.end(), EsDeControlOEspacio);
}

std::string Recortar(std::string_view ATexto) {
    std::size_t inicio = 0;
    std::size_t fin = ATexto.size();
    while (inicio < fin && EsDeControlOEspacio(ATexto[inicio])) {
        ++inicio;
    }
    while (fin > inicio && EsDeControlOEspacio(ATexto[fin - 1])) {
        --fin;
    }
    return std::string(ATexto.substr(inicio, fin - inicio));
}

std::string MinusculasAscii(std::string_view ATexto) {
    std::string resultado(ATexto);
    std::transform(resultado.begin(), resultado.end(), resultado.begin(), AMinuscula);
    return resultado;
}

std::string MayusculasAscii(std::string_view ATexto) {
    std::string resultado(ATexto);
    std::transform(resultado.begin(), resultado.end(), resultado.begin(), AMayuscula);
    return resultado;
}

namespace {

// One pass over UTF-8: every folded letter is the two bytes C3 xx, so the
// result never grows.
void Plegar(std::string_view ATexto, bool AMayusculas, std::string& ADestino) {
    // The output is sized to the input first, then written through n and cut back at the end; this
    // is also why ADestino can be reused.
    ADestino.resize(ATexto.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < ATexto.size(); ++i) {
        const char c = ATexto[i];
        // A C3 as the very last byte has no partner and falls through to be copied as it is.
        if (c == '\xC3' && i + 1 < ATexto.size()) {
            char llana = 0;
            switch (ATexto[i + 1]) {
            case '\xA1':
                llana = 'a';
                break; // á
            case '\xA9':
                llana = 'e';
                break; // é
            case '\xAD':
                llana = 'i';
                break; // í
            case '\xB3':
                llana = 'o';
                break; // ó
            case '\xBA':
            case '\xBC':
                llana = 'u';
                break; // ú ü
            case '\x81':
                // Without AMayusculas, the accented capitals get 0 and are copied byte by byte as
                // they stand.
                llana = AMayusculas ? 'a' : 0;
                break; // Á
            case '\x89':
                llana = AMayusculas ? 'e' : 0;
                break; // É
            case '\x8D':
                llana = AMayusculas ? 'i' : 0;
                break; // Í
            case '\x93':
                llana = AMayusculas ? 'o' : 0;
                break; // Ó
            case '\x9A':
            case '\x9C':
                llana = AMayusculas ? 'u' : 0;
                break; // Ú Ü
            default:
                break;
            }
            if (llana) {
                ADestino[n++] = llana;
                ++i;
                continue;
            }
            // Ñ (C3 91) keeps its lead byte and takes the small letter's second byte B1, so it
            // stays a letter of its own and does not become 'n'.
            if (AMayusculas && ATexto[i + 1] == '\x91') { // Ñ becomes ñ
                ADestino[n++] = c;
                ADestino[n++] = '\xB1';
                ++i;
                continue;
            }
        }
        // Bytes 0x80 and above pass through AMinuscula unchanged, so the second byte of an
        // unmatched pair is copied on the next turn.
        ADestino[n++] = AMinuscula(c);
    }
    // n is never more than the input size, because each fold writes one or two bytes for the two
    // it reads.
    ADestino.resize(n);
}

} // namespace

std::string NormalizarBusqueda(std::string_view ATexto) {
    std::string resultado;
    Plegar(ATexto, false, resultado);
    return resultado;
}

std::string PlegarBusqueda(std::string_view ATexto) {
    std::string resultado;
    Plegar(ATexto, true, resultado);
    return resultado;
}

void PlegarBusqueda(std::string_view ATexto, std::string& ADestino) {
    Plegar(ATexto, true, ADestino);
}

// Sizes are compared first because std::equal with three iterators reads B only as far as A's
// length.
bool IgualesSinMayusculasAscii(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               return AMinuscula(x) == AMinuscula(y);
           });
}

bool EmpiezaSinMayusculasAscii(std::string_view ATexto, std::string_view APrefijo) {
    // The length check comes before substr, so the prefix is always compared in full and is never
    // cut short.
    return ATexto.size() >= APrefijo.size() &&
           IgualesSinMayusculasAscii(ATexto.substr(0, APrefijo.size()), APrefijo);
}

bool TerminaSinMayusculasAscii(std::string_view ATexto, std::string_view ASufijo) {
    return ATexto.size() >= ASufijo.size() &&
           IgualesSinMayusculasAscii(ATexto.substr(ATexto.size() - ASufijo.size()), ASufijo);
}

std::string DuplicarCaracter(std::string_view ATexto, char ACaracter) {
    std::string resultado;
    // The reserve leaves room for the input plus two, typically the pair of quotes a caller adds
    // around the result; it grows further as needed.
    resultado.reserve(ATexto.size() + 2);
    for (char c : ATexto) {
        resultado += c;
        if (c == ACaracter)
            resultado += c;
    }
    return resultado;
}

bool EsUtf8Valido(std::string_view ATexto) {
    std::size_t pos = 0;
    char32_t punto;
    while (pos < ATexto.size()) {
        if (!LeerPuntoCodigo(ATexto, pos, punto)) {
            return false;
        }
    }
    return true;
}

std::u16string Utf8AUtf16(std::string_view ATexto) {
    std::u16string resultado;
    // One unit per byte is an upper bound: a UTF-8 character never needs more UTF-16 units than it
    // has bytes.
    resultado.reserve(ATexto.size());
    std::size_t pos = 0;
    char32_t punto;
    while (pos < ATexto.size()) {
        if (!LeerPuntoCodigo(ATexto, pos, punto)) {
            throw EConversion("El texto no es UTF-8 válido.");
        }
        if (punto >= 0x10000) {
            // U+1F600 minus 0x10000 is 0xF600, which splits into high 0x3D (D83D) and low 0x200
            // (DE00).
            punto -= 0x10000;
            resultado.push_back(static_cast<char16_t>(0xD800 + (punto >> 10)));
            resultado.push_back(static_cast<char16_t>(0xDC00 + (punto & 0x3FF)));
        } else {
            resultado.push_back(static_cast<char16_t>(punto));
        }
    }
    return resultado;
}

std::string Utf16AUtf8(std::u16string_view ATexto) {
    std::string resultado;
    resultado.reserve(ATexto.size());
    for (std::size_t i = 0; i < ATexto.size(); ++i) {
        char32_t punto = ATexto[i];
        // A high surrogate is joined only when a low one follows it; any other surrogate, paired
        // or not, throws.
        if (punto >= 0xD800 && punto <= 0xDBFF && i + 1 < ATexto.size() &&
            ATexto[i + 1] >= 0xDC00 && ATexto[i + 1] <= 0xDFFF) {
            // This is the inverse of the split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            punto = 0x10000 + ((punto - 0xD800) << 10) + (ATexto[i + 1] - 0xDC00);
            ++i;
        } else if (punto >= 0xD800 && punto <= 0xDFFF) {
            throw EConversion("El texto UTF-16 tiene un sustituto sin pareja.");
        }
        // The branches follow UTF-8 lengths of 1, 2, 3 and 4 bytes; no surrogate value reaches
        // them.
        if (punto < 0x80) {
            resultado.push_back(static_cast<char>(punto));
        } else if (punto < 0x800) {
            resultado.push_back(static_cast<char>(0xC0 | (punto >> 6)));
            resultado.push_back(static_cast<char>(0x80 | (punto & 0x3F)));
        } else if (punto < 0x10000) {
            resultado.push_back(static_cast<char>(0xE0 | (punto >> 12)));
            resultado.push_back(static_cast<char>(0x80 | ((punto >> 6) & 0x3F)));
            resultado.push_back(static_cast<char>(0x80 | (punto & 0x3F)));
        } else {
            resultado.push_back(static_cast<char>(0xF0 | (punto >> 18)));
            resultado.push_back(static_cast<char>(0x80 | ((punto >> 12) & 0x3F)));
            resultado.push_back(static_cast<char>(0x80 | ((punto >> 6) & 0x3F)));
            resultado.push_back(static_cast<char>(0x80 | (punto & 0x3F)));
        }
    }
    return resultado;
}

std::size_t LongitudUtf16(std::string_view ATexto) {
    std::size_t unidades = 0;
    for (char c : ATexto) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) {
            // Continuation bytes count nothing; a 4-byte lead (F0 or higher) stands for a
            // surrogate pair: "😀" is 4 bytes and 2 units.
            unidades += (b >= 0xF0) ? 2 : 1;
        }
    }
    return unidades;
}

} // namespace almacora
