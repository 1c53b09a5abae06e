// The dialects' SQL run on real MariaDB and PostgreSQL servers: the text the
// dialect writes must be accepted by its engine and mean what the caller asked.
#include "pruebas/soporte/Entorno.h"
#include "conexiones/DialectosSql.h"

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
        if (!mysql_real_connect(FConexion, Entorno(prefijo + "SERVIDOR").c_str(),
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
        mysql_query(FConexion, ("DROP DATABASE IF EXISTS " + FBase).c_str());
        mysql_close(FConexion);
    }
    void Ejecutar(const std::string& ASql) override {
        if (mysql_query(FConexion, ASql.c_str()) != 0)
            Fallar(ASql);
        if (MYSQL_RES* resultado = mysql_store_result(FConexion))
            mysql_free_result(resultado);
    }
    std::string Valor(const std::string& ASql) override {
        if (mysql_query(FConexion, ASql.c_str()) != 0)
            Fallar(ASql);
        MYSQL_RES* resultado = mysql_store_result(FConexion);
        if (!resultado)
            Fallar(ASql);
        MYSQL_ROW fila = mysql_fetch_row(resultado);
        std::string valor = !fila ? "SIN FILAS" : fila[0] ? fila[0] : "NULL";
        mysql_free_result(resultado);
        return valor;
    }

private:
    [[noreturn]] void Fallar(const std::string& AQue) {
        throw std::runtime_error(AQue + ": " + mysql_error(FConexion));
    }
    MYSQL* FConexion;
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
        FConexion = PQconnectdbParams(claves, punteros, 0);
        if (PQstatus(FConexion) != CONNECTION_OK)
            throw std::runtime_error(std::string("conectar: ") + PQerrorMessage(FConexion));
    }
    ~TServidorPostgreSQL() override { PQfinish(FConexion); }
    void Ejecutar(const std::string& ASql) override { PQclear(Consultar(ASql)); }
    std::string Valor(const std::string& ASql) override {
        PGresult* resultado = Consultar(ASql);
        std::string valor = PQntuples(resultado) == 0      ? "SIN FILAS"
                            : PQgetisnull(resultado, 0, 0) ? "NULL"
                                                           : PQgetvalue(resultado, 0, 0);
        PQclear(resultado);
        return valor;
    }

private:
    PGresult* Consultar(const std::string& ASql) {
        PGresult* resultado = PQexec(FConexion, ASql.c_str());
        const auto estado = PQresultStatus(resultado);
        if (estado != PGRES_COMMAND_OK && estado != PGRES_TUPLES_OK) {
            const std::string error = PQresultErrorMessage(resultado);
            PQclear(resultado);
            throw std::runtime_error(ASql + ": " + error);
        }
        return resultado;
    }
    PGconn* FConexion = nullptr;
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
