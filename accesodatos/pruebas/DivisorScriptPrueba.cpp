// The splitter on its own: what each statement looks like once split.
#include "accesodatos/DivisorScript.h"
#include "comun/Errores.h"

#include <gtest/gtest.h>

using almacora::datos::DividirScript;
using V = std::vector<std::string>;

struct TCaso {
    const char* Nombre;
    std::string Texto;
    V Esperado;
};

class Divisor : public testing::TestWithParam<TCaso> {};

TEST_P(Divisor, DivideComoElCliente) {
    EXPECT_EQ(DividirScript(GetParam().Texto), GetParam().Esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Divisor,
    testing::Values(
        TCaso{"simple", "SELECT 1;\nSELECT 2;", V{"SELECT 1", "SELECT 2"}},
        TCaso{"sin_delimitador_final", "SELECT 1;\n  SELECT 2\n\n", V{"SELECT 1", "SELECT 2"}},
        TCaso{"delimitador_pegado",
              "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END$$\nDELIMITER ;\nSELECT 3;",
              V{"CREATE PROCEDURE p() BEGIN SELECT 1; END", "SELECT 3"}},
        TCaso{"delimitador_minusculas",
              "  delimiter //\nSELECT 1; SELECT 2 //\nDelimiter ;\nSELECT 3;",
              V{"SELECT 1; SELECT 2", "SELECT 3"}},
        TCaso{"delimitador_sensible_a_mayusculas", "DELIMITER GO\nSELECT 1 go\nGO\n",
              V{"SELECT 1 go"}},
        TCaso{"comillas", "SELECT 'a;b', \"c;d\", `e;f`, x'3B', b'0';",
              V{"SELECT 'a;b', \"c;d\", `e;f`, x'3B', b'0'"}},
        TCaso{"escapes", "SELECT 'it''s;', 'it\\'s;', 'fin\\\\';SELECT 2;",
              V{"SELECT 'it''s;', 'it\\'s;', 'fin\\\\'", "SELECT 2"}},
        TCaso{"comentarios", "SELECT 1 -- no; \n, 2 # tampoco;\n, /* ni; esto */3;",
              V{"SELECT 1 \n, 2 \n,  3"}},
        TCaso{"menos_menos_sin_blanco", "SELECT 1--1;", V{"SELECT 1--1"}},
        TCaso{"linea_que_empieza_por_dos_guiones", "--comentario\nSELECT 1;", V{"SELECT 1"}},
        TCaso{"condicionales_varios_en_una_linea",
              "/*!40101 SET @a=1*/;/*M!100100 SET @b=2 */; /*!40101 SET @c=3;*/",
              V{"/*!40101 SET @a=1*/", "/*M!100100 SET @b=2 */", "/*!40101 SET @c=3", "*/"}},
        TCaso{"bom_y_crlf", "\xEF\xBB\xBFSELECT 1;\r\nSELECT\r\n2;\r\n",
              V{"SELECT 1", "SELECT\n2"}},
        TCaso{"linea_sandbox",
              "/*M!999999\\- enable the sandbox mode */\nDELIMITER $$\nSELECT 5$$\n",
              V{"SELECT 5"}},
        TCaso{"ordenes_del_cliente",
              "use mi base\nSELECT 1\\g charset latin1;\n\\c\nquit\nSELECT 2;",
              V{"USE `mi`", "SELECT 1", "SET NAMES 'latin1'"}},
        TCaso{"comentario_en_condicional_de_varias_lineas",
              "DELIMITER ;;\n/*!50003 TRIGGER tb BEFORE INSERT ON t FOR EACH ROW BEGIN\n"
              "  /* nota; */ SET NEW.a = 1;\nEND */;;\n",
              V{"/*!50003 TRIGGER tb BEFORE INSERT ON t FOR EACH ROW BEGIN\n   SET NEW.a = 1;\nEND "
                "*/"}},
        TCaso{"orden_corta_sigue_tras_su_argumento", "\\d $$ SELECT 1$$\nSELECT 2$$\n",
              V{"SELECT 1", "SELECT 2"}},
        TCaso{"salir_envia_lo_pendiente", "SELECT 1;\nSELECT 5 \\q SELECT 7;\nSELECT 8;",
              V{"SELECT 1", "SELECT 5"}},
        TCaso{"blancos_y_vacias", " ;\n;;\n   \n", V{}},
        TCaso{"comentario_antes_del_delimitador_no_deja_blanco_delante",
              "SELECT 1 /* c */;\rSELECT 2 /* d */\\gSELECT 3;",
              V{"SELECT 1", "SELECT 2", "SELECT 3"}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Nombre); });

TEST(DivisorErrores, TextoSinCerrarOOrdenPeligrosaNoEjecutaNada) {
    for (const char* texto : {"SELECT 1; SELECT 'abierto;", "SELECT 1; /* sin cerrar",
                              "SELECT 1; SELECT `x", "SELECT 1;\nsource /etc/passwd\n",
                              "SELECT 1; \\! ls\n", "DELIMITER\nSELECT 1;", "DELIMITER \\\\\n"}) {
        EXPECT_THROW(DividirScript(texto), almacora::EArgumento) << texto;
    }
    // The client refuses a NUL byte; it would otherwise reach the server inside a statement.
    EXPECT_THROW(DividirScript(std::string("SELECT 1;\nSELECT 'a\0b';\n", 24)),
                 almacora::EArgumento);
}
