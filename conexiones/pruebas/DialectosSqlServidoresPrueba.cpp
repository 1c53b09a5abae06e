// The dialects' SQL run on real MariaDB and PostgreSQL servers: the text the
// dialect writes must be accepted by its engine and mean what the caller asked.
#include "accesodatos/ManejadoresMySql.h"
#include "conexiones/DialectosSql.h"
#include "pruebas/soporte/Entorno.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <stdexcept>
#include <unistd.h>

using namespace almacora;

namespace {

using pruebas::Entorno;

// Runs statements and reads the first column of the first row as text ("NULL" for null).
class IServidor {
public:
    virtual ~IServidor() = default;
    virtual void Ejecutar(const std::string& ASql) = 0;
    virtual std::string Valor(const std::string& ASql) = 0;
};

class TServidorMariaDB : public IServidor {
public:
    TServidorMariaDB() : FConexion(mysql_init(nullptr)) {
        const std::string prefijo = "ALMACORA_PRUEBA_MARIADB_SIN_TLS_";
        if (!mysql_real_connect(FConexion.get(), Entorno(prefijo + "SERVIDOR").c_str(),
                                Entorno(prefijo + "USUARIO").c_str(),
                                Entorno(prefijo + "CLAVE").c_str(), nullptr,
                                std::stoi(Entorno(prefijo + "PUERTO")), nullptr, 0))
            Fallar("conectar");
        // Temporary tables need a current database: one of this run's own.
        FBase = "dialectos_" + std::to_string(getpid());
        Ejecutar("CREATE DATABASE " + FBase);
        Ejecutar("USE " + FBase);
    }
    ~TServidorMariaDB() override {
        mysql_query(FConexion.get(), ("DROP DATABASE IF EXISTS " + FBase).c_str());
    }
    void Ejecutar(const std::string& ASql) override {
        if (mysql_query(FConexion.get(), ASql.c_str()) != 0)
            Fallar(ASql);
        TManejadorResultadoMysql resultado(mysql_store_result(FConexion.get()));
    }
    std::string Valor(const std::string& ASql) override {
        if (mysql_query(FConexion.get(), ASql.c_str()) != 0)
            Fallar(ASql);
        const TManejadorResultadoMysql resultado(mysql_store_result(FConexion.get()));
        if (!resultado)
            Fallar(ASql);
        MYSQL_ROW fila = mysql_fetch_row(resultado.get());
        return !fila ? "SIN FILAS" : fila[0] ? fila[0] : "NULL";
    }

private:
    [[noreturn]] void Fallar(const std::string& AQue) {
        throw std::runtime_error(AQue + ": " + mysql_error(FConexion.get()));
    }
    TManejadorMysql FConexion;
    std::string FBase;
};

class TServidorPostgreSQL : public IServidor {
public:
    TServidorPostgreSQL() {
        const std::string prefijo = "ALMACORA_PRUEBA_POSTGRESQL_";
        const char* claves[] = {"host", "port", "user", "password", "dbname", nullptr};
        const std::string valores[] = {Entorno(prefijo + "SERVIDOR"), Entorno(prefijo + "PUERTO"),
                                       Entorno(prefijo + "USUARIO"), Entorno(prefijo + "CLAVE"),
                                       Entorno(prefijo + "BASE")};
        const char* punteros[] = {valores[0].c_str(), valores[1].c_str(), valores[2].c_str(),
                                  valores[3].c_str(), valores[4].c_str(), nullptr};
        FConexion.reset(PQconnectdbParams(claves, punteros, 0));
        if (PQstatus(FConexion.get()) != CONNECTION_OK)
            throw std::runtime_error(std::string("conectar: ") + PQerrorMessage(FConexion.get()));
    }
    void Ejecutar(const std::string& ASql) override { Consultar(ASql); }
    std::string Valor(const std::string& ASql) override {
        const TResultado resultado = Consultar(ASql);
        PGresult* r = resultado.get();
        return PQntuples(r) == 0      ? "SIN FILAS"
               : PQgetisnull(r, 0, 0) ? "NULL"
                                      : PQgetvalue(r, 0, 0);
    }

private:
    // The tests link libpq itself, so its own free functions serve as deleters.
    using TResultado = TManejadorC<PGresult, PQclear>;

