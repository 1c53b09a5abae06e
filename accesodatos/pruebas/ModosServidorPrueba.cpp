// Scripts whose reading depends on the session's sql_mode, run by the layer (in batches)
// and by the mariadb command-line client on servers whose global sql_mode is the
// default, NO_BACKSLASH_ESCAPES and ANSI_QUOTES: both must end as the client was seen to
// end (done or failed) and leave the rows it left.
#include "Servidores.h"
#include "accesodatos/Script.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace almacora::datos::pruebas {
namespace {

struct TDesenlace {
    bool Bien;
    std::string Filas; // the texts stored, in order, joined by '|'
    bool operator==(const TDesenlace&) const = default;
};

std::ostream& operator<<(std::ostream& AFlujo, const TDesenlace& D) {
    return AFlujo << (D.Bien ? "bien" : "falla") << " [" << D.Filas << "]";
}

struct TCaso {
    const char* Nombre;
    std::string Texto;
    TDesenlace Esperado[3]; // default, NO_BACKSLASH_ESCAPES, ANSI_QUOTES server
};

const TDesenlace Falla{false, ""};
const TDesenlace BarraYB{true, "a\\|b"};

const TCaso Casos[] = {
    // 1. The mode set by the script however it is written, and the server's own.
    {"modo_calculado",
     "SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\n"
     "INSERT INTO t VALUES (1, 'a\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {BarraYB, BarraYB, BarraYB}},
    {"modo_por_subconsulta",
     "SET sql_mode = (SELECT 'NO_BACKSLASH_ESCAPES');\n"
     "INSERT INTO t VALUES (1, 'a\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {BarraYB, BarraYB, BarraYB}},
    {"modo_palabra",
     "SET sql_mode = NO_BACKSLASH_ESCAPES;\n"
     "INSERT INTO t VALUES (1, 'a\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {BarraYB, BarraYB, BarraYB}},
    {"names_y_modo",
     "SET NAMES utf8mb4, sql_mode = 'NO_BACKSLASH_ESCAPES';\n"
     "INSERT INTO t VALUES (1, 'a\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {BarraYB, BarraYB, BarraYB}},
    {"preparada",
     "PREPARE p FROM 'SET sql_mode = ''NO_BACKSLASH_ESCAPES''';\nEXECUTE p;\n"
     "INSERT INTO t VALUES (1, 'a\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {BarraYB, BarraYB, BarraYB}},
    {"condicional_no_alcanzado",
     "/*!99999 SET sql_mode = 'NO_BACKSLASH_ESCAPES' */;\n"
     "INSERT INTO t VALUES (1, 'a\\';');\nINSERT INTO t VALUES (2, 'b');\n",
     {{true, "a';|b"}, Falla, {true, "a';|b"}}},
    {"modo_del_servidor",
     "INSERT INTO t VALUES (1, 'a\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {Falla, BarraYB, Falla}},
    {"comillas_dobles",
     "INSERT INTO t VALUES (1, \"a\\\");\nINSERT INTO t VALUES (2, 'b');\n",
     {Falla, BarraYB, Falla}},
    {"comentario_en_texto",
     "INSERT INTO t VALUES (1, 'x\\'), (2, '/*');\nINSERT INTO t VALUES (3, '*/');\n",
     {Falla, {true, "x\\|/*|*/"}, Falla}},
    {"orden_en_texto",
     "INSERT INTO t VALUES (1, 'x\\'), (2, ' \\u otra');\nINSERT INTO t VALUES (3, 'y');\n",
     {Falla, {true, "x\\| \\u otra|y"}, Falla}},
    // Conditional comments are read as the server of this version reads them: a mode
    // change behind a skipped one is a mode change, and a quote after a skipped one opens
    // a text for the server.
    {"condicional_oculta_el_modo",
     "/*!99999 INSERT */ SET sql_mode = 'NO_BACKSLASH_ESCAPES';\n"
     "INSERT INTO t VALUES (1, 'a\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {BarraYB, BarraYB, BarraYB}},
    {"condicional_oculta_el_final",
     "INSERT INTO t VALUES (1, 'a') /*!99999 '*/' */;\nINSERT INTO t VALUES (2, 'b');\n"
     "INSERT INTO t VALUES (3, 'c');\n",
     {Falla, Falla, Falla}},
    // After SET STATEMENT the status flags are stale for one statement only.
    {"set_statement_deja_el_modo_viejo",
     "SET STATEMENT sql_mode = 'NO_BACKSLASH_ESCAPES' FOR SELECT 1;\n"
     "INSERT INTO t VALUES (1, 'a');\nINSERT INTO t VALUES (2, 'b\\'#x');\n"
     "INSERT INTO t VALUES (3, 'c');\n",
     {{true, "a|b'#x|c"}, {false, "a"}, {true, "a|b'#x|c"}}},
    // 2. "--" before a control byte is a comment for the server, not for the client.
    {"menos_menos_control_en_rutina",
     "CREATE PROCEDURE p() --\x7F"
     "x;\nINSERT INTO t VALUES (1, 'a');\n"
     "INSERT INTO t VALUES (2, 'b');\n",
     {Falla, Falla, Falla}},
    {"menos_menos_control_en_insercion",
     "INSERT INTO t VALUES (1, 'a') --\x7F;\nINSERT INTO t VALUES (2, 'b');\n",
     {{true, "a|b"}, {true, "a|b"}, {true, "a|b"}}},
    // After "charset gbk" a two-byte character may end in a backslash (0xBF 0x5C).
    {"juego_gbk",
     "charset gbk\nINSERT INTO t VALUES (1, '\xBF\\');\nINSERT INTO t VALUES (2, 'b');\n",
     {{true, "\xE7\xB8\x97|b"}, {true, "\xE7\xB8\x97|b"}, {true, "\xE7\xB8\x97|b"}}},
    // 3. A "delimiter" line inside a text keeps its line break.
    {"delimiter_en_texto",
     "INSERT INTO t VALUES (1, 'a\nDELIMITER'#c\n'b');\nINSERT INTO t VALUES (2, 'c');\n",
     {{true, "a\nDELIMITERb|c"}, {true, "a\nDELIMITERb|c"}, {true, "a\nDELIMITERb|c"}}},
    {"delimiter_en_texto_de_rutina",
     "DELIMITER $$\nCREATE PROCEDURE p()\nBEGIN\n  INSERT INTO t VALUES (1, 'a\ndelimiter' -- c\n"
     "'b');\nEND$$\nDELIMITER ;\nCALL p();\n",
     {{true, "a\ndelimiterb"}, {true, "a\ndelimiterb"}, {true, "a\ndelimiterb"}}},
};

class ScriptSegunModo : public testing::TestWithParam<std::size_t> {};

TEST_P(ScriptSegunModo, TerminaYDejaLoQueElCliente) {
    const TServidorModo& servidor = ServidoresPorModo[GetParam()];
    const std::string cnf = Entorno((std::string(servidor.Prefijo) + "CLIENTE_CNF").c_str());
    almacora::pruebas::CarpetaTemporal carpeta;
    TConexion admin;
    ConfigurarMariaDbEn(admin, servidor.Prefijo);
    admin.Conectar();
    const std::string base = NombreBase("modos");
    auto crear = [&] {
        admin.Ejecutar("DROP DATABASE IF EXISTS `" + base + "`");
        admin.Ejecutar("CREATE DATABASE `" + base + "`");
        admin.Ejecutar("CREATE TABLE `" + base +
                       "`.t (n INT, s VARCHAR(200)) CHARACTER SET utf8mb4");
    };
    auto leer = [&](bool ABien) {
        return TDesenlace{ABien, Escalar(admin, "SELECT IFNULL(GROUP_CONCAT(s ORDER BY n "
                                                "SEPARATOR '|'), '') FROM `" +
                                                    base + "`.t")};
    };
    for (const TCaso& caso : Casos) {
        const TDesenlace& esperado = caso.Esperado[GetParam()];
        crear();
        bool bien = true;
        {
            TConexion c;
            ConfigurarMariaDbEn(c, servidor.Prefijo);
            c.Database = base;
            c.Conectar();
            TScript s(c);
            s.SQL = caso.Texto;
            try {
                s.Ejecutar();
            } catch (const EAlmacora&) {
                bien = false; // refused up front or failed on the server
            }
        }
        EXPECT_EQ(leer(bien), esperado) << "capa, " << caso.Nombre;

        crear();
        const auto ruta = carpeta.Escribir("guion.sql", caso.Texto);
        const std::string orden = "mariadb --defaults-extra-file='" + cnf +
                                  "' --default-character-set=utf8mb4 '" + base + "' < '" +
                                  ruta.string() + "' > /dev/null 2>&1";
        const int rc = std::system(orden.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) <= 1)
            << "el cliente mariadb no pudo ejecutarse (¿está instalado?): " << orden;
        EXPECT_EQ(leer(WEXITSTATUS(rc) == 0), esperado) << "cliente, " << caso.Nombre;
    }
    admin.Ejecutar("DROP DATABASE IF EXISTS `" + base + "`");
}

INSTANTIATE_TEST_SUITE_P(Servidores, ScriptSegunModo, testing::Range<std::size_t>(0, 3),
                         [](const auto& AInfo) {
                             return std::string(ServidoresPorModo[AInfo.param].Nombre);
                         });

} // namespace
} // namespace almacora::datos::pruebas
