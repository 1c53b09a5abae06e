// Which statements the layer treats as reads, safe to run again after a reconnection.
#include "accesodatos/Enlace.h"

#include <gtest/gtest.h>

using almacora::datos::SoloLee;

TEST(SoloLee, SoloLasLecturasSinEfectosSeRepiten) {
    struct TCaso {
        const char* Sql;
        bool Lee;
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
    };
    for (const auto& caso : casos)
        EXPECT_EQ(SoloLee(caso.Sql), caso.Lee) << caso.Sql;
}
