/*
 * Tests the field rules behind the ficha editor. EtiquetaCampo names keys, TituloElemento and
 * TextoValor turn JSON values into captions and cell text, and ValorDesdeTexto parses what the
 * user types. The stored value's kind decides how that text is parsed. Further tests cover
 * PlantillaFila's blank rows, the four-week duration check, the default of "emitir_anexo", and the
 * tab and modality lookups.
 */
#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"

#include <gtest/gtest.h>

using namespace almacora;

namespace {
// Parses JSON text, so each case can be written as a literal.
TValorJson J(std::string_view ATexto) {
    return AnalizarJson(ATexto);
}
} // namespace

TEST(ReglasFicha, EtiquetaCampo) {
    // Underscores become spaces and the first letter is capitalised; the known keys listed here
    // have fixed labels. "_oculto" shows a leading underscore becoming a space, with nothing left
    // to capitalise. An empty key gives an empty label.
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"fecha_pago", "Fecha pago"},
        {"nss", "NSS"},
        {"cra", "CRA"},
        {"id", "Referencia del recibo"},
        {"datos_revisados", "Bases y tipos revisados"},
        {"tipos_irpf", "Tipos de IRPF por año"},
        // Known keys keep their Spanish accents; the rest follow the rule.
        {"categorias", "Categorías"},
        {"liquidacion", "Liquidación"},
        {"dias", "Días"},
        {"grupo_cotizacion", "Grupo de cotización"},
        {"cif", "CIF"},
        {"grupo_profesional", "Grupo profesional"},
        {"\xC3\xA1rea_total", "\xC3\xA1rea total"}, // "área" keeps its lower-case letter
        {"_oculto", " oculto"},
        {"Mayus", "Mayus"},
        {"", ""},
    };
    for (const auto& [clave, etiqueta] : casos)
        EXPECT_EQ(EtiquetaCampo(clave), etiqueta) << clave;
}

TEST(ReglasFicha, TituloElemento) {
    // Each element is at index 2, so the fallback caption is "Elemento 3" (index + 1). When
    // "concepto" is present, even empty or as an object, "nombre" is not consulted. Text takes
    // priority, and a boolean "nombre" shows as "Sí".
    const std::pair<std::string_view, std::string_view> casos[] = {
        {R"({"concepto":"Plus","nombre":"Ana"})", "Plus"},
        {R"({"concepto":"","nombre":"Ana"})", "Elemento 3"},
        {R"({"nombre":"Ana"})", "Ana"},
        {R"({"nombre":true})", "Sí"},
        {R"({"concepto":{"a":"1"}})", "Elemento 3"},
        {R"({})", "Elemento 3"},
    };
    for (const auto& [elemento, titulo] : casos)
        EXPECT_EQ(TituloElemento(J(elemento), 2), titulo) << elemento;
}

TEST(ReglasFicha, TextoValorDeCadaEscalar) {
    EXPECT_EQ(TextoValor(TValorJson::Nulo()), "");
    EXPECT_EQ(TextoValor(TValorJson::Booleano(true)), "Sí");
    EXPECT_EQ(TextoValor(TValorJson::Booleano(false)), "No");
    // Numbers keep their written form: "-2E+3" is not reformatted. Strings come back unescaped.
    EXPECT_EQ(TextoValor(J("1500.00")), "1500.00");
    EXPECT_EQ(TextoValor(J("-2E+3")), "-2E+3");
    EXPECT_EQ(TextoValor(J("\"a\\tb\"")), "a\tb");
}

