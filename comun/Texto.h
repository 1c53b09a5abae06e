// Text helpers shared by every subsystem. Text is UTF-8 in std::string; where a
// rule counts or compares UTF-16 code units, convert with the functions below.
#pragma once

#include <string>
#include <string_view>

namespace almacora {

// Blank: nothing remains after removing leading and trailing characters of code 32 or less.
bool EsBlanco(std::string_view ATexto);
std::string Recortar(std::string_view ATexto);

// Case folding of ASCII letters only; every other byte stays as it is.
std::string MinusculasAscii(std::string_view ATexto);
std::string MayusculasAscii(std::string_view ATexto);
bool IgualesSinMayusculasAscii(std::string_view A, std::string_view B);
bool EmpiezaSinMayusculasAscii(std::string_view ATexto, std::string_view APrefijo);
bool TerminaSinMayusculasAscii(std::string_view ATexto, std::string_view ASufijo);

// Search folding: lowers A to Z and folds á é í ó ú ü to their plain vowels;
// every other character stays (accented capitals and Ñ too).
std::string NormalizarBusqueda(std::string_view ATexto);
// The same after lowering the accented capitals Á É Í Ó Ú Ü and Ñ, so that
// letter case and accents are both ignored. The second form writes into
// ADestino, whose storage is reused from call to call.
std::string PlegarBusqueda(std::string_view ATexto);
void PlegarBusqueda(std::string_view ATexto, std::string& ADestino);

// ATexto with every ACaracter written twice: how SQL names, SQL strings and connection
// strings keep their closing quote inside a quoted text.
std::string DuplicarCaracter(std::string_view ATexto, char ACaracter);

// Strict conversions: invalid UTF-8 or unpaired surrogates raise EConversion.
std::u16string Utf8AUtf16(std::string_view ATexto);
std::string Utf16AUtf8(std::u16string_view ATexto);
bool EsUtf8Valido(std::string_view ATexto);
// Number of UTF-16 code units the (valid) UTF-8 text takes.
std::size_t LongitudUtf16(std::string_view ATexto);

} // namespace almacora
