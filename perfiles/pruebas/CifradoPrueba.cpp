#include "comun/Errores.h"
#include "perfiles/Cifrado.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

using namespace almacora;

namespace {

std::vector<unsigned char> Hex(std::string_view AHex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < AHex.size(); i += 2)
        bytes.push_back(
            static_cast<unsigned char>(std::stoi(std::string(AHex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

std::string Texto(const std::vector<unsigned char>& ABytes) {
    return {ABytes.begin(), ABytes.end()};
}

// Sets an environment variable for the test's lifetime and restores it after.
class TVariableEntorno {
public:
    TVariableEntorno(const char* ANombre, const char* AValor) : FNombre(ANombre) {
        if (const char* previo = std::getenv(ANombre))
            FPrevio = previo;
        setenv(ANombre, AValor, 1);
    }
    ~TVariableEntorno() {
        if (FPrevio)
            setenv(FNombre, FPrevio->c_str(), 1);
        else
            unsetenv(FNombre);
    }

private:
    const char* FNombre;
    std::optional<std::string> FPrevio;
};

// Expected protected texts, computed outside this code with OpenSSL's command line:
//   printf %s "$PASSWORD" | openssl enc -aes-256-cbc -K "$KEY_HEX" -iv "$IV_HEX" -base64 -A
// where KEY_HEX and IV_HEX are the hexadecimal of the ASCII codes of the key text and of
// the first 16 characters of the IV text (`printf %s 'a7e1...' | xxd -p -c 64`):
//   current: -K 6137653139633462326630386436653562336331613966376532643462383063
//            -iv 65383162356133663763303664343965
//   legacy:  -K 5a65643836343230393735333123383634323039373533312338363432303937
//            -iv 38303234363831333537393032343638
struct TCasoConocido {
    const char* Clave;
    const char* Actual; // without the "AMK2" tag
    const char* Legado;
};
const TCasoConocido CasosConocidos[] = {
    {"secreto", "+Nnd6zjRcE2YKkjZAmg1wQ==", "mhMGZwwYiqjpp0xLsux8JQ=="},
    // 14 UTF-8 bytes in 12 characters: one block.
    {"Señal-Mágica", "81ZxA8waTrEwRpd4jsiiUw==", "pw4AOfIXSwsd5lR3A7lrxA=="},
    // 17 UTF-8 bytes in 15 characters: the bytes, not the characters, make it two blocks.
    {"Contraseña_Más!", "JOhZtfewZwqhtEnuTy2Z7IvnzmK9bVqC9rw//IsW7Yk=",
     "j2htc95pTdhsRk1I1seJ/g6B/4AzBV4n8svEnK+dlAY="},
    // Exactly 16 bytes: a whole block of padding, 32 bytes of ciphertext.
    {"1234567890ABCDEF", "IpiXmxM1w8fOTkTsn8FQ02jDEV3ItK4vHuWV14DeGJc=",
     "reZBWWVRgWfW+JSariRsyi0+DyFBukYLSdLlvSFfrxI="},
};

} // namespace

TEST(Cifrado, EsAes256CbcEstandar) {
    // NIST SP 800-38A, F.2.5 CBC-AES256.Encrypt.
    const auto clave =
        Texto(Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"));
    const auto iv = Texto(Hex("000102030405060708090a0b0c0d0e0f"));
    const auto claro = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto esperado = Hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                              "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    std::vector<unsigned char> cifrado, descifrado;
    ASSERT_TRUE(AplicarAes256Cbc(true, claro, clave, iv, cifrado));
    EXPECT_EQ(cifrado, esperado);
    ASSERT_TRUE(AplicarAes256Cbc(false, cifrado, clave, iv, descifrado));
    EXPECT_EQ(descifrado, claro);

    // Partial blocks and wrong key or IV sizes are refused, not padded.
    std::vector<unsigned char> salida;
    EXPECT_FALSE(AplicarAes256Cbc(true, Hex("00112233"), clave, iv, salida));
    EXPECT_FALSE(AplicarAes256Cbc(true, claro, clave.substr(1), iv, salida));
    EXPECT_FALSE(AplicarAes256Cbc(true, claro, clave, iv + "x", salida));
}

TEST(Cifrado, AmbosFormatosCoincidenConOpenSslYVuelvenAlOriginal) {
    for (const auto& caso : CasosConocidos) {
        SCOPED_TRACE(caso.Clave);
        const std::string actual = std::string("AMK2") + caso.Actual;
        EXPECT_EQ(CifrarClave(caso.Clave), actual);
        EXPECT_EQ(CifrarClave(caso.Clave), actual); // fixed key and IV: same text every time
        EXPECT_EQ(DescifrarClave(actual), caso.Clave);
        EXPECT_EQ(DescifrarClave(caso.Legado), caso.Clave);

        const auto legada = ParClaveLegada();
        EXPECT_EQ(CifrarAes(caso.Clave, legada.Clave, legada.Iv), caso.Legado);
    }
    EXPECT_EQ(CifrarClave("1234567890ABCDEF").size(), 48u);
    // An empty password still gains a whole padding block and reads back as empty text.
    EXPECT_EQ(CifrarClave(""), "AMK2nsG4TvGKzYWKMiB9JPutng==");
    EXPECT_EQ(DescifrarClave("AMK2nsG4TvGKzYWKMiB9JPutng=="), "");
}

TEST(Cifrado, RechazaLoQueNoEsLaFormaExacta) {
    const std::string bueno = "+Nnd6zjRcE2YKkjZAmg1wQ==";  // "secreto", current pair
    const std::string legado = "mhMGZwwYiqjpp0xLsux8JQ=="; // "secreto", legacy pair
    ASSERT_EQ(DescifrarClave("AMK2" + bueno), "secreto");
    const std::string rechazados[] = {
        "",
        "AMK2",
        "AMK2+Nn",
        "amk2" + bueno,  // lower-case tag: read as legacy text
        "AMK2" + legado, // legacy text under the tag: no fall-back
        bueno,           // current text without the tag: no fall-back either
        " AMK2" + bueno, // callers trim; a blank before the tag is not the tag
        "AMK2" + bueno.substr(0, 10) + " " + bueno.substr(10),
        "AMK2" + bueno.substr(0, 12) + "\r\n" + bueno.substr(12),
        "AMK2" + bueno + "\n",
        "AMK2+Nnd6zjRcE2YKkjZAmg1wQ",       // "=" padding removed
        "AMK2+Nnd6zjRcE2YKkjZAmg1wR==",     // same bytes, non-canonical unused bits
        "AMK2+Nnd6zjRcE2YKkjZAmg1wQ==AAAA", // data after the padding
        "AMK2+Nnd6zjRcE2YKkjZ",             // not a whole block
        "AMK2+Nnd6zjRcE2YKkjZAmg1xQ==",     // corrupted: padding or round trip fails
        "AMK2!!!!!!!!!!!!!!!!!!!!!!!!",
        std::string("AMK2+Nnd6zjRcE2YKkjZAmg1wQ==\0", 29),
    };
    for (const auto& texto : rechazados) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(DescifrarClave(texto), "");
    }
}

TEST(Cifrado, ClavesYVectoresSeTomanDelEntornoConLosValoresDeLaSuiteDePartida) {
    // Default pair: as above. Another pair from the environment changes the output:
    //   printf %s otra | openssl enc -aes-256-cbc -K 3131...31 (32 x "1") -iv 3232...32 (16 x "2")
    {
        TVariableEntorno clave("ALMACORA_CLAVE", "11111111111111111111111111111111");
        TVariableEntorno iv("ALMACORA_IV", "2222222222222222");
        EXPECT_EQ(CifrarClave("otra"), "AMK241ZiDRX9tk03YiY1ZHpshA==");
        EXPECT_EQ(DescifrarClave("AMK241ZiDRX9tk03YiY1ZHpshA=="), "otra");
        EXPECT_EQ(DescifrarClave("mhMGZwwYiqjpp0xLsux8JQ=="), "secreto"); // legacy untouched
    }
    EXPECT_EQ(DescifrarClave("AMK241ZiDRX9tk03YiY1ZHpshA=="), "");

    // An unusable setting is a clear error when writing; reading just fails.
    {
        TVariableEntorno clave("ALMACORA_CLAVE", "corta");
        try {
            CifrarClave("x");
            FAIL() << "sin error";
        } catch (const EArgumento& e) {
            EXPECT_STREQ(e.what(), "ALMACORA_CLAVE debe tener 32 caracteres ASCII.");
        }
        EXPECT_EQ(DescifrarClave("AMK2+Nnd6zjRcE2YKkjZAmg1wQ=="), "");
    }
    {
        TVariableEntorno iv("ALMACORA_IV_LEGADA", "123");
        EXPECT_EQ(DescifrarClave("mhMGZwwYiqjpp0xLsux8JQ=="), "");
    }
    EXPECT_THROW(CifrarAes("x", "demasiado corta", "e81b5a3f7c06d49e"), EArgumento);
    EXPECT_EQ(DescifrarAes("+Nnd6zjRcE2YKkjZAmg1wQ==", "demasiado corta", "e81b5a3f7c06d49e"), "");
}

TEST(Cifrado, UnaClaveQueNoEsUtf8EsUnErrorYNoUnTextoIlegible) {
    // Reading accepts only UTF-8, so such a protected text could never be read back.
    const std::string noUtf8[] = {
        "a\xf1o",       // Latin-1 from a terminal that is not UTF-8
        "abc\xc3",      // cut in the middle of a character
        "\xc0\xaf",     // overlong form of "/"
        "\xed\xa0\x80", // lone surrogate
    };
    const auto legada = ParClaveLegada();
    for (const auto& clave : noUtf8) {
        SCOPED_TRACE(clave);
        try {
            CifrarClave(clave);
            ADD_FAILURE() << "sin error";
        } catch (const EConversion& e) {
            EXPECT_STREQ(e.what(), "El texto que se va a cifrar no es UTF-8 válido.");
        }
        EXPECT_THROW(CifrarAes(clave, legada.Clave, legada.Iv), EConversion);
    }
}
