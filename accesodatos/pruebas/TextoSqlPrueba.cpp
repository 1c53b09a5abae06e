// Which statements the layer treats as reads, safe to run again after a reconnection.
#include "accesodatos/Enlace.h"
#include "accesodatos/SesionSql.h"

#include <gtest/gtest.h>

using almacora::datos::SoloLee;

constexpr int Ambos = 0, MySql = 1, PostgreSql = 2;

TEST(SoloLee, SoloLasLecturasSinEfectosSeRepiten) {
    struct TCaso {
        const char* Sql;
        bool Lee;
        int Servidor = Ambos;
    };
    const TCaso casos[] = {
        {"SELECT * FROM t", true},
        {"  (SELECT 1) UNION (SELECT 2)", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"show tables", true},
        {"DESCRIBE t", true},
        {"EXPLAIN SELECT * FROM t", true},
        {"VALUES (1), (2)", true},
        {"EXPLAIN ANALYZE DELETE FROM t", false}, // runs the DELETE
        {"ANALYZE UPDATE t SET a = 1", false},
        {"SELECT a INTO @v FROM t", false},
        {"SELECT * FROM t FOR UPDATE", false},
        {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", false},
        {"SELECT nextval('s')", false},
        {"INSERT INTO t VALUES (1)", false},
        {"CALL p()", false},
        // One text that holds several statements (scripts run with multi-statements on).
        {"SELECT 1; DROP TABLE t", false},
        {"SELECT 1; CALL p()", false},
        {"SELECT 1; TRUNCATE t", false},
        {"SHOW TABLES; DROP TABLE t", false},
        {"SELECT 1 /*!50000 ; DELETE FROM t */", false, MySql}, // a conditional comment is run
        {"SELECT 'a\\'; DROP TABLE t; -- '", false}, // NO_BACKSLASH_ESCAPES ends it early
        {"SELECT \"a\\\"; DROP TABLE t; -- \"", false},
        {"SELECT 1 /* /* */ ' */; DROP TABLE t; -- '", false, PostgreSql}, // nested comments
        {"SELECT $$--$$; DROP TABLE t", false, PostgreSql},
        {"SELECT E'\\''; DROP TABLE t; -- '", false, PostgreSql},
        {"SELECT 1;", true},
        {"SELECT 'a;b', \"c;d\", `e;f` FROM t -- g;h\n# i;j\n/* k;l */", true, MySql},
        {"SELECT 'a;b', $x$c;d$x$ FROM t -- g;h\n/* /* k;l */ */", true, PostgreSql},
        {"SHOW CREATE TABLE t", true},
        {"SELECT updated_at, into_x FROM t", true}, // whole words only
        // Sequences, locks and answers that belong to the lost session.
        {"SELECT NEXT VALUE FOR s", false},
        {"select next value for s", false},
        {"SELECT PREVIOUS VALUE FOR s", false},
        {"SELECT lastval(s)", false},
        {"SELECT setval(s, 10)", false},
        {"SELECT currval('s')", false},
        {"SELECT * FROM t LOCK IN SHARE MODE", false},
        {"SELECT * FROM t FOR SHARE", false},
        {"SELECT * FROM t FOR NO KEY UPDATE", false},
        {"SELECT GET_LOCK('x', 1)", false},
        {"SELECT LAST_INSERT_ID()", false},
        {"SELECT 1 INTO OUTFILE '/tmp/x'", false},
        {"/*!40101 SELECT 1 INTO @a */", false},
        {"DESCRIBE DELETE FROM t", false},
        {"", false},
    };
    for (const auto& caso : casos)
        for (bool mySql : {true, false}) {
            if (caso.Servidor != Ambos && (caso.Servidor == MySql) != mySql)
                continue;
            EXPECT_EQ(SoloLee(caso.Sql, mySql), caso.Lee)
                << caso.Sql << (mySql ? " (MariaDB)" : " (PostgreSQL)");
        }
}

// SHOW with WHERE may run a subquery or a function; under a character set whose second
// bytes may be ASCII, text with bytes above 127 is not read here as the server reads it.
TEST(SoloLee, ShowConWhereYJuegosAmbiguosNoSeRepiten) {
    EXPECT_FALSE(SoloLee("SHOW TABLES WHERE (SELECT NEXTVAL(s)) > 0", true));
    EXPECT_FALSE(SoloLee("show databases where f() > 0", true));
    EXPECT_TRUE(SoloLee("SHOW TABLES LIKE 'a%'", true));
    EXPECT_TRUE(SoloLee("SELECT '\x81\\'", true));
    EXPECT_FALSE(SoloLee("SELECT '\x81\\'", true, true));
    EXPECT_TRUE(SoloLee("SELECT 'a'", true, true));
}

// A statement joins a batch only when the server ends it exactly where the script does.
TEST(CabeEnLote, SoloSiElServidorLoCortaDondeElScript) {
    using almacora::datos::CabeEnLote;
    struct TCaso {
        const char* Sql;
        bool Cabe;
        bool Ambiguo = false;
        unsigned long Version = 101100;
    };
    const TCaso casos[] = {
        {"INSERT INTO t VALUES (1)", true},
        {"INSERT INTO t VALUES (1) -- nota\n", true},
        // The server takes "--" before a control byte as a comment that would swallow
        // the ";" joining the next statement.
        {"CREATE PROCEDURE p() --\x7F"
         "x",
         false},
        {"INSERT INTO t VALUES (1) --\x01", false},
        {"INSERT INTO t VALUES (1) # nota", false},
        {"INSERT INTO t VALUES (1) --\xA0", false}, // a blank or not, by character set
        {"INSERT INTO t VALUES (1--1)", true},
        {"INSERT INTO t VALUES ('\x81\\')", false},
        {"INSERT INTO t VALUES ('\xC3\xB1')", false, true},
        {"INSERT INTO t VALUES ('n')", true, true},
        {"SET @a = 1", false},
        {"CALL p()", false},
        // Conditional comments as a 10.11 server reads them: one it skips hides nothing
        // of the statement, one it runs is read inside, and with the version unknown a
        // version-gated one keeps the statement out.
        {"INSERT INTO t VALUES (1) /*!99999 # */", true},
        {"INSERT INTO t VALUES (1) /*!40101 # */", false},
        {"INSERT INTO t VALUES (1) /*M!999999 '*/", true},
        {"INSERT INTO t VALUES (1) /*!99999 ", false},
        {"/*!99999 INSERT */ SET @a = 1", false},
        {"/*!40101 INSERT INTO t VALUES (1) */", true},
        {"INSERT INTO t VALUES (1) /*!50000 */", false, false, 0},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(CabeEnLote(caso.Sql, {{}, caso.Version, caso.Ambiguo}), caso.Cabe) << caso.Sql;
}

// A statement that may set sql_mode is told by what the server runs of it.
TEST(NoCambiaModo, ComentariosSegunLaVersionDelServidor) {
    using almacora::datos::NoCambiaModo;
    struct TCaso {
        const char* Sql;
        bool NoCambia;
        unsigned long Version = 101100;
    };
    const TCaso casos[] = {
        {"INSERT INTO t VALUES (1)", true},
        {"SET sql_mode = 'NO_BACKSLASH_ESCAPES'", false},
        {"/*!99999 INSERT */ SET sql_mode = 'NO_BACKSLASH_ESCAPES'", false},
        {"/*!40101 SET sql_mode = '' */", false},
        {"/*!99999 SET sql_mode = '' */ SELECT 1", true},
        {"/*!40101 SELECT 1 */", true},
        {"/*!40101 SELECT 1 */", false, 0},
        {"CALL p()", false},
        {"SET STATEMENT sql_mode = '' FOR SELECT 1", false},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(NoCambiaModo(caso.Sql, caso.Version), caso.NoCambia) << caso.Sql;
}

// What a statement leaves in its session, read as the server reads it.
TEST(ClasificarSesion, SoloLoLiteralSeRepite) {
    using almacora::datos::ClasificarSesion;
    using almacora::datos::TEfectoSesion;
    using almacora::datos::TLecturaSql;
    constexpr auto N = TEfectoSesion::Ninguno, R = TEfectoSesion::Repetible,
                   I = TEfectoSesion::Irrepetible;
    struct TCaso {
        const char* Sql;
        TEfectoSesion Efecto;
        TLecturaSql Lectura = {{}, 101100, false};
    };
    const TCaso casos[] = {
        {"INSERT INTO t VALUES (1)", N},
        {"SET sql_mode = 'ANSI_QUOTES'", R},
        {"SET SESSION sql_mode = DEFAULT, @@session.autocommit = 0, time_zone = '+01:00'", R},
        {"set @a = 1, @b = 'x', @c = -2.5, @d = NULL, @e := TRUE", R},
        {"SET @s = @@sql_mode", R},
        {"SET sql_mode = @s", R},
        // Values the session computes as it goes, and a setting the next insert uses up.
        {"SET @pid = @@last_insert_id", I},
        {"SET @t = @@session.timestamp", I},
        {"SET insert_id = 100", I},
        {"SET NAMES utf8mb4 COLLATE utf8mb4_bin", R},
        {"SET CHARACTER SET 'latin1'", R},
        {"/*!40101 SET NAMES utf8mb4 */", R},
        {"SET @a = 1; SET sql_mode = ''", R},
        // Computed values: running them again would compute (and maybe write) again.
        {"SET @n = NEXTVAL(s)", I},
        {"SET @x = f()", I},
        {"SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')", I},
        {"SET sql_mode = (SELECT 'ANSI')", I},
        {"SET @a = 1, @b = f()", I},
        {"SET NAMES utf8mb4, sql_mode = UPPER('ansi')", I},
        {"SET @a = 1; INSERT INTO t VALUES (1)", I},
        {"SET /* c */ @x = f() -- ;\n", I},
        // The settings of SET STATEMENT last for its statement alone, however written.
        {"SET STATEMENT max_statement_time = 100 FOR INSERT INTO t VALUES (1)", N},
        {"SET /*!STATEMENT*/ max_statement_time = 100 FOR INSERT INTO t VALUES (1)", N},
        {"SET STATEMENT max_statement_time = 1 FOR SELECT @a := 1", I},
        // A version the server has not reached: skipped by it.
        {"/*!99999 SET @x = f() */", N},
        {"SET @a = 1 /*!99999 + f() */", R},
        {"SET @a = 1 /*!50000 + f() */", I},
        {"SET @a = 1 /*!50000 + f() */", I, {{}, 0, false}}, // version unknown
        {"SET GLOBAL max_connections = 100", N},
        {"SET GLOBAL a = 1, b = 2", N},
        {"SET GLOBAL a = 1, SESSION b = 2", I},
        {"SET @@global.a = 1, @@session.b = 2", I},
        {"SET PASSWORD = PASSWORD('x')", N},
        {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED", I},
        {"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED", R},
        {"SET ROLE r", I},
        {"PREPARE p FROM 'SET sql_mode = ''ANSI'''", I},
        {"EXECUTE p", I},
        {"CALL p()", I},
        {"SELECT 1 INTO @a", I},
        {"SELECT @a := 1", I},
        {"SELECT GET_LOCK('a', 1)", I},
        {"LOCK TABLES t WRITE", I},
        {"CREATE TEMPORARY TABLE t (a INT)", I},
        {"CREATE OR REPLACE TEMPORARY TABLE t (a INT)", I},
        {"CREATE TABLE temporary (a INT)", N},
        // Read in the session's mode: here the text closes only without escapes.
        {"SET @a = 'x\\'; SET @b = f() -- '", R},
        {"SET @a = 'x\\'; SET @b = f() -- '", I, {{.SinEscapes = true}, 101100, false}},
        // A set whose second bytes may be a quote or a backslash.
        {"SET @a = '\x81\\'", I, {{}, 101100, true}},
        {"SET @a = 'a'", R, {{}, 101100, true}},
        {"SET @a = 'x", I}, // not closed
    };
    for (const auto& caso : casos)
        EXPECT_EQ(ClasificarSesion(caso.Sql, caso.Lectura).Efecto, caso.Efecto) << caso.Sql;
    const TLecturaSql l{{}, 101100, false};
    EXPECT_EQ(ClasificarSesion("SET NAMES gbk", l).JuegoAmbiguo, true);
    EXPECT_TRUE(ClasificarSesion("SET character_set_client = @c", l).JuegoDesconocido);
    EXPECT_FALSE(ClasificarSesion("SET NAMES gbk", l).JuegoDesconocido);
    EXPECT_EQ(ClasificarSesion("SET NAMES 'utf8mb4'", l).JuegoAmbiguo, false);
    EXPECT_EQ(ClasificarSesion("SET @a = 1", l).JuegoAmbiguo, std::nullopt);
}
