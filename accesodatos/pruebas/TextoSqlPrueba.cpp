// Which statements the layer treats as reads, safe to run again after a reconnection.
#include "accesodatos/Enlace.h"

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