TEST(ReglasFicha, ValorDesdeTextoSegunLoGuardado) {
    struct TCaso {
        std::string_view Texto, Clave, Actual, Seccion, Esperado; // Esperado: JSON, or the error
    };
    // Booleans accept sí/si/true and no/false in any case, including an accented capital. Integers
    // take a sign and leading zeros and must fit in 64 bits; one past the maximum is refused.
    // "meses_posteriores" takes an integer whatever is stored and maps empty to null. Decimal keys
    // in their sections turn every comma into a dot and stay strings ("1,5,0" gives "1.5.0"),
    // while an ordinary text key keeps its commas.
    const TCaso casos[] = {
        {"sí", "activo", "false", "", "true"},
        {"S\xC3\x8D", "activo", "false", "", "true"},
        {"Si", "activo", "false", "", "true"},
        {"TRUE", "activo", "false", "", "true"},
        {"no", "activo", "true", "", "false"},
        {"False", "activo", "true", "", "false"},
        {"1", "activo", "true", "", "Introduce Sí o No."},
        {"", "activo", "true", "", "Introduce Sí o No."},
        {"42", "horas", "7", "", "42"},
        {"-9223372036854775808", "horas", "7", "", "-9223372036854775808"},
        {"9223372036854775807", "horas", "7", "", "9223372036854775807"},
        {"+15", "horas", "7", "", "15"},
        {"007", "horas", "7", "", "7"},
        {"9223372036854775808", "horas", "7", "", "Introduce un número entero."},
        {"12,5", "horas", "7", "", "Introduce un número entero."},
        {"", "horas", "7", "", "Introduce un número entero."},
        {"+-3", "horas", "7", "", "Introduce un número entero."},
        {"1e3", "horas", "7", "", "Introduce un número entero."},
        {"", "meses_posteriores", "4", "", "null"},
        {"3", "meses_posteriores", "\"texto\"", "", "3"},
        {"3", "meses_posteriores", "null", "", "3"},
        {"tres", "meses_posteriores", "null", "", "Introduce un número entero."},
        {"12,50", "precio", "\"\"", "devengos", "\"12.50\""},
        {"1,5,0", "exento_irpf", "null", "", "\"1.5.0\""},
        {"15,5", "2024", "\"15\"", "tipos_irpf", "\"15.5\""},
        {"Calle 1, 2º", "domicilio", "\"\"", "", "\"Calle 1, 2º\""},
        // The stored kind wins over the key: a decimal key holding a number takes whole numbers.
        {"12,5", "precio", "12", "", "Introduce un número entero."},
        {"algo", "nota", "null", "", "\"algo\""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.Clave) + " <- " + std::string(c.Texto));
        const TValorJson actual = J(c.Actual);
        // An expected value starting with "Introduce" marks a failing case: ValorDesdeTexto must
        // throw EConversion with exactly that message.
        if (c.Esperado.starts_with("Introduce")) {
            try {
                ValorDesdeTexto(c.Texto, c.Clave, actual, c.Seccion);
                ADD_FAILURE() << "sin error";
            } catch (const EConversion& e) {
                EXPECT_EQ(e.what(), c.Esperado);
            }
        } else {
            EXPECT_EQ(JsonCompacto(ValorDesdeTexto(c.Texto, c.Clave, actual, c.Seccion)),
                      JsonCompacto(J(c.Esperado)));
        }
    }
}

TEST(ReglasFicha, PlantillaFila) {
    // Each case is a list key, its section and the blank row for that list, in its key order. The
    // same list key gives different rows by section ("cra" under "trabajador", a month key under
    // "datos_meses"). An unknown list gets {}.
    const std::tuple<std::string_view, std::string_view, std::string_view> casos[] = {
        {"devengos", "",
         R"({"clase":"","concepto":"","periodo":"","unidades":"1","precio":"","exento_irpf":"0","motivo_exencion":""})"},
        {"cotizaciones", "",
         R"({"periodo":"","concepto":"","base":"","tipo_trabajador":"","tipo_empresa":""})"},
        {"categorias", "", R"("")"},
        {"trabajadores", "", R"({"naf":"","nif":"","nombre":"","tramos":[],"cra":[]})"},
        {"tramos", "", R"({"desde":"","hasta":"","datos":[]})"},
        {"cra", "trabajador",
         R"({"periodo":"","codigo":"","inclusion":"","importe":"","actuacion":""})"},
        {"datos", "", R"({"tipo":"C","codigo":"","valor":""})"},
        {"datos_liquidacion", "", R"({"tipo":"C","codigo":"","valor":""})"},
        {"2024-03", "datos_meses", R"({"tipo":"C","codigo":"","valor":""})"},
        {"otra", "datos", "{}"},
    };
    for (const auto& [lista, seccion, esperado] : casos)
        EXPECT_EQ(JsonCompacto(PlantillaFila(lista, seccion)), esperado) << lista;
}

