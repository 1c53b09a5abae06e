// Connections on the real servers: bound parameters, TLS, PostgreSQL session settings,
// pooling, local failover with session restore, settings and components.
#include "Servidores.h"
#include "accesodatos/Script.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace almacora::datos::pruebas {
namespace {

using namespace std::chrono_literals;

// Kills a session from another connection after a pause (while it is busy reading).
std::jthread MatarLuego(std::uint64_t AId, std::chrono::milliseconds APausa = 400ms) {
    // The sleep lets the victim's statement (a SLEEP(3) in every caller) be running on the server
    // when the kill arrives. The returned jthread joins when it leaves scope, so each caller's
    // enclosing block ends only after the kill has been sent.
    return std::jthread([AId, APausa] {
        std::this_thread::sleep_for(APausa);
        // A second connection is needed because the victim's own link is blocked reading; KILL
        // CONNECTION ends the whole session, not just its running statement.
        TConexion admin;
        ConfigurarMariaDb(admin);
        admin.Conectar();
        admin.Ejecutar("KILL CONNECTION " + std::to_string(AId));
    });
}

// Each value is bound through :V and read back both as text and as LENGTH, so any quoting,
// escaping or truncation by the binding shows as a mismatch. The last value is 1 << 20 = 1048576
// 'z' bytes plus a quote, 1048577 in all.
TEST(Parametros, ValoresHostilesLleganIntactos) {
    const std::string valores[] = {"O'Brien",
                                   "a\\' OR 1=1 -- ",
                                   "\"; DROP TABLE x; --",
                                   std::string("nul\0byte", 8),
                                   "acaba en barra\\",
                                   ":OTRO ? $1 %s",
                                   std::string(1 << 20, 'z') + "'"};
    TConexion c;
    ConfigurarMariaDb(c);
    c.Conectar();
    for (const auto& v : valores) {
        TConsulta q(c);
        // :v in lower case must name the same parameter as :V, since only "V" is assigned and an
        // unassigned name throws (see :FALTA below); the quoted ':NO_ES_PARAMETRO' must stay text.
        q.AsignarSQL("SELECT :V AS v, LENGTH(:V) AS l, ':NO_ES_PARAMETRO' AS t, HEX(:v) = "
                     "HEX(CAST(:V AS BINARY)) AS h");
        q.AsignarParametro("V", v);
        q.Abrir();
        ASSERT_EQ(q.NumeroFilas(), 1u);
        EXPECT_EQ(*q.Valor(0, "v"), v);
        // The value built from "nul\0byte" with length 8 must report 8, so the NUL travels inside
        // the value instead of ending it.
        EXPECT_EQ(*q.Valor(0, "l"), std::to_string(v.size()));
        EXPECT_EQ(*q.Valor(0, "t"), ":NO_ES_PARAMETRO");
    }
    TConsulta q(c);
    q.AsignarSQL("SELECT :A + :B AS s, :N IS NULL AS n");
    // A name given with its colon (":A") or in other case ("b") still binds, and std::monostate
    // binds SQL NULL: 40 + 2.5 gives "42.5" and :N IS NULL gives 1.
    q.AsignarParametro(":A", std::int64_t{40});
    q.AsignarParametro("b", 2.5);
    q.AsignarParametro("N", std::monostate{});
    q.Abrir();
    EXPECT_EQ(*q.Valor(0, "s"), "42.5");
    EXPECT_EQ(*q.Valor(0, "n"), "1");
    q.AsignarSQL("SELECT 1--:A AS m"); // no comment without a blank after "--"
    q.Abrir();
    // A keeps its value 40 across AsignarSQL, so the text reads 1 - (-40) = 41.
    EXPECT_EQ(*q.Valor(0, "m"), "41");

    q.AsignarSQL("SELECT :FALTA");
    // A name in the text with no value is refused with EArgumento, not left to fail on the server.
    EXPECT_THROW(q.Abrir(), EArgumento);
}

TEST(Parametros, ErrorTrasElPrimerResultadoNoSePierde) {
    // A procedure that returns rows and then fails: the failure reaches the caller.
    TConexion c;
    ConfigurarMariaDb(c);
    c.Conectar();
    const std::string base = NombreBase("resultados");
    c.Ejecutar("CREATE DATABASE `" + base + "`");
    c.Ejecutar("USE `" + base + "`");
    // With n = 0 the procedure returns two result sets and ends well; with n = 1 it signals after
    // both, so the error arrives only after rows have been read.
    c.Ejecutar("CREATE PROCEDURE p(IN n INT) BEGIN SELECT n; SELECT n + 1; IF n > 0 THEN "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'tarde'; END IF; END");
    TConsulta q(c);
    q.AsignarSQL("CALL p(:N)");
    q.AsignarParametro("N", std::int64_t{0});
    q.Abrir();
    EXPECT_EQ(q.Filas().at(0).at(0), "0");
    q.AsignarParametro("N", std::int64_t{1});
    try {
        q.Abrir();
        ADD_FAILURE() << "debía fallar";
    } catch (const EBaseDatos& e) {
        // The code is the one the SIGNAL raises, not a link error, and the check on the next line
        // shows the unread results were drained.
        EXPECT_EQ(e.Codigo(), 1644);
    }
    EXPECT_EQ(Escalar(c, "SELECT 7"), "7"); // the link is still in step
    c.Ejecutar("DROP DATABASE `" + base + "`");
}

TEST(Parametros, PostgreSqlEnlazaYRechazaNul) {
    TConexion c;
    ConfigurarPostgreSql(c);
    c.Conectar();
    TConsulta q(c);
    // By PostgreSQL's rules "::text" is a cast, 'a::b' is quoted and $$:NO$$ is dollar-quoted, so
    // V is the only parameter found.
    q.AsignarSQL("SELECT :V::text AS v, length(:V) AS l, 'a::b' AS t, $$:NO$$ AS d");
    EXPECT_EQ(q.Parametros(), std::vector<std::string>{"V"}); // by PostgreSQL's rules
    q.AsignarParametro("V", std::string("O'Brien\\ ; --"));
    q.Abrir();
    EXPECT_EQ(*q.Valor(0, "v"), "O'Brien\\ ; --");
    EXPECT_EQ(*q.Valor(0, "l"), "13");
    EXPECT_EQ(*q.Valor(0, "d"), ":NO");
    q.AsignarParametro("V", std::string("a\0b", 3));
    // Unlike MariaDB in the first test, a NUL inside a text value is refused here with EArgumento.
    EXPECT_THROW(q.Abrir(), EArgumento);
}

TEST(Tls, ProtocoloSslExigeTlsYVerificaLaCa) {
    // One row per setup: whether the server offers TLS, the protocol option, the environment
    // variable naming the CA file, and the expected outcome.
    struct TCaso {
        const char* Nombre;
        bool ServidorTls;
        const char* Protocolo;
        const char* VariableCa; // nullptr: no CA
        bool Conecta;
        bool Cifrada;
    };
    // mpSSL demands TLS and, given a CA, checks the server against it; without a CA it still
    // encrypts; mpDefault ends unencrypted even on a TLS server.
    const TCaso casos[] = {
        {"mpSSL contra servidor sin TLS", false, "mpSSL", nullptr, false, false},
        {"mpSSL con CA ajena", true, "mpSSL", "ALMACORA_PRUEBA_MARIADB_CA_AJENA", false, false},
        {"mpSSL con la CA correcta", true, "mpSSL", "ALMACORA_PRUEBA_MARIADB_CA", true, true},
        {"mpSSL sin CA (cifra sin verificar)", true, "mpSSL", nullptr, true, true},
        {"mpDefault", true, "mpDefault", nullptr, true, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        TConexion c;
        ConfigurarMariaDb(c, caso.ServidorTls);
        c.SpecificOptions.Asignar("MySQL.Protocol", caso.Protocolo);
        if (caso.VariableCa)
            c.SpecificOptions.Asignar("MySQL.SSLCACert", Entorno(caso.VariableCa));
        if (!caso.Conecta) {
            EXPECT_THROW(c.Conectar(), EBaseDatos);
            // A refused connection must not be left marked as connected.
            EXPECT_FALSE(c.Conectada());
            continue;
        }
        c.Conectar();
        // CifradoTls names the cipher in use and is empty on a plain link.
        EXPECT_EQ(!c.CifradoTls().empty(), caso.Cifrada);
        // What the server sees, not only what the client library says.
        TConsulta q(c);
        q.AsignarSQL("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
        q.Abrir();
        // Column 1 of the status row is its value; a NULL there counts as empty through value_or.
        EXPECT_EQ(!q.Filas().at(0).at(1).value_or("").empty(), caso.Cifrada);
    }
}

TEST(PostgreSql, EsquemaAplicacionYModoSslVisiblesEnElServidor) {
    struct TCaso {
        const char* Modo;
        const char* Ssl;
    };
    // Each SSL mode must show in pg_stat_ssl for this very backend, and the schema and application
    // name in the session.
    for (auto [modo, ssl] :
         {TCaso{"smDisable", "false"}, TCaso{"smRequire", "true"}, TCaso{"smVerifyCA", "true"}}) {
        SCOPED_TRACE(modo);
        TConexion c;
        ConfigurarPostgreSql(c);
        c.SpecificOptions.Asignar("PostgreSQL.Schema", "Contabilidad \"2024\"");
        c.SpecificOptions.Asignar("PostgreSQL.ApplicationName", "Almacora");
        c.SpecificOptions.Asignar("PostgreSQL.SSLMode", modo);
        c.SpecificOptions.Asignar("PostgreSQL.SSLCACert", Entorno("ALMACORA_PRUEBA_POSTGRESQL_CA"));
        c.Conectar();
        TConsulta q(c);
        q.AsignarSQL("SELECT current_setting('search_path') AS camino, a.application_name, "
                     "s.ssl::text AS ssl "
                     "FROM pg_stat_activity a JOIN pg_stat_ssl s ON s.pid = a.pid WHERE a.pid = "
                     "pg_backend_pid()");
        q.Abrir();
        // The schema Contabilidad "2024" must reach search_path as one quoted name with its inner
        // quotes doubled.
        EXPECT_EQ(*q.Valor(0, "camino"), "\"Contabilidad \"\"2024\"\"\"");
        EXPECT_EQ(*q.Valor(0, "application_name"), "Almacora");
        EXPECT_EQ(*q.Valor(0, "ssl"), ssl);
    }
    TConexion c;
    ConfigurarPostgreSql(c);
    // smVerifyFull with the CA file named by ALMACORA_PRUEBA_MARIADB_CA_AJENA, the one the mpSSL
    // case above expects to be refused, must fail to connect.
    c.SpecificOptions.Asignar("PostgreSQL.SSLMode", "smVerifyFull");
    c.SpecificOptions.Asignar("PostgreSQL.SSLCACert", Entorno("ALMACORA_PRUEBA_MARIADB_CA_AJENA"));
    EXPECT_THROW(c.Conectar(), EBaseDatos);
}

TEST(Pool, ReutilizaLimitaCaducaValidaYSaca) {
    TConexion admin;
    ConfigurarMariaDb(admin);
    admin.Conectar();
    const std::string base = NombreBase("pool");
    admin.Ejecutar("CREATE DATABASE `" + base + "`");
    // Counting by DB works because every pooled link here is opened with Database = base; the
    // admin link has none.
    auto sesiones = [&] {
        return std::stoi(
            Escalar(admin, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                               base + "'"));
    };
    // A closed session leaves the server's process list a moment later.
    auto sesionesAlFinal = [&](int AEsperadas) {
        int n = sesiones();
        for (int i = 0; i < 100 && n != AEsperadas; ++i) {
            std::this_thread::sleep_for(50ms);
            n = sesiones();
        }
        return n;
    };
    // Each connection built here has the same pool options unless AVidaMs or AValidar change them.
    // The one-second ConnectionTimeout makes a borrow that waits for a free link fail quickly.
    auto nueva = [&](std::int64_t AVidaMs = 0, bool AValidar = false) {
        auto c = std::make_unique<TConexion>();
        ConfigurarMariaDb(*c);
        c->Database = base;
        c->Pooling = true;
        c->PoolingOptions.MinPoolSize = 2;
        c->PoolingOptions.MaxPoolSize = 2;
        c->PoolingOptions.ConnectionLifetime = AVidaMs;
        c->PoolingOptions.Validate = AValidar;
        c->SpecificOptions.Asignar("ConnectionTimeout", "1");
        return c;
    };

    auto a = nueva(), b = nueva(), tercera = nueva();
    a->Conectar();
    EXPECT_EQ(sesiones(), 2); // the minimum is opened with the first borrow
    b->Conectar();
    EXPECT_THROW(tercera->Conectar(), EBaseDatos); // maximum reached: waits, then fails
    const auto idA = a->IdSesion();
    // Both the user variable and the current database change on the lent link; the checks below
    // show the pool resets them before lending it again.
    a->Ejecutar("SET @marca = 1");
    a->Ejecutar("USE information_schema");
    a->Desconectar();
    tercera->Conectar();
    EXPECT_EQ(tercera->IdSesion(), idA);                   // the same link, lent again
    EXPECT_EQ(Escalar(*tercera, "SELECT @marca"), "NULL"); // with its session reset
    EXPECT_EQ(Escalar(*tercera, "SELECT DATABASE()"), base);

    tercera->QuitarDelPool(); // closed, not returned
    // Only the idle link remains once the removed one is closed.
    EXPECT_EQ(sesionesAlFinal(1), 1);
    b->Desconectar();
    b->Conectar(); // below its minimum, the pool opens another link again
    EXPECT_EQ(sesionesAlFinal(2), 2);
    b->Desconectar();

    // Lifetime and validation live in other pools (the options are part of the key).
    auto vieja = nueva(1);
    // A lifetime of 1 ms, with 5 ms slept before the next borrow, makes the pool drop the old link
    // and open another, so the id changes.
    vieja->Conectar();
    auto idVieja = vieja->IdSesion();
    vieja->Desconectar();
    std::this_thread::sleep_for(5ms);
    vieja->Conectar();
    EXPECT_NE(vieja->IdSesion(), idVieja);
    vieja->Desconectar();

    // With validation the pool finds the killed idle link on borrow and replaces it, so the query
    // works on a new session id.
    auto validada = nueva(0, true);
    validada->Conectar();
    auto idValidada = validada->IdSesion();
    validada->Desconectar();
    admin.Ejecutar("KILL CONNECTION " + std::to_string(idValidada));
    validada->Conectar();
    EXPECT_NE(validada->IdSesion(), idValidada);
    EXPECT_EQ(Escalar(*validada, "SELECT 7"), "7");
    validada->Desconectar();
    admin.Ejecutar("DROP DATABASE `" + base + "`");
}

// Six threads borrow 15 times each from a pool capped at 2. The 20-second ConnectionTimeout lets
// waiting threads queue rather than fail. Collecting every session id seen and finding at most two
// shows the cap held.
TEST(Pool, HilosConcurrentesNuncaPasanDelMaximo) {
    const std::string base = NombreBase("pool_hilos");
    TConexion admin;
    ConfigurarMariaDb(admin);
    admin.Conectar();
    admin.Ejecutar("CREATE DATABASE `" + base + "`");
    std::mutex cerrojo;
    std::set<std::uint64_t> sesiones;
    std::atomic<int> fallos{0};
    {
        std::vector<std::jthread> hilos;
        for (int h = 0; h < 6; ++h)
            hilos.emplace_back([&] {
                for (int i = 0; i < 15; ++i) {
                    try {
                        TConexion c;
                        ConfigurarMariaDb(c);
                        c.Database = base;
                        c.Pooling = true;
                        c.PoolingOptions.MaxPoolSize = 2;
                        c.SpecificOptions.Asignar("ConnectionTimeout", "20");
                        c.Conectar();
                        Escalar(c, "SELECT 1");
                        // std::set is shared by all threads and is not synchronized on its own.
                        std::lock_guard g(cerrojo);
                        sesiones.insert(c.IdSesion());
                    } catch (const std::exception&) {
                        ++fallos;
                    }
                }
            });
    }
    EXPECT_EQ(fallos, 0);
    EXPECT_LE(sesiones.size(), 2u);
    admin.Ejecutar("DROP DATABASE `" + base + "`");
}

// Records each loss the connection reports: the cause and the mode it proposed. Any Respuesta
// other than rmReconnectExecute replaces the proposal.
struct TRegistroPerdidas {
    std::vector<std::pair<TCausaPerdida, TModoReintento>> Propuestas;
    TModoReintento Respuesta =
        TModoReintento::rmReconnectExecute; // rmReconnectExecute: keep the proposal
    void Instalar(TConexion& C) {
        // The handler is what these tests watch; in the rmRaise test, a loss with LocalFailover
        // off adds no proposal.
        C.Options.LocalFailover = true;
        C.OnConnectionLost = [this](TConexion&, TComponente*, TCausaPerdida ACausa,
                                    TModoReintento& AModo) {
            Propuestas.emplace_back(ACausa, AModo);
            if (Respuesta != TModoReintento::rmReconnectExecute)
                AModo = Respuesta;
        };
    }
};

// FAdmin creates and drops the test database; FC is connected in SetUp with the recorder already
// installed, so every loss in a test is recorded.
class Recuperacion : public testing::Test {
protected:
    void SetUp() override {
        ConfigurarMariaDb(FAdmin);
        FAdmin.Conectar();
        FAdmin.Ejecutar("CREATE DATABASE `" + FBase + "`");
        ConfigurarMariaDb(FC);
        FPerdidas.Instalar(FC);
        FC.Conectar();
    }
    void TearDown() override { FAdmin.Ejecutar("DROP DATABASE IF EXISTS `" + FBase + "`"); }

    TConexion FAdmin, FC;
    std::string FBase = NombreBase("recuperacion");
    TRegistroPerdidas FPerdidas;
};

TEST_F(Recuperacion, LecturaInterrumpidaSeRepiteConLaSesionRestaurada) {
    FC.Ejecutar("USE `" + FBase + "`");
    // Each setting made before the kill must be back on the new session: database, client
    // character set, sql_mode and the conditional SET below.
    FC.Ejecutar("SET NAMES latin1");
    FC.Ejecutar("SET SESSION sql_mode = 'ANSI_QUOTES'");
    // Replayed in their own order (the last SET reads what the one before restored),
    // and a dump's SET inside a conditional comment is a session command too.
    FC.Ejecutar("SET @s = @@sql_mode");
    FC.Ejecutar("SET sql_mode = 'TRADITIONAL'");
    FC.Ejecutar("SET sql_mode = @s");
    FC.Ejecutar("SET @s = @@sql_mode");
    FC.Ejecutar("/*!40014 SET FOREIGN_KEY_CHECKS = 0 */");
    const auto id = FC.IdSesion();
    TConsulta q(FC);
    q.AsignarSQL("SELECT SLEEP(3) AS s, DATABASE() AS d, @@character_set_client AS j, @@sql_mode "
                 "AS m, @@foreign_key_checks AS f");
    {
        auto asesino = MatarLuego(id);
        // A read is proposed rmReconnectExecute, so Abrir returns rows from the new session
        // without throwing.
        q.Abrir();
    }
    ASSERT_EQ(FPerdidas.Propuestas.size(), 1u);
    EXPECT_EQ(FPerdidas.Propuestas[0].first, TCausaPerdida::clAbrir);
    EXPECT_EQ(FPerdidas.Propuestas[0].second, TModoReintento::rmReconnectExecute);
    EXPECT_NE(FC.IdSesion(), id);
    EXPECT_EQ(*q.Valor(0, "d"), FBase);
    EXPECT_EQ(*q.Valor(0, "j"), "latin1");
    EXPECT_EQ(*q.Valor(0, "m"), "ANSI_QUOTES");
    EXPECT_EQ(*q.Valor(0, "f"), "0");
}

TEST_F(Recuperacion, EscrituraInterrumpidaReconectaPeroFalla) {
    FC.Ejecutar("USE `" + FBase + "`");
    {
        auto asesino = MatarLuego(FC.IdSesion());
        // DO is not a read: it is proposed rmReconnect, so the link is restored but the statement
        // fails instead of being sent again.
        EXPECT_THROW(FC.Ejecutar("DO SLEEP(3)"), EBaseDatos);
    }
    ASSERT_EQ(FPerdidas.Propuestas.size(), 1u);
    EXPECT_EQ(FPerdidas.Propuestas[0].second, TModoReintento::rmReconnect);
    EXPECT_TRUE(FC.Conectada());
    EXPECT_EQ(Escalar(FC, "SELECT DATABASE()"), FBase);
}

TEST_F(Recuperacion, RmRaiseYSinFailoverFallanDesconectados) {
    // rmRaise overrides the proposal and leaves the connection closed.
    FPerdidas.Respuesta = TModoReintento::rmRaise;
    {
        auto asesino = MatarLuego(FC.IdSesion());
        EXPECT_THROW(Escalar(FC, "SELECT SLEEP(3)"), EBaseDatos);
    }
    EXPECT_FALSE(FC.Conectada());

    // With failover off a lost link fails at once, flagged ConexionPerdida, and the handler is not
    // called again.
    FC.Options.LocalFailover = false;
    FC.Conectar();
    FAdmin.Ejecutar("KILL CONNECTION " + std::to_string(FC.IdSesion()));
    try {
        Escalar(FC, "SELECT 1");
        ADD_FAILURE() << "debía fallar";
    } catch (const EBaseDatos& e) {
        EXPECT_TRUE(e.ConexionPerdida());
    }
    EXPECT_FALSE(FC.Conectada());
    EXPECT_EQ(FPerdidas.Propuestas.size(), 1u);
}

TEST_F(Recuperacion, LecturaDentroDeUnaTransaccionNoSeRepite) {
    // Repeating it on a new session would go on outside the lost transaction.
    FC.Ejecutar("USE `" + FBase + "`");
    FC.Ejecutar("CREATE TABLE t (a INT) ENGINE=InnoDB");
    FC.Ejecutar("START TRANSACTION");
    FC.Ejecutar("INSERT INTO t VALUES (1)");
    {
        auto asesino = MatarLuego(FC.IdSesion());
        EXPECT_THROW(Escalar(FC, "SELECT SLEEP(3)"), EBaseDatos);
    }
    ASSERT_EQ(FPerdidas.Propuestas.size(), 1u);
    EXPECT_EQ(FPerdidas.Propuestas[0].second, TModoReintento::rmReconnect);
    // 0 rows: the uncommitted insert died with the old session and was not replayed.
    EXPECT_EQ(Escalar(FC, "SELECT COUNT(*) FROM t"), "0");
}

TEST_F(Recuperacion, LecturaQueTomaUnValorDeSecuenciaNoSeRepite) {
    // Killed mid-way, it has already taken a value; a repeat would take another.
    FC.Ejecutar("USE `" + FBase + "`");
    FC.Ejecutar("CREATE SEQUENCE s NOCACHE");
    TConsulta secuencia(FC);
    secuencia.AsignarSQL("SELECT NEXT VALUE FOR s AS v, SLEEP(3) AS z");
    {
        auto asesino = MatarLuego(FC.IdSesion());
        EXPECT_THROW(secuencia.Abrir(), EBaseDatos);
    }
    ASSERT_EQ(FPerdidas.Propuestas.size(), 1u);
    EXPECT_EQ(FPerdidas.Propuestas[0].second, TModoReintento::rmReconnect);
    // The sequence has no cache and the killed SELECT took 1, so the next value is 2; a repeat
    // would have made it 3.
    EXPECT_EQ(Escalar(FAdmin, "SELECT NEXT VALUE FOR `" + FBase + "`.s"), "2");
}

// A session killed while a script reads, after each kind of statement whose effect lives
// in the session: the script fails naming where it stopped, no reconnection is tried,
// nothing after the read runs (it would see a fresh session: a zero or NULL value, a
// new id reused, another database) and nothing runs twice.
TEST_F(Recuperacion, ScriptConSesionPerdidaFallaSinRepetirNada) {
    FAdmin.Ejecutar("USE `" + FBase + "`");
    FAdmin.Ejecutar("CREATE SEQUENCE s NOCACHE");
    FAdmin.Ejecutar("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT)");
    FAdmin.Ejecutar("CREATE TABLE r (v VARCHAR(100))");
    // The trigger sets a user variable in the inserting session, state that a fresh session would
    // not have.
    FAdmin.Ejecutar("CREATE TRIGGER d BEFORE INSERT ON t FOR EACH ROW SET @disparo = NEW.a");
    // Its write stays even when the statement that called it is killed.
    FAdmin.Ejecutar("CREATE TABLE w (a INT) ENGINE=MyISAM");
    // w is MyISAM, not transactional, so the row f() writes stays even when the statement calling
    // it is killed.
    FAdmin.Ejecutar("CREATE FUNCTION f() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO w "
                    "VALUES (9); RETURN 1; END");
    struct TCaso {
        std::string Antes;   // what the session keeps
        std::string Despues; // what would read it in a fresh session
    };
    const std::string borrada = FBase + "_borrada";
    const TCaso casos[] = {
        {"INSERT INTO t (a) VALUES (1)", "INSERT INTO r SELECT LAST_INSERT_ID()"},
        {"SET @n = NEXTVAL(s)", "INSERT INTO r SELECT LASTVAL(s)"},
        {"INSERT INTO t (a) VALUES (2)", "INSERT INTO r SELECT @disparo"},
        {"INSERT INTO t (a) VALUES (3);\nSET @pid = @@last_insert_id", "INSERT INTO r SELECT @pid"},
        {"SET @t = @@timestamp", "INSERT INTO r SELECT @t"},
        {"SET insert_id = 100", "INSERT INTO t (a) VALUES (4)"},
        {"CREATE DATABASE `" + borrada + "`;\nUSE `" + borrada + "`;\nDROP DATABASE `" + borrada +
             "`",
         "INSERT INTO r SELECT IFNULL(DATABASE(), 'ninguna')"},
        {"SET STATEMENT max_statement_time = 100 FOR INSERT INTO t (a) VALUES (5)",
         "INSERT INTO r VALUES ('despues')"},
        {"SELECT 1", "INSERT INTO r SELECT f()"},
    };
    for (const auto& caso : casos) {
        TConexion c;
        ConfigurarMariaDb(c);
        c.Database = FBase;
        c.Options.DisconnectedMode = true;
        TRegistroPerdidas perdidas;
        perdidas.Instalar(c);
        c.Conectar();
        const std::string antes = Escalar(FAdmin, "SELECT COUNT(*) FROM t");
        TScript s(c);
        s.Origen = "guion.sql";
        // Antes runs, then the call to f() with SLEEP(3) where the kill lands, then Despues, which
        // must never run.
        s.SQL = caso.Antes + ";\nSELECT `" + FBase + "`.f(), SLEEP(3);\n" + caso.Despues + ";\n";
        {
            // 700 ms gives Antes time to finish before the kill reaches the sleeping statement.
            auto asesino = MatarLuego(c.IdSesion(), 700ms);
            try {
                s.Ejecutar();
                ADD_FAILURE() << "debía fallar: " << caso.Antes;
            } catch (const EBaseDatos& e) {
                EXPECT_TRUE(e.ConexionPerdida()) << e.what();
                EXPECT_NE(std::string(e.what()).find("«guion.sql»"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("línea"), std::string::npos) << e.what();
            }
        }
        // A script never goes through the failover handler.
        EXPECT_TRUE(perdidas.Propuestas.empty()) << caso.Antes;
        EXPECT_FALSE(c.Conectada()) << caso.Antes;
        // Disconnected mode does not open a fresh session in its place either.
        EXPECT_THROW(Escalar(c, "SELECT 1"), EBaseDatos) << caso.Antes;
        // r is only written by Despues, so an empty r shows it never ran.
        EXPECT_EQ(Escalar(FAdmin, "SELECT COUNT(*) FROM r"), "0") << caso.Antes;
        // f() wrote exactly once; "Antes" added its own rows once.
        EXPECT_EQ(Escalar(FAdmin, "SELECT COUNT(*) FROM w"), "1") << caso.Antes;
        FAdmin.Ejecutar("DELETE FROM w");
        // Cases whose Antes holds "INSERT INTO t" add one row. "SET insert_id = 100" holds none
        // and inserts only in Despues, which never runs, so it adds 0.
        const int propias = caso.Antes.find("INSERT INTO t") == std::string::npos ? 0 : 1;
        EXPECT_EQ(std::stoi(Escalar(FAdmin, "SELECT COUNT(*) FROM t")), std::stoi(antes) + propias)
            << caso.Antes;
        // An explicit new connection starts afresh.
        c.Desconectar();
        c.Conectar();
        EXPECT_EQ(Escalar(c, "SELECT 1"), "1");
    }
}

// Killed while a batch runs: the statements whose results arrived are done, the rest are
// never sent again, and the script fails on the first one in doubt.
TEST_F(Recuperacion, LoteInterrumpidoNuncaSeEnviaDosVeces) {
    FC.Ejecutar("USE `" + FBase + "`");
    TScript primero(FC);
    // t starts with the row 0, so the final list shows exactly which later inserts ran.
    primero.SQL = "CREATE TABLE t (a INT);\nINSERT INTO t VALUES (0);";
    primero.Ejecutar();

    TScript s(FC);
    s.SQL = "INSERT INTO t VALUES (1);\nDO SLEEP(3);\nINSERT INTO t VALUES (2);\nINSERT INTO t "
            "VALUES (3);\n";
    {
        auto asesino = MatarLuego(FC.IdSesion());
        try {
            s.Ejecutar();
            ADD_FAILURE() << "debía fallar";
        } catch (const EBaseDatos& e) {
            EXPECT_TRUE(e.ConexionPerdida());
            EXPECT_NE(std::string(e.what()).find("línea 2"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(FPerdidas.Propuestas.empty());
    // The batch went in a single send and was not sent again after the loss.
    EXPECT_EQ(s.Envios(), 1u);
    EXPECT_EQ(Escalar(FAdmin, "SELECT GROUP_CONCAT(a ORDER BY a) FROM `" + FBase + "`.t"), "0,1");
}

TEST_F(Recuperacion, EnlaceMuertoPrestadoPorElPoolEsOtroIntento) {
    // The pool may lend a link that died with the others; restoring the session on it
    // fails, and the reconnection goes on with another link instead of giving up.
    TConexion c;
    ConfigurarMariaDb(c);
    c.Database = FBase;
    c.Pooling = true;
    c.PoolingOptions.MinPoolSize = 2;
    c.PoolingOptions.MaxPoolSize = 3;
    TRegistroPerdidas perdidas;
    perdidas.Instalar(c);
    c.Conectar();
    c.Ejecutar("SET @marca = 1");
    TConsulta sesiones(FAdmin);
    sesiones.AsignarSQL("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = :BASE");
    sesiones.AsignarParametro("BASE", FBase);
    sesiones.Abrir();
    ASSERT_EQ(sesiones.NumeroFilas(), 2u); // the lent link and the idle one
    for (const auto& fila : sesiones.Filas())
        FAdmin.Ejecutar("KILL CONNECTION " + *fila[0]);
    EXPECT_EQ(Escalar(c, "SELECT @marca"), "1");
    // One proposal per loss: the lent link, then the dead idle link, before a new one restores
    // @marca.
    EXPECT_EQ(perdidas.Propuestas.size(), 2u);
    c.QuitarDelPool();
}

TEST(RecuperacionPostgreSql, LecturaTrasTerminarLaSesionConEsquemaYAjustes) {
    TConexion c, admin;
    ConfigurarPostgreSql(c);
    ConfigurarPostgreSql(admin);
    c.SpecificOptions.Asignar("PostgreSQL.Schema", "ventas");
    TRegistroPerdidas perdidas;
    perdidas.Instalar(c);
    c.Conectar();
    admin.Conectar();
    c.Ejecutar("SET application_name = 'tras_perder'");
    const auto id = c.IdSesion();
    // IdSesion is used as the backend pid here; terminating it makes the next query find the link
    // gone.
    admin.Ejecutar("SELECT pg_terminate_backend(" + std::to_string(id) + ")");
    TConsulta q(c);
    q.AsignarSQL("SELECT current_setting('search_path') AS camino, "
                 "current_setting('application_name') AS app");
    q.Abrir();
    ASSERT_EQ(perdidas.Propuestas.size(), 1u);
    EXPECT_EQ(perdidas.Propuestas[0].second, TModoReintento::rmReconnectExecute);
    EXPECT_NE(c.IdSesion(), id);
    EXPECT_EQ(*q.Valor(0, "camino"), "\"ventas\"");
    // Both the schema from the options and the SET done on the old session are back.
    EXPECT_EQ(*q.Valor(0, "app"), "tras_perder");
}

TEST(Ajustes, OpcionesTextoDeConexionComponentesYModoDesconectado) {
    TConexion c;
    ConfigurarMariaDb(c);
    // An unknown MySQL key and an unknown protocol value are both refused with EArgumento at
    // Conectar. Keys ignore case, so "mysql.protocolo" removes "MySQL.Protocolo".
    c.SpecificOptions.Asignar("MySQL.Protocolo", "mpSSL");
    EXPECT_THROW(c.Conectar(), EArgumento);
    c.SpecificOptions.Quitar("mysql.protocolo");
    c.SpecificOptions.Asignar("MySQL.Protocol", "mpTLS");
    EXPECT_THROW(c.Conectar(), EArgumento);
    c.SpecificOptions.Asignar("mysql.protocol", "mpDefault"); // same key, other case: replaced
    EXPECT_EQ(c.SpecificOptions.Elementos().size(), 2u);
    c.SpecificOptions.Asignar("PostgreSQL.Cualquiera", "x"); // another provider's: ignored
    // A timeout that is not a number is refused too.
    c.SpecificOptions.Asignar("ConnectionTimeout", "diez");
    EXPECT_THROW(c.Conectar(), EArgumento);
    c.SpecificOptions.Asignar("ConnectionTimeout", "5");

    // On a closed connection Ejecutar throws EOperacionNoValida; in DisconnectedMode it connects
    // on demand, and DO 1 reports 0 affected rows.
    EXPECT_THROW(c.Ejecutar("SELECT 1"), EOperacionNoValida);
    c.Options.DisconnectedMode = true;
    EXPECT_EQ(c.Ejecutar("DO 1"), 0u);
    EXPECT_TRUE(c.Conectada());

    TConexion t;
    // The quoted Database keeps its ';' and the doubled quote. ConnectString gives the text back
    // without the password field.
    t.AsignarConnectString(
        "Provider Name=MySQL;Server=db;Port=3307;Database=\"a;b\"\"c\";User ID=u;Password=secreto");
    EXPECT_EQ(t.Password, "secreto");
    EXPECT_EQ(t.ConnectString(),
              "Provider Name=MySQL;Server=db;Port=3307;Database=\"a;b\"\"c\";User ID=u");
    EXPECT_THROW(t.AsignarConnectString("Server=x;Nada=1"), EArgumento);
    // A text with an unknown key throws, leaving every field as it was; an empty text clears them
    // all.
    EXPECT_EQ(t.Server, "db"); // a bad text changes nothing
    t.AsignarConnectString("");
    EXPECT_TRUE(t.ProviderName.empty() && t.Server.empty() && t.Password.empty() && t.Port == 0);

    // The witness's destructor sets the flag, showing that the connection owns added components
    // and destroys them when it is destroyed.
    struct TTestigo : TComponente {
        bool* Liberado;
        TTestigo(bool* ALiberado) : TComponente("Testigo"), Liberado(ALiberado) {}
        ~TTestigo() override { *Liberado = true; }
    };
    bool liberado = false;
    {
        TConexion d;
        d.AgregarComponente(std::make_unique<TTestigo>(&liberado));
        EXPECT_NE(d.BuscarComponente<TTestigo>("testigo"), nullptr);
        EXPECT_THROW(d.AgregarComponente(std::make_unique<TTestigo>(&liberado)), EArgumento);
        // The refused duplicate was destroyed when the add failed, so the flag is reset before the
        // owner's own destruction is checked.
        liberado = false;
        EXPECT_EQ(d.BuscarComponente("Otro"), nullptr);
    }
    EXPECT_TRUE(liberado);
}

} // namespace
} // namespace almacora::datos::pruebas
