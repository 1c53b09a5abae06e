// Scripts on the real server: each tricky script run by the layer and by the mariadb
// command-line client into two databases must leave the same schema and data.
#include "Servidores.h"
#include "accesodatos/Script.h"
#include "comun/Archivos.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace almacora::datos::pruebas {
namespace {

using TFilas = std::vector<std::vector<TCampo>>;

TFilas Filas(TConexion& C, const std::string& ASql, const std::string& ABase) {
    TConsulta q(C);
    q.AsignarSQL(ASql);
    if (!q.Parametros().empty())
        q.AsignarParametro("BASE", ABase);
    q.Abrir();
    return q.Filas();
}

struct TInstantanea {
    TFilas Tablas, Columnas, Rutinas, Disparadores;
    std::vector<TFilas> Datos;
    bool operator==(const TInstantanea&) const = default;
    std::size_t Objetos() const { return Tablas.size() + Rutinas.size() + Disparadores.size(); }
};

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
    for (const auto& t : r.Tablas)
        r.Datos.push_back(
            Filas(C, "SELECT * FROM `" + ABase + "`.`" + *t[0] + "` ORDER BY 1", ABase));
    return r;
}

void CrearBase(TConexion& C, const std::string& ABase) {
    C.Ejecutar("DROP DATABASE IF EXISTS `" + ABase + "`");
    C.Ejecutar("CREATE DATABASE `" + ABase + "`");
}

class ScriptComoCliente : public testing::TestWithParam<const char*> {};

TEST_P(ScriptComoCliente, DejaElMismoEsquemaQueElCliente) {
    const std::filesystem::path ruta = std::filesystem::path(ALMACORA_SCRIPTS_PRUEBA) / GetParam();
    const std::string cnf = Entorno("ALMACORA_PRUEBA_MARIADB_CLIENTE_CNF");
    const std::string capa = NombreBase("capa"), cliente = NombreBase("cliente");

    TConexion admin;
    ConfigurarMariaDb(admin);
    admin.Conectar();
    CrearBase(admin, capa);
    CrearBase(admin, cliente);

    TConexion c;
    ConfigurarMariaDb(c);
    c.Database = capa;
    c.Conectar();
    TScript s(c);
    s.SQL = LeerArchivoBinario(ruta);
    ASSERT_NO_THROW(s.Ejecutar());

    std::string orden = "mariadb --defaults-extra-file='" + cnf +
                        "' --default-character-set=utf8mb4 '" + cliente + "' < '" + ruta.string() +
                        "' > /dev/null";
    ASSERT_EQ(std::system(orden.c_str()), 0)
        << "el cliente mariadb falló (¿está instalado?): " << orden;

    TInstantanea a = Instantanea(admin, capa), b = Instantanea(admin, cliente);
    EXPECT_GT(a.Objetos(), 0u);
    EXPECT_EQ(a.Tablas, b.Tablas);
    EXPECT_EQ(a.Columnas, b.Columnas);
    EXPECT_EQ(a.Rutinas, b.Rutinas);
    EXPECT_EQ(a.Disparadores, b.Disparadores);
    EXPECT_EQ(a.Datos, b.Datos);
    admin.Ejecutar("DROP DATABASE `" + capa + "`");
    admin.Ejecutar("DROP DATABASE `" + cliente + "`");
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptComoCliente,
                         testing::Values("procedimientos_dolar.sql", "disparador_barras.sql",
                                         "volcado_dobles.sql", "delimitador_primera_linea.sql",
                                         "textos.sql", "bom_crlf.sql", "varias_sentencias.sql"),
                         [](const auto& AInfo) {
                             std::string n = AInfo.param;
                             return n.substr(0, n.find('.'));
                         });

// The error event: which statements run for each action, and whether Ejecutar fails.
TEST(ScriptErrores, AccionesDelEventoDeError) {
    struct TCaso {
        TAccionError Accion;
        bool Lanza;
        int Filas; // rows in t after the script
    };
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
        EXPECT_EQ(Escalar(c, "SELECT COUNT(*) FROM t"), std::to_string(caso.Filas));
    }
    // Without a handler the error propagates with the server's number and state.
    TScript s(c);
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
