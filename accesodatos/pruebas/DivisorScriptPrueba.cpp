// The splitter on its own: what each statement looks like once split.
#include "accesodatos/DivisorScript.h"
#include "comun/Errores.h"

#include <gtest/gtest.h>
#include <optional>

using almacora::datos::DividirScript;
using V = std::vector<std::string>;

using almacora::datos::TModoSql;

struct TCaso {
    const char* Nombre;
    std::string Texto;
    V Esperado;
    TModoSql Modo = {}; // the session's, as the server reports it
};

class Divisor : public testing::TestWithParam<TCaso> {};

// A source that gives ATexto APieza bytes at a time.
almacora::datos::TFuenteScript Fuente(const std::string& ATexto, std::size_t APieza) {
    return [&ATexto, APieza, pos = std::size_t{0}](std::string& ADestino) mutable {
        if (pos >= ATexto.size())
            return false;
        ADestino.append(ATexto, pos, APieza);
        pos += APieza;
        return true;
    };
}

TEST_P(Divisor, DivideComoElCliente) {
    EXPECT_EQ(DividirScript(GetParam().Texto, GetParam().Modo), GetParam().Esperado);
    // Read as a stream, whatever the size of its pieces: the same statements, and as
    // many bytes read (all of them, or up to "quit").
    almacora::datos::TLectorScript entero(GetParam().Texto);
    entero.AsignarModo(GetParam().Modo);
    while (entero.Siguiente()) {
    }
    EXPECT_LE(entero.Leidos(), GetParam().Texto.size());
    for (std::size_t pieza : {1, 3, 64}) {
        almacora::datos::TLectorScript lector(Fuente(GetParam().Texto, pieza), "utf8mb4");
        lector.AsignarModo(GetParam().Modo);
        V r;
        while (auto s = lector.Siguiente())
            r.push_back(*s);
        EXPECT_EQ(r, GetParam().Esperado) << pieza;
        EXPECT_EQ(lector.Leidos(), entero.Leidos()) << pieza;
    }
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
        TCaso{"ordenes_del_cliente", "use mi\nSELECT 1\\g charset latin1;\n\\c\nquit\nSELECT 2;",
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

// Minimal scripts of the six classes where the layer once read a script otherwise than
// the mariadb client (10.11); the expected statements are those the client's server
// received (general log). Where the client loses text silently the layer refuses the
// script instead (DivisorErroresDelCliente below).
INSTANTIATE_TEST_SUITE_P(
    ComoElCliente, Divisor,
    testing::Values(
        // 1. DELIMITER away from a line's start is text of the pending statement.
        TCaso{"delimitador_tras_sentencia_se_envia", "SELECT 1; DELIMITER $$\nSELECT 2$$\n",
              V{"SELECT 1", "DELIMITER $$SELECT 2$$"}},
        TCaso{"delimitador_como_sentencia", "SELECT 1; DELIMITER $$\n;\nSELECT 2$$\n",
              V{"SELECT 1", "SELECT 2"}},
        // 2. The argument of \d is the whole word, the delimiter in force included.
        TCaso{"barra_d_con_punto_y_coma", "\\d //;\nSELECT 2//;\nSELECT 3//\n",
              V{"SELECT 2", "SELECT 3//"}},
        TCaso{"barra_d_con_el_delimitador_vigente", "\\d ;\nSELECT 2;\n", V{"SELECT 2"}},
        TCaso{"barra_d_y_texto_detras", "SELECT 1; \\d $$ xyz\nSELECT 2$$\n",
              V{"SELECT 1", "xyz\nSELECT 2"}},
        // 3. A command inside a conditional comment ends at the comment's end.
        TCaso{"orden_en_condicional", "/*!50000 \\T salida.txt */ SELECT 1;\nSELECT 2;\n",
              V{"/*!50000 */ SELECT 1", "SELECT 2"}},
        TCaso{"delimitador_en_condicional", "/*!50000 \\d $$ */ SELECT 1;\nSELECT 2$$\n",
              V{"/*!50000 */ SELECT 1;\nSELECT 2"}},
        // 4. quit, exit, go and ego ended by the delimiter are sent; other commands run.
        TCaso{"salir_como_sentencia_se_envia", "SELECT 1;\nquit;\nexit ;\ngo;\nEGO;\nSELECT 2;\n",
              V{"SELECT 1", "quit", "exit", "go", "EGO", "SELECT 2"}},
        TCaso{"otras_ordenes_como_sentencia", "SELECT 1;\nuse x;\nclear;\nprint;\nSELECT 2;\n",
              V{"SELECT 1", "USE `x`", "SELECT 2"}},
        TCaso{"salir_en_su_linea_termina", "SELECT 1;\nquit\nSELECT 2;\n", V{"SELECT 1"}},
        // 5. How quotes read is the session's mode, never guessed from the script's text.
        TCaso{"sin_escapes",
              "SELECT 'a\\'; SELECT 2;\n",
              V{"SELECT 'a\\'", "SELECT 2"},
              {.SinEscapes = true}},
        TCaso{"comillas_ansi",
              "SELECT 1 AS \"a\\\"; SELECT 'c\\';';\n",
              V{"SELECT 1 AS \"a\\\"", "SELECT 'c\\';'"},
              {.ComillasAnsi = true}},
        TCaso{"el_texto_no_cambia_el_modo",
              "SET sql_mode='NO_BACKSLASH_ESCAPES'; SELECT 'a\\';';\n"
              "/*!99999 SET sql_mode='ANSI_QUOTES' */; SELECT \"b\\\";\";\n",
              V{"SET sql_mode='NO_BACKSLASH_ESCAPES'", "SELECT 'a\\';'",
                "/*!99999 SET sql_mode='ANSI_QUOTES' */", "SELECT \"b\\\";\""}},
        // 6. A line ending inside a comment leaves no line break behind.
        TCaso{"comentarios_en_rutina",
              "DELIMITER $$\nCREATE PROCEDURE p() BEGIN\n  /* a\n  b */\n  SELECT 1; /* c */ "
              "SELECT 2;\n  /* d */\nEND$$\n",
              V{"CREATE PROCEDURE p() BEGIN\n  \n  SELECT 1;  SELECT 2;\n  \nEND"}},
        TCaso{"comentario_de_varias_lineas", "SELECT 1 /* a\nb */, 2 /* x */\n, 3;\n",
              V{"SELECT 1  , 2 \n, 3"}},
        // 7. A line "delimiter'" that closes a text before a comment keeps its break.
        TCaso{"linea_delimiter_en_texto",
              "INSERT INTO log(t) VALUES ('a\nDELIMITER'#c\n'b');\n"
              "INSERT INTO log(t) VALUES ('a\ndelimiter' -- c\n'b');\n",
              V{"INSERT INTO log(t) VALUES ('a\nDELIMITER'\n'b')",
                "INSERT INTO log(t) VALUES ('a\ndelimiter' \n'b')"}},
        // 8. After "charset" naming a set whose second bytes may be ASCII, two-byte
        // characters are read whole (0x81 0x5C is one character in gbk).
        TCaso{"juego_gbk", "charset gbk\nSELECT '\x81\\';\nSELECT '\x81\\'';';\n",
              V{"SET NAMES 'gbk'", "SELECT '\x81\\'", "SELECT '\x81\\'';'"}},
        TCaso{"juego_sjis", "\\C sjis\nSELECT '\x95\\', \"\x95\\\";\n",
              V{"SET NAMES 'sjis'", "SELECT '\x95\\', \"\x95\\\""}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Nombre); });

// Each statement is read in the mode the session is in once the ones before it ran,
// also within one line.
TEST(LectorScript, CadaSentenciaSeLeeEnElModoDeLaSesion) {
    using almacora::datos::TLectorScript;
    TLectorScript lector("SELECT 1; SELECT 'a\\'; SELECT \"b\\\";\nSELECT 'c\\';';\n");
    EXPECT_EQ(lector.Siguiente(), "SELECT 1");
    lector.AsignarModo({.SinEscapes = true});
    EXPECT_EQ(lector.Siguiente(), "SELECT 'a\\'");
    EXPECT_EQ(lector.Siguiente(), "SELECT \"b\\\"");
    lector.AsignarModo({});
    EXPECT_EQ(lector.Siguiente(), "SELECT 'c\\';'");
    EXPECT_EQ(lector.Siguiente(), std::nullopt);
    // Without gbk's reading the same bytes leave a text open: refused.
    EXPECT_THROW(DividirScript("SELECT '\x81\\';\nSELECT 2;\n"), almacora::EArgumento);
}

// Each statement knows the line it starts on (comments and blanks before it skipped),
// from text and from a stream alike; a NUL byte in a stream is refused on its line.
TEST(LectorScript, LineaDondeEmpiezaCadaSentencia) {
    using almacora::datos::TLectorScript;
    const std::string texto = "SELECT 1;\n\n/* a\nb */ SELECT\n2; -- c\n\nDELIMITER $$\n"
                              "\n  SELECT 3$$ SELECT\n4$$\nuse x\n";
    const std::vector<std::pair<std::string, std::size_t>> esperado = {
        {"SELECT 1", 1}, {"SELECT\n2", 4}, {"SELECT 3", 9}, {"SELECT\n4", 9}, {"USE `x`", 11}};
    for (std::size_t pieza : {0, 2}) {
        TLectorScript lector =
            pieza ? TLectorScript(Fuente(texto, pieza), "utf8mb4") : TLectorScript(texto);
        std::vector<std::pair<std::string, std::size_t>> r;
        while (auto s = lector.Siguiente())
            r.emplace_back(*s, lector.Linea());
        EXPECT_EQ(r, esperado) << pieza;
    }
    const std::string conNul("SELECT 1;\nSELECT '\0';\n", 22);
    TLectorScript lector(Fuente(conNul, 4), "utf8mb4");
    EXPECT_EQ(lector.Siguiente(), "SELECT 1");
    try {
        lector.Siguiente();
        ADD_FAILURE() << "debía rechazarse";
    } catch (const almacora::EArgumento& e) {
        EXPECT_STREQ(e.what(), "El script contiene un carácter NUL en la línea 2.");
    }
}

// Where the client silently drops text (or reads it unsoundly) the layer refuses the
// script: nothing of it runs.
TEST(DivisorErroresDelCliente, TextoQueElClientePerderiaSeRechaza) {
    for (const char* texto : {// The client makes "$$SELECT" the delimiter and drops the rest.
                              "SELECT 1; DELIMITER $$\nSELECT 2$$\nSELECT 3;\n",
                              "/* c */ DELIMITER $$\nSELECT 2$$\nSELECT 3;\n",
                              "SELECT 1;\rDELIMITER $$\rSELECT 2$$\nSELECT 3;\n",
                              // The client drops what follows the argument.
                              "DELIMITER $$ SELECT 5\nSELECT 2$$\n", "DELIMITER $$ ;\nSELECT 2$$\n",
                              "SELECT 1;\n\\u x SELECT 2;\nSELECT 3;\n", "use mi base\n",
                              "charset utf8mb4 SELECT 1;\n"}) {
        EXPECT_THROW(DividirScript(texto), almacora::EArgumento) << texto;
    }
    // Comments after a command's argument are stripped as the client strips them.
    EXPECT_EQ(DividirScript("DELIMITER $$ -- rutinas\nSELECT 1$$\n"), V{"SELECT 1"});
}

// Readings kept where the client is at fault (it fails or loses text here).
TEST(DivisorErroresDelCliente, LecturaPropiaDondeElClienteFalla) {
    // The client cuts a delimiter to 15 bytes and then never finds it whole.
    EXPECT_EQ(DividirScript("DELIMITER abcdefghijklmnopq\nSELECT 1abcdefghijklmnopq\n"),
              V{"SELECT 1"});
    // The client never matches a delimiter that starts with a multi-byte character.
    EXPECT_EQ(DividirScript("DELIMITER \xC2\xA7\xC2\xA7\nSELECT 1\xC2\xA7\xC2\xA7 SELECT 2\n"),
              (V{"SELECT 1", "SELECT 2"}));
    // In "/*M!" the client takes a command's argument up to the delimiter, swallowing
    // the comment's end; the layer stops at "*/" as in "/*!".
    EXPECT_EQ(DividirScript("/*M!100000 \\T salida.txt */ SELECT 1;\nSELECT 2;\n"),
              (V{"/*M!100000 */ SELECT 1", "SELECT 2"}));
}

// A line of argument-less commands is read in one pass (it once took quadratic time).
TEST(DivisorRendimiento, OrdenesSinArgumentoEnUnaLineaLarga) {
    std::string texto = "SELECT 1";
    while (texto.size() < 4'000'000)
        texto += "\\p";
    texto += ";\nSELECT 2;";
    EXPECT_EQ(DividirScript(texto), V({"SELECT 1", "SELECT 2"}));
}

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
