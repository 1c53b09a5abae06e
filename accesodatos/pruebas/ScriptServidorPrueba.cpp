// Scripts on the real server: each tricky script run by the layer and by the mariadb
// command-line client into two databases must leave the same schema and data.
#include "Servidores.h"
#include "accesodatos/Script.h"
#include "comun/Archivos.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>
#include <tuple>

namespace almacora::datos::pruebas {
namespace {

using TFilas = std::vector<std::vector<TCampo>>;

// Runs ASql and returns every row. The value is bound to :BASE only when the query declares a
// parameter, so queries without one can pass any ABase, or "" as the test below does, and the
// binding is skipped.
TFilas Filas(TConexion& C, const std::string& ASql, const std::string& ABase) {
    TConsulta q(C);
    q.AsignarSQL(ASql);
    if (!q.Parametros().empty())
        q.AsignarParametro("BASE", ABase);
    q.Abrir();
    return q.Filas();
}

// A database's schema and contents, gathered so that two databases can be compared with the
// defaulted ==. Datos holds one row set for each entry of Tablas, in the same order. Objetos
// counts tables, routines and triggers but not columns, so a script that created nothing gives 0.
struct TInstantanea {
    TFilas Tablas, Columnas, Rutinas, Disparadores;
    std::vector<TFilas> Datos;
    bool operator==(const TInstantanea&) const = default;
    std::size_t Objetos() const { return Tablas.size() + Rutinas.size() + Disparadores.size(); }
};

// Each information_schema query is ordered by name, so two databases whose objects were created in
// different orders still compare equal row by row.
TInstantanea Instantanea(TConexion& C, const std::string& ABase) {
    TInstantanea r;
    r.Tablas = Filas(
        C,
        "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = :BASE "
        "ORDER BY 1",
        ABase);
    r.Columnas = Filas(
        C,
        "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLLATION_NAME "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = :BASE ORDER BY 1, ORDINAL_POSITION",
        ABase);
    r.Rutinas = Filas(C,
                      "SELECT ROUTINE_NAME, ROUTINE_TYPE, ROUTINE_DEFINITION, PARAMETER_STYLE FROM "
                      "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = :BASE ORDER BY 1",
                      ABase);
    r.Disparadores =
        Filas(C,
              "SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, ACTION_STATEMENT, SQL_MODE "
              "FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = :BASE ORDER BY 1",
              ABase);
    // Every row of Tablas is read, views included, since TABLES lists them too. t[0] is
    // TABLE_NAME, and the rows are ordered by their first column. These SELECTs have no :BASE, so
    // Filas skips the binding.
    for (const auto& t : r.Tablas)
        r.Datos.push_back(
            Filas(C, "SELECT * FROM `" + ABase + "`.`" + *t[0] + "` ORDER BY 1", ABase));
    return r;
}

// Dropping first means a database left over from an earlier run starts empty.
void CrearBase(TConexion& C, const std::string& ABase) {
    C.Ejecutar("DROP DATABASE IF EXISTS `" + ABase + "`");
    C.Ejecutar("CREATE DATABASE `" + ABase + "`");
}

// Batched and one statement at a time, the layer must leave what the client leaves.
class ScriptComoCliente : public testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(ScriptComoCliente, DejaElMismoEsquemaQueElCliente) {
    const auto [nombre, enLotes] = GetParam();
    const std::filesystem::path ruta = std::filesystem::path(ALMACORA_SCRIPTS_PRUEBA) / nombre;
    const std::string cnf = Entorno("ALMACORA_PRUEBA_MARIADB_CLIENTE_CNF");
    const std::string capa = NombreBase("capa"), cliente = NombreBase("cliente");

    TConexion admin;
    ConfigurarMariaDb(admin);
    admin.Conectar();
    CrearBase(admin, capa);
    CrearBase(admin, cliente);

    TConexion c;
    ConfigurarMariaDb(c);
    // The layer's connection works in capa, so the script's unqualified names land there. admin
    // has no database and reads both.
    c.Database = capa;
    c.Conectar();
    TScript s(c);
    s.SQL = LeerArchivoBinario(ruta);
    s.EnLotes = enLotes;
    ASSERT_NO_THROW(s.Ejecutar());
    // For lotes.sql, batching must save more than five round trips. One statement at a time means
    // exactly one send per statement. Other scripts run in batches get no count check.
    if (enLotes && std::string_view(nombre) == "lotes.sql") {
        EXPECT_LT(s.Envios(), s.SentenciasEjecutadas() - 5);
    } else if (!enLotes) {
        EXPECT_EQ(s.Envios(), s.SentenciasEjecutadas());
    }