TEST(ReglasFicha, SuperaCuatroSemanas) {
    using enum TCuatroSemanas;
    // Durations count inclusively: 1 to 28 January is 28 days (csNo), and 1 to 29 January exceeds
    // four weeks (csSi). An end before the start, or a missing, empty, impossible or non-text
    // date, gives csIndeciso. With times, whole days are counted after applying offsets.
    // 00:00+02:00 on the 1st is 22:00Z on the 31st, so to 23:00Z on the 28th is 28 days and an
    // hour, which is csSi. February 2024 has 29 days, so 1 to 29 February is csSi.
    const std::pair<std::string_view, TCuatroSemanas> casos[] = {
        {R"({})", csIndeciso},
        {R"({"modalidad":"indefinido"})", csSi},
        {R"({"modalidad":"temporal"})", csIndeciso},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"2024-01-01","fin":"2024-01-28"}})",
         csNo},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"2024-01-01","fin":"2024-01-29"}})",
         csSi},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"2024-01-01","fin":"2024-01-01"}})",
         csNo},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"2024-02-01","fin":"2024-01-29"}})",
         csIndeciso},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"2024-01-01"}})", csIndeciso},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"","fin":"2024-01-29"}})", csIndeciso},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"2024-02-30","fin":"2024-03-29"}})",
         csIndeciso},
        {R"({"modalidad":"temporal","condiciones":{"inicio":"2024-01-01","fin":20240129}})",
         csIndeciso},
        {R"({"modalidad":"temporal","condiciones":"2024-01-01"})", csIndeciso},
        // Date-times: fractions of a day are dropped, offsets are honoured.
        {R"({"modalidad":"practica","condiciones":{"inicio":"2024-01-01T12:00:00","fin":"2024-01-29T11:59:59"}})",
         csNo},
        {R"({"modalidad":"practica","condiciones":{"inicio":"2024-01-01T12:00","fin":"2024-01-29T12:00:00.000Z"}})",
         csSi},
        {R"({"modalidad":"practica","condiciones":{"inicio":"2024-01-01T00:00:00+02:00","fin":"2024-01-28T23:00:00Z"}})",
         csSi},
        {R"({"modalidad":"practica","condiciones":{"inicio":"2024-01-01T25:00","fin":"2024-03-01"}})",
         csIndeciso},
        {R"({"modalidad":"alternancia","condiciones":{"inicio":"2024-02-01","fin":"2024-02-29"}})",
         csSi},
    };
    for (const auto& [ficha, esperado] : casos)
        EXPECT_EQ(SuperaCuatroSemanas(J(ficha)), esperado) << ficha;
}

TEST(ReglasFicha, EmitirAnexo) {
    // Defaults to true. Only boolean false or the exact string "false" turn it off; "False", 0 and
    // null keep it on.
    const std::pair<std::string_view, bool> casos[] = {
        {R"({})", true},
        {R"({"emitir_anexo":true})", true},
        {R"({"emitir_anexo":false})", false},
        {R"({"emitir_anexo":"false"})", false},
        {R"({"emitir_anexo":"False"})", true},
        {R"({"emitir_anexo":0})", true},
        {R"({"emitir_anexo":null})", true},
    };
    for (const auto& [ficha, esperado] : casos)
        EXPECT_EQ(EmitirAnexo(J(ficha)), esperado) << ficha;
}

TEST(ReglasFicha, CodigosYModalidades) {
    // Modality positions are case-sensitive, and -1 means not found. Pestana rejects an
    // out-of-range index with EArgumento, and EsIntercambioNominas needs the exact upper-case
    // format. Whether a key counts as a date depends on its section.
    EXPECT_EQ(PosicionCodigo(PestanaDeOrden("plantilla"), "extra"), 1);
    EXPECT_EQ(PosicionCodigo(PestanaDeOrden("contrato-plantilla"), "practica"), 3);
    EXPECT_EQ(PosicionCodigo(PestanaDeOrden("contrato-plantilla"), "Practica"), -1);
    EXPECT_EQ(PestanaDeOrden("red-plantilla").Modalidades.size(), 3u);
    EXPECT_THROW(Pestana(7), EArgumento);
    EXPECT_TRUE(EsIntercambioNominas(J(R"({"formato":"SALARIANO"})")));
    EXPECT_FALSE(EsIntercambioNominas(J(R"({"formato":"salariano"})")));
    EXPECT_TRUE(EsClaveFecha("fecha_pago", "nomina"));
    EXPECT_FALSE(EsClaveFecha("fecha_pago", "liquidacion"));
}
