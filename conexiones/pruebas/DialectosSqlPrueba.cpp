/*
 * Table-driven tests of the SQL dialects. Each case calls one dialect method and gives the
 * expected text for MariaDB, PostgreSQL and SQL Server, and TextoPorMotor runs every case against
 * each engine. The other tests cover SQL Server interval words, the session commands of each
 * engine, and the argument checks with their exact exception types and messages.
 */
#include "comun/Errores.h"
#include "conexiones/DialectosSql.h"
#include "pruebas/soporte/ErroresEsperados.h"

#include <functional>
#include <gtest/gtest.h>

using namespace almacora;
using pruebas::EsperarError;

namespace {

using TOperacion = std::function<std::string(const IDialectoSql&)>;

// One row per call; the expected text for MariaDB, PostgreSQL and SQL Server.
struct TCaso {
    const char* Caso;
    TOperacion Operacion;
    const char* MariaDB;
    const char* PostgreSQL;
    const char* SqlServer;
};

// Quoting doubles only the engine's own closing quote: backtick for MariaDB, double quote for
// PostgreSQL, ] for SQL Server, while [ is left alone. Compound names are trimmed around each
// part, and quoted parts are unquoted ("ta""bla" becomes ta"bla) and then quoted again. The limit
// cases show that a single trailing semicolon and the whitespace are removed: "t;;\r\n" keeps one
// semicolon. A procedure with blank parameters keeps its blanks inside the parentheses, but SQL
// Server drops them.
const TCaso Casos[] = {
    {"identificador con su propia comilla",
     [](auto& d) { return d.DelimitarIdentificador("a`b\"c]d[e"); }, "`a``b\"c]d[e`",
     "\"a`b\"\"c]d[e\"", "[a`b\"c]]d[e]"},
    {"identificador con blancos y puntos",
     [](auto& d) { return d.DelimitarIdentificador(" a.b "); }, "` a.b `", "\" a.b \"", "[ a.b ]"},
    {"nombre compuesto recortado",
     [](auto& d) { return d.DelimitarNombreCompuesto(" esquema . tabla "); }, "`esquema`.`tabla`",
     "\"esquema\".\"tabla\"", "[esquema].[tabla]"},
    {"todas las columnas", [](auto& d) { return d.DelimitarNombreCompuesto("t.*"); }, "`t`.*",
     "\"t\".*", "[t].*"},
    {"partes ya entrecomilladas",
     [](auto& d) { return d.DelimitarNombreCompuesto("\"mi.esquema\".\"ta\"\"bla\""); },
     "`mi.esquema`.`ta\"bla`", "\"mi.esquema\".\"ta\"\"bla\"", "[mi.esquema].[ta\"bla]"},
    {"límite sin desplazamiento",
     [](auto& d) { return d.AplicarLimiteOrdenado("SELECT * FROM t;  ", "id", 10, 0); },
     "SELECT * FROM t ORDER BY id LIMIT 10", "SELECT * FROM t ORDER BY id LIMIT 10",
     "SELECT * FROM t ORDER BY id OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY"},
    {"límite con desplazamiento y dos puntos y coma",
     [](auto& d) { return d.AplicarLimiteOrdenado("SELECT a FROM t;;\r\n", "a DESC, id", 5, 20); },
     "SELECT a FROM t; ORDER BY a DESC, id LIMIT 5 OFFSET 20",
     "SELECT a FROM t; ORDER BY a DESC, id LIMIT 5 OFFSET 20",
     "SELECT a FROM t; ORDER BY a DESC, id OFFSET 20 ROWS FETCH NEXT 5 ROWS ONLY"},
    {"fecha y hora", [](auto& d) { return d.ExpresionFechaHoraActual(); }, "CURRENT_TIMESTAMP",
     "CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
    {"fecha", [](auto& d) { return d.ExpresionFechaActual(); }, "CURRENT_DATE", "CURRENT_DATE",
     "CAST(CURRENT_TIMESTAMP AS date)"},
    {"sumar semanas", [](auto& d) { return d.ExpresionSumarFecha("f.alta", "n + 1", uisSemana); },
     "DATE_ADD(f.alta, INTERVAL n + 1 week)", "(f.alta + ((n + 1) * INTERVAL '1 week'))",
     "DATEADD(week, n + 1, f.alta)"},
    {"posición", [](auto& d) { return d.ExpresionPosicionCadena("'-'", "codigo"); },
     "LOCATE('-', codigo)", "POSITION('-' IN codigo)", "CHARINDEX('-', codigo)"},
    {"relleno", [](auto& d) { return d.ExpresionRellenarIzquierda("numero", 6, "'0'"); },
     "LPAD(numero, 6, '0')", "LPAD(numero, 6, '0')",
     "RIGHT(REPLICATE('0', 6) + CONVERT(nvarchar(max), numero), 6)"},
    {"agregación ordenada",
     [](auto& d) { return d.ExpresionAgregacionTexto("nombre", "', '", "nombre", false); },
     "GROUP_CONCAT(nombre ORDER BY nombre SEPARATOR ', ')",
     "STRING_AGG(nombre, ', ' ORDER BY nombre)",
     "STRING_AGG(nombre, ', ') WITHIN GROUP (ORDER BY nombre)"},
    {"agregación con orden en blanco",
     [](auto& d) { return d.ExpresionAgregacionTexto("nombre", "';'", " \t", false); },
     "GROUP_CONCAT(nombre SEPARATOR ';')", "STRING_AGG(nombre, ';')", "STRING_AGG(nombre, ';')"},
    {"igualdad nula segura", [](auto& d) { return d.ExpresionIgualdadNulaSegura("a.x", "b.x"); },
     "((a.x = b.x) OR (a.x IS NULL AND b.x IS NULL))",
     "((a.x = b.x) OR (a.x IS NULL AND b.x IS NULL))",
     "((a.x = b.x) OR (a.x IS NULL AND b.x IS NULL))"},
    {"entero de 64 bits", [](auto& d) { return d.ExpresionEntero64("total"); },
     "CAST(total AS SIGNED)", "CAST(total AS BIGINT)", "CAST(total AS BIGINT)"},
    {"procedimiento", [](auto& d) { return d.SentenciaLlamarProcedimiento("app.alta", ":a, :b"); },
     "CALL `app`.`alta`(:a, :b)", "CALL \"app\".\"alta\"(:a, :b)", "EXEC [app].[alta] :a, :b"},
    {"procedimiento sin parámetros",
     [](auto& d) { return d.SentenciaLlamarProcedimiento("recalcular", "  "); },
     "CALL `recalcular`(  )", "CALL \"recalcular\"(  )", "EXEC [recalcular]"},
    {"tabla bloqueada", [](auto& d) { return d.TablaConBloqueoActualizacion("facturas f"); },
     "facturas f", "facturas f", "facturas f WITH (UPDLOCK, ROWLOCK)"},
    {"cláusula de bloqueo", [](auto& d) { return d.ClausulaBloqueoActualizacion(); }, "FOR UPDATE",
     "FOR UPDATE", ""},
};

// One dialect per engine, in the same order as the expected-text columns.
const TMotorBBDD Motores[] = {mbMariaDB, mbPostgreSQL, mbSQLServer};

} // namespace

TEST(DialectosSql, TextoPorMotor) {
    for (TMotorBBDD motor : Motores) {
        const auto dialecto = CrearDialectoSql(motor);
        ASSERT_EQ(dialecto->GetMotor(), motor);
        for (const auto& caso : Casos) {
            // Any engine other than MariaDB and PostgreSQL reads the SQL Server column.
            const char* esperado = motor == mbMariaDB      ? caso.MariaDB
                                   : motor == mbPostgreSQL ? caso.PostgreSQL
                                                           : caso.SqlServer;
            // The failure message names the case and the engine's number, since one loop covers
            // every row.
            EXPECT_EQ(caso.Operacion(*dialecto), esperado) << caso.Caso << " en " << int(motor);
        }
    }
}

// Each of the seven units maps to its DATEADD word. A value cast from 7 is not among them and
// throws out of range.
TEST(DialectosSql, UnidadesDeIntervalo) {
    const auto dialecto = CrearDialectoSql(mbSQLServer);
    const std::pair<TUnidadIntervaloSql, const char*> unidades[] = {
        {uisSegundo, "second"}, {uisMinuto, "minute"}, {uisHora, "hour"}, {uisDia, "day"},
        {uisSemana, "week"},    {uisMes, "month"},     {uisAnio, "year"}};
    for (const auto& [unidad, palabra] : unidades)
        EXPECT_EQ(dialecto->ExpresionSumarFecha("f", "1", unidad),
                  std::string("DATEADD(") + palabra + ", 1, f)");
    EXPECT_THROW(dialecto->ExpresionSumarFecha("f", "1", static_cast<TUnidadIntervaloSql>(7)),
                 EFueraDeRango);
}

// MariaDB's two session commands are both optional, so InicializarSesionTemporal goes on when
// either fails. The other engines have none.
TEST(DialectosSql, SesionDeMariaDB) {
    const auto comandos = CrearDialectoSql(mbMariaDB)->ComandosInicializacionSesion();
    ASSERT_EQ(comandos.size(), 2u);
    EXPECT_EQ(comandos[0].Texto, "SET NAMES utf8mb4 COLLATE utf8mb4_spanish_ci");
    EXPECT_EQ(comandos[1].Texto,
              "SET SESSION wait_timeout = 28800, session interactive_timeout = 28800");
    EXPECT_FALSE(comandos[0].Obligatorio);
    EXPECT_FALSE(comandos[1].Obligatorio);
    EXPECT_TRUE(CrearDialectoSql(mbPostgreSQL)->ComandosInicializacionSesion().empty());
    EXPECT_TRUE(CrearDialectoSql(mbSQLServer)->ComandosInicializacionSesion().empty());
}

// Blank names and every empty part, including a quoted empty part ("".a), give the same empty-name
// message.
TEST(DialectosSql, Errores) {
    for (TMotorBBDD motor : Motores) {
        SCOPED_TRACE(int(motor));
        const auto d = CrearDialectoSql(motor);
        const char* vacio = "El nombre SQL no puede estar vacío.";
        for (const char* nombre : {"", " \t", "a..b", "a.", ".a", "a. .b", "\"\".a"})
            EsperarError<EArgumento>([&] { d->DelimitarNombreCompuesto(nombre); }, vacio);
        EsperarError<EArgumento>([&] { d->DelimitarIdentificador(""); }, vacio);
        EsperarError<EArgumento>([&] { d->SentenciaLlamarProcedimiento(" ", ""); }, vacio);

        // The checks run in this order: each row also breaks every later check.
        EsperarError<EArgumento>([&] { d->AplicarLimiteOrdenado(" \r\n", "", 0, -1); },
                                 "La sentencia SQL no puede estar vacía.");
        EsperarError<EArgumento>([&] { d->AplicarLimiteOrdenado("SELECT 1", " ", 0, -1); },
                                 "Una consulta limitada debe tener una ordenación determinista.");
        EsperarError<EFueraDeRango>([&] { d->AplicarLimiteOrdenado("SELECT 1", "1", 0, -1); },
                                    "La cantidad de filas del límite SQL debe ser mayor que cero.");
        EsperarError<EFueraDeRango>([&] { d->AplicarLimiteOrdenado("SELECT 1", "1", 1, -1); },
                                    "El desplazamiento del límite SQL no puede ser negativo.");

        EsperarError<EFueraDeRango>([&] { d->ExpresionRellenarIzquierda("x", 0, "'0'"); },
                                    "La longitud del relleno SQL debe ser mayor que cero.");
    }
    // DISTINCT aggregation is refused only on SQL Server. MariaDB drops the blank ordering, while
    // PostgreSQL keeps its ORDER BY.
    EsperarError<ENoAdmitido>(
        [] { CrearDialectoSql(mbSQLServer)->ExpresionAgregacionTexto("a", "','", "", true); },
        "La agregación de texto DISTINCT no está disponible en SQL Server.");
    EXPECT_EQ(CrearDialectoSql(mbMariaDB)->ExpresionAgregacionTexto("a", "','", "", true),
              "GROUP_CONCAT(DISTINCT a SEPARATOR ',')");
    EXPECT_EQ(CrearDialectoSql(mbPostgreSQL)->ExpresionAgregacionTexto("a", "','", "a", true),
              "STRING_AGG(DISTINCT a, ',' ORDER BY a)");
    // Engine value 3 is outside the three engines listed and throws the same error as the factory.
    EsperarError<EFueraDeRango>([] { CrearDialectoSql(static_cast<TMotorBBDD>(3)); },
                                "Motor de base de datos no reconocido.");
}