    // The client reads the same file with the same options file and character set. Its output is
    // discarded, and only its exit status is checked.
    std::string orden = "mariadb --defaults-extra-file='" + cnf +
                        "' --default-character-set=utf8mb4 '" + cliente + "' < '" + ruta.string() +
                        "' > /dev/null";
    ASSERT_EQ(std::system(orden.c_str()), 0)
        << "el cliente mariadb falló (¿está instalado?): " << orden;

    // Both snapshots are read through admin. A must create something, so that two empty databases
    // cannot pass as equal.
    TInstantanea a = Instantanea(admin, capa), b = Instantanea(admin, cliente);
    EXPECT_GT(a.Objetos(), 0u);
    EXPECT_EQ(a.Tablas, b.Tablas);
    EXPECT_EQ(a.Columnas, b.Columnas);
    EXPECT_EQ(a.Rutinas, b.Rutinas);
    EXPECT_EQ(a.Disparadores, b.Disparadores);
    EXPECT_EQ(a.Datos, b.Datos);
    // The drops are reached only if no ASSERT above has ended the test early.
    admin.Ejecutar("DROP DATABASE `" + capa + "`");
    admin.Ejecutar("DROP DATABASE `" + cliente + "`");
}

// Eight scripts, each run batched and unbatched: sixteen cases.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptComoCliente,
    testing::Combine(testing::Values("procedimientos_dolar.sql", "disparador_barras.sql",
                                     "volcado_dobles.sql", "delimitador_primera_linea.sql",
                                     "textos.sql", "bom_crlf.sql", "varias_sentencias.sql",
                                     "lotes.sql"),
                     testing::Bool()),
    [](const auto& AInfo) {
        // The name is the file name up to its first dot plus the mode, e.g. "lotes.sql" batched
        // gives "lotes_en_lotes".
        std::string n = std::get<0>(AInfo.param);
        return n.substr(0, n.find('.')) +
               (std::get<1>(AInfo.param) ? "_en_lotes" : "_de_una_en_una");
    });

// A statement that fails inside what would be a batch: with batches and without, the
// statements before it are done, none after it runs, the error is its own, and nothing is
// sent twice (a batch that failed is never sent again, in part or whole). A handler that
// may answer eaContinue turns batches off: it goes on right after the failed statement.
// USE in the middle moves the rest to the other database.
TEST(ScriptErrores, FalloEnMedioDeUnLoteComoDeUnaEnUna) {
    TConexion c;
    ConfigurarMariaDb(c);
    c.Conectar();
    const std::string primera = NombreBase("lote"), otra = primera + "_otra";
    struct TDesenlace {
        int Codigo = 0;
        std::size_t Ejecutadas = 0;
        TFilas Primera, Otra, Despues;
        bool operator==(const TDesenlace&) const = default;
    };
    // The first failure is an unknown table, error 1146. The second is an unclosed parenthesis, a
    // syntax error, 1064.
    for (const char* fallo : {"INSERT INTO no_existe VALUES (1)", "INSERT INTO u VALUES (2"})
        for (bool continuar : {false, true}) {
            // Index 0 is the one-by-one run and index 1 the batched run. They are filled in that
            // order and compared after both.
            TDesenlace desenlaces[2];
            for (bool enLotes : {false, true}) {
                // Both databases are recreated for every run, so each mode starts from the same
                // state.
                CrearBase(c, primera);
                CrearBase(c, otra);
                c.Ejecutar("USE `" + primera + "`");
                TScript s(c);
                s.EnLotes = enLotes;
                // Ten statements. The failing one is the seventh, after the USE that switches to
                // otra, and three follow it.
                s.SQL = "CREATE TABLE t (a INT PRIMARY KEY);\nINSERT INTO t VALUES (1);\nUSE `" +
                        otra +
                        "`;\nCREATE TABLE u (a INT);\nINSERT INTO u VALUES (1);\nINSERT INTO u "
                        "VALUES (2);\n" +
                        fallo +
                        ";\nINSERT INTO u VALUES (3);\nCREATE TABLE despues (a INT);\nINSERT "
                        "INTO despues VALUES (1);\n";
                TDesenlace& d = desenlaces[enLotes];
                std::string fallida;
                // The handler writes into the current outcome through the reference d. It receives
                // the failed statement without its ';', which the check below relies on.
                if (continuar)
                    s.OnError = [&](const EBaseDatos& e, const std::string& ASentencia,
                                    TAccionError& AAccion) {
                        fallida = ASentencia;
                        d.Codigo = e.Codigo();
                        AAccion = TAccionError::eaContinue;
                    };
                // Without a handler Ejecutar must throw. With eaContinue it must return normally.
                try {
                    s.Ejecutar();
                    EXPECT_TRUE(continuar) << fallo;
                } catch (const EBaseDatos& e) {
                    EXPECT_FALSE(continuar) << fallo;
                    d.Codigo = e.Codigo();
                }
                if (continuar) {
                    EXPECT_EQ(fallida, fallo);
                }
                // This count includes the failed statement: seven when stopping, ten when
                // continuing.
                d.Ejecutadas = s.SentenciasEjecutadas();
                // These queries name their databases in full, so they do not depend on where the
                // script's USE left c. "" is passed because they have no :BASE.
                d.Primera = Filas(c, "SELECT a FROM `" + primera + "`.t ORDER BY 1", "");
                d.Otra = Filas(c, "SELECT a FROM `" + otra + "`.u ORDER BY 1", "");
                // This gives one row if the table despues exists and none otherwise.
                d.Despues = Filas(c,
                                  "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                  "TABLE_SCHEMA = :BASE AND TABLE_NAME = 'despues'",
                                  otra);
                // Two batches around USE, the second failing; with a handler, one by one.
                EXPECT_EQ(s.Envios(), enLotes && !continuar ? 3u : s.SentenciasEjecutadas())
                    << fallo;
            }
            EXPECT_EQ(desenlaces[0], desenlaces[1]) << fallo;
            // fallo[12] is the first letter of the table name: 'n' for no_existe, 'u' for the
            // syntax error.
            EXPECT_EQ(desenlaces[1].Codigo, fallo[12] == 'n' ? 1146 : 1064) << fallo;
            // u holds 1 and 2 when stopping, and also 3 when continuing past the failure.
            EXPECT_EQ(desenlaces[1].Otra.size(), continuar ? 3u : 2u);
            EXPECT_EQ(desenlaces[1].Despues.size(), continuar ? 1u : 0u);
            EXPECT_EQ(desenlaces[1].Ejecutadas, continuar ? 10u : 7u);
        }
    c.Ejecutar("DROP DATABASE `" + primera + "`");
    c.Ejecutar("DROP DATABASE `" + otra + "`");
}

// The error event: which statements run for each action, and whether Ejecutar fails.
TEST(ScriptErrores, AccionesDelEventoDeError) {
    struct TCaso {
        TAccionError Accion;
        bool Lanza;
        int Filas; // rows in t after the script
    };
    // Only eaContinue runs the third insert. eaAbort stops without throwing, while eaFail and
    // eaException stop and throw.
    const TCaso casos[] = {{TAccionError::eaAbort, false, 1},
                           {TAccionError::eaFail, true, 1},
                           {TAccionError::eaException, true, 1},
                           {TAccionError::eaContinue, false, 2}};
    TConexion c;
    ConfigurarMariaDb(c);
    const std::string base = NombreBase("errores");
    c.Conectar();
    CrearBase(c, base);
    c.Ejecutar("USE `" + base + "`");
    for (const auto& caso : casos) {
        // The table is recreated for each case, so its row count reflects that case alone.
        c.Ejecutar("DROP TABLE IF EXISTS t");
        c.Ejecutar("CREATE TABLE t (a INT)");
        TScript s(c);
        s.SQL = "INSERT INTO t VALUES (1);\nINSERT INTO no_existe VALUES (1);\nINSERT INTO t "
                "VALUES (2);";
        std::string fallida;
        int codigo = 0;
        s.OnError = [&](const EBaseDatos& e, const std::string& ASentencia, TAccionError& AAccion) {
            fallida = ASentencia;
            codigo = e.Codigo();
            AAccion = caso.Accion;
        };
        if (caso.Lanza)
            EXPECT_THROW(s.Ejecutar(), EBaseDatos);
        else
            EXPECT_NO_THROW(s.Ejecutar());
        EXPECT_EQ(fallida, "INSERT INTO no_existe VALUES (1)");
        EXPECT_EQ(codigo, 1146);
        // Escalar returns the count as text, so it is compared with to_string.
        EXPECT_EQ(Escalar(c, "SELECT COUNT(*) FROM t"), std::to_string(caso.Filas));
    }
    // Without a handler the error propagates with the server's number and state.
    TScript s(c);
    // SIGNAL raises a user error, number 1644. what() is '#', then the SQLSTATE, then the message,
    // with no separator.
    s.SQL = "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Saldo insuficiente'";
    try {
        s.Ejecutar();
        ADD_FAILURE() << "debía fallar";
    } catch (const EBaseDatos& e) {
        EXPECT_EQ(e.Codigo(), 1644);
        EXPECT_STREQ(e.what(), "#45000Saldo insuficiente");
    }
    c.Ejecutar("DROP DATABASE `" + base + "`");
}

} // namespace
} // namespace almacora::datos::pruebas