    TResultado Consultar(const std::string& ASql) {
        TResultado resultado(PQexec(FConexion.get(), ASql.c_str()));
        const auto estado = PQresultStatus(resultado.get());
        if (estado != PGRES_COMMAND_OK && estado != PGRES_TUPLES_OK)
            throw std::runtime_error(ASql + ": " + PQresultErrorMessage(resultado.get()));
        return resultado;
    }
    TManejadorC<PGconn, PQfinish> FConexion;
};

struct TCasoServidor {
    const char* Caso;
    std::function<std::string(const IDialectoSql&)> Consulta;
    const char* Esperado;
};

// Four rows 'c', 'a', 'd', 'b' in a derived table.
const char* Letras = "(SELECT 'c' AS v UNION ALL SELECT 'a' UNION ALL SELECT 'd' UNION ALL "
                     "SELECT 'b') letras";

const TCasoServidor CasosServidor[] = {
    {"identificador con comillas de todos los motores",
     [](auto& d) {
         const std::string id = d.DelimitarIdentificador("a`b\"c]d");
         return "SELECT " + id + " FROM (SELECT 'ok' AS " + id + ") t";
     },
     "ok"},
    {"nombre compuesto",
     [](auto& d) {
         return "SELECT COUNT(*) > 0 FROM " +
                d.DelimitarNombreCompuesto(" information_schema .\"tables\"");
     },
     "VERDADERO"}, // printed per engine, see below
    {"límite ordenado con desplazamiento",
     [](auto& d) {
         const std::string limitada =
             d.AplicarLimiteOrdenado(std::string("SELECT v FROM ") + Letras + " ; ", "v", 2, 1);
         return "SELECT " + d.ExpresionAgregacionTexto("v", "','", "v", false) + " FROM (" +
                limitada + ") q";
     },
     "b,c"},
    {"límite sin desplazamiento",
     [](auto& d) {
         const std::string limitada =
             d.AplicarLimiteOrdenado(std::string("SELECT v FROM ") + Letras, "v DESC", 1, 0);
         return "SELECT v FROM (" + limitada + ") q";
     },
     "d"},
    {"sumar semanas con una expresión",
     [](auto& d) {
         return "SELECT CAST(" + d.ExpresionSumarFecha("DATE '2024-01-31'", "1 + 1", uisSemana) +
                " AS DATE)";
     },
     "2024-02-14"},
    {"sumar un mes a fin de mes",
     [](auto& d) {
         return "SELECT CAST(" + d.ExpresionSumarFecha("DATE '2024-01-31'", "1", uisMes) +
                " AS DATE)";
     },
     "2024-02-29"},
    {"sumar horas",
     [](auto& d) {
         return "SELECT CAST(" +
                d.ExpresionSumarFecha("TIMESTAMP '2024-12-31 20:00:00'", "5", uisHora) +
                " AS DATE)";
     },
     "2025-01-01"},
    {"fecha actual",
     [](auto& d) {
         return "SELECT CASE WHEN " + d.ExpresionFechaActual() + " = CAST(" +
                d.ExpresionFechaHoraActual() + " AS DATE) THEN 'si' ELSE 'no' END";
     },
     "si"},
    {"posición", [](auto& d) { return "SELECT " + d.ExpresionPosicionCadena("'-'", "'ab-c'"); },
     "3"},
    {"relleno", [](auto& d) { return "SELECT " + d.ExpresionRellenarIzquierda("'7'", 3, "'0'"); },
     "007"},
    {"agregación distinta",
     [](auto& d) {
         return "SELECT " + d.ExpresionAgregacionTexto("v", "'|'", "v", true) +
                " FROM (SELECT 'b' AS v UNION ALL SELECT 'a' UNION ALL SELECT 'b') t";
     },
     "a|b"},
    {"igualdad nula segura entre nulos",
     [](auto& d) {
         return "SELECT CASE WHEN " + d.ExpresionIgualdadNulaSegura("NULL", "NULL") +
                " THEN 'si' ELSE 'no' END";
     },
     "si"},
    {"igualdad nula segura con un nulo",
     [](auto& d) {
         return "SELECT CASE WHEN " + d.ExpresionIgualdadNulaSegura("1", "NULL") +
                " THEN 'si' ELSE 'no' END";
     },
     "no"},
    {"entero de 64 bits",
     [](auto& d) { return "SELECT " + d.ExpresionEntero64("'9007199254740993'") + " + 0"; },
     "9007199254740993"},
};

void ProbarCasos(IServidor& AServidor, TMotorBBDD AMotor) {
    const auto dialecto = CrearDialectoSql(AMotor);
    for (const auto& caso : CasosServidor) {
        SCOPED_TRACE(caso.Caso);
        const std::string sql = caso.Consulta(*dialecto);
        std::string esperado = caso.Esperado;
        if (esperado == "VERDADERO")
            esperado = AMotor == mbMariaDB ? "1" : "t"; // how each engine prints true
        try {
            EXPECT_EQ(AServidor.Valor(sql), esperado) << sql;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Rows locked through the two halves of the lock, inside a transaction.
void ProbarBloqueo(IServidor& AServidor, TMotorBBDD AMotor) {
    const auto d = CrearDialectoSql(AMotor);
    AServidor.Ejecutar("CREATE TEMPORARY TABLE bloqueo (v INT)");
    AServidor.Ejecutar("INSERT INTO bloqueo VALUES (42)");
    AServidor.Ejecutar("BEGIN");
    EXPECT_EQ(AServidor.Valor("SELECT b.v FROM " + d->TablaConBloqueoActualizacion("bloqueo b") +
                              " " + d->ClausulaBloqueoActualizacion()),
              "42");
    AServidor.Ejecutar("COMMIT");
}

} // namespace

TEST(DialectosSqlServidores, MariaDB) {
    TServidorMariaDB servidor;
    ProbarCasos(servidor, mbMariaDB);
    ProbarBloqueo(servidor, mbMariaDB);

    // The session commands are accepted and take effect.
    for (const auto& comando : CrearDialectoSql(mbMariaDB)->ComandosInicializacionSesion())
        servidor.Ejecutar(comando.Texto);
    EXPECT_EQ(servidor.Valor("SELECT @@collation_connection"), "utf8mb4_spanish_ci");
    EXPECT_EQ(servidor.Valor("SELECT @@session.wait_timeout"), "28800");
    EXPECT_EQ(servidor.Valor("SELECT @@session.interactive_timeout"), "28800");
}

TEST(DialectosSqlServidores, PostgreSQL) {
    TServidorPostgreSQL servidor;
    ProbarCasos(servidor, mbPostgreSQL);
    ProbarBloqueo(servidor, mbPostgreSQL);
}
