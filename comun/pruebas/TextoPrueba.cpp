#include "comun/Errores.h"
#include "comun/Texto.h"

#include <gtest/gtest.h>

using namespace almacora;

TEST(Texto, BlancoYRecorteCubrenLosCodigosHasta32) {
    EXPECT_TRUE(EsBlanco(""));
    EXPECT_TRUE(EsBlanco(std::string(" \t\r\n\x01\x1f ", 7)));
    EXPECT_FALSE(EsBlanco(" a "));
    // 0xA0 (non-breaking space in Latin-1) is above 32 and stays.
    EXPECT_FALSE(EsBlanco("\xC2\xA0"));
    EXPECT_EQ(Recortar(std::string("\x00\t hola mundo \r\n", 16)), "hola mundo");
    EXPECT_EQ(Recortar("   "), "");
}

TEST(Texto, MayusculasSoloAscii) {
    EXPECT_EQ(MinusculasAscii("ÑAndú IRPF"), "Ñandú irpf");
    EXPECT_EQ(MayusculasAscii("ñandú"), "ñANDú");
    EXPECT_TRUE(IgualesSinMayusculasAscii("PruebaLibranel", "pruebalibranel"));
    EXPECT_FALSE(IgualesSinMayusculasAscii("Ñ", "ñ"));
    EXPECT_TRUE(EmpiezaSinMayusculasAscii("001_X.SQL", "001_"));
    EXPECT_TRUE(TerminaSinMayusculasAscii("001_X.SQL", ".sql"));
    EXPECT_FALSE(TerminaSinMayusculasAscii("sql", ".sql"));
}

// The folding of searches: the strict form keeps accented capitals as they are,
// the full one ignores case and accents alike; Ñ is a letter of its own.
TEST(Texto, PlegarBusquedas) {
    const struct {
        const char* Entrada;
        const char* Normalizada;
        const char* Plegada;
    } Casos[] = {
        {"Cotización IRPF", "cotizacion irpf", "cotizacion irpf"},
        {"CÁLCULO DÍAS", "cÁlculo dÍas", "calculo dias"},
        {"ÁÉÍÓÚÜ áéíóúü", "ÁÉÍÓÚÜ aeiouu", "aeiouu aeiouu"},
        {"AÑO año", "aÑo año", "año año"},
        {"€ 😀 \xC3", "€ 😀 \xC3", "€ 😀 \xC3"}, // other characters, and a cut sequence, stay
    };
    for (const auto& Caso : Casos) {
        EXPECT_EQ(NormalizarBusqueda(Caso.Entrada), Caso.Normalizada) << Caso.Entrada;
        EXPECT_EQ(PlegarBusqueda(Caso.Entrada), Caso.Plegada) << Caso.Entrada;
    }
    std::string Reutilizado = "un texto anterior más largo";
    PlegarBusqueda("Ñú", Reutilizado);
    EXPECT_EQ(Reutilizado, "ñu");
}

TEST(Texto, ConversionUtf16IdaYVuelta) {
    const std::string texto = "Nómina 😀 año";
    const std::u16string utf16 = Utf8AUtf16(texto);
    EXPECT_EQ(utf16.size(), LongitudUtf16(texto));
    EXPECT_EQ(utf16.size(), 13u); // the emoji takes two code units
    EXPECT_EQ(Utf16AUtf8(utf16), texto);
}

TEST(Texto, Utf8MalFormadoSeRechaza) {
    for (const std::string malo :
         {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"}) {
        EXPECT_FALSE(EsUtf8Valido(malo)) << malo;
        EXPECT_THROW(Utf8AUtf16(malo), EConversion);
    }
    EXPECT_THROW(Utf16AUtf8(std::u16string(1, u'\xD800')), EConversion);
}
