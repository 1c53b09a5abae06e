/*
 * Tests the connection profile model: each engine's default profile, parsing of engine and SSL
 * mode names and aliases with their round trip back to text, and the validation rules. Reglas
 * lists one way to break each rule, in the order ValidarPerfilConexion checks them. One test runs
 * each entry on its own; another applies the entries cumulatively from the last to the first, to
 * show that only the first broken rule is reported. Mensaje wraps every validation call and also
 * checks that the boolean result agrees with an empty message.
 */
#include "comun/Errores.h"
#include "perfiles/ConexionPerfil.h"

#include <functional>
#include <gtest/gtest.h>

using namespace almacora;

namespace {

// Used as an engine value outside the known ones: PerfilPredeterminado and CapacidadesMotorBBDD
// throw for it, and EtiquetaMotorBBDD gives "Desconocido".
const auto MotorFuera = static_cast<TMotorBBDD>(3);
// Used as a mode value outside the known ones: NombreModoSSL gives "desconocido" and validation
// reports the mode as invalid.
const auto ModoFuera = static_cast<TModoSSLConexion>(5);

TPerfilConexion PerfilValido() {
    // Fills what the engine profile leaves empty, so every rule below starts from a passing
    // profile.
    TPerfilConexion p = PerfilPredeterminado(mbMariaDB);
    p.BaseDatos = "remesial";
    p.Usuario = "almacora";
    p.Esquema = "publico"; // allowed on MariaDB; keeps engine changes below from breaking rule 6
    return p;
}

std::string Mensaje(const TPerfilConexion& APerfil) {
    // Starting from a non-empty value shows that validation always sets the message, clearing it
    // when the profile is valid.
    std::string mensaje = "sin tocar";
    const bool valido = ValidarPerfilConexion(APerfil, mensaje);
    EXPECT_EQ(valido, mensaje.empty()) << mensaje;
    return mensaje;
}

} // namespace

TEST(ConexionPerfil, PerfilPredeterminadoPorMotor) {
    struct {
        TMotorBBDD Motor;
        const char* Id;
        int Puerto;
        const char* Esquema;
        TModoSSLConexion SSL;
    } casos[] = {
        {mbMariaDB, "mariadb", 3306, "", sslDesactivado},
        {mbPostgreSQL, "postgresql", 5432, "public", sslPreferido},
        {mbSQLServer, "sqlserver", 1433, "dbo", sslPreferido},
    };
    for (const auto& c : casos) {
        const TPerfilConexion p = PerfilPredeterminado(c.Motor);
        EXPECT_EQ(p.Motor, c.Motor);
        EXPECT_EQ(p.Id, c.Id);
        EXPECT_EQ(p.Puerto, c.Puerto);
        EXPECT_EQ(p.Esquema, c.Esquema);
        EXPECT_EQ(p.SSL, c.SSL);
        EXPECT_EQ(p.Servidor, "localhost");
        EXPECT_EQ(p.TimeoutConexionSeg, 15);
        EXPECT_EQ(p.TimeoutComandoSeg, 30);
        EXPECT_FALSE(p.Pool.Habilitado);
        EXPECT_TRUE(p.Pool.Validar);
        EXPECT_EQ(p.Pool.MaximoConexiones, 60);
        EXPECT_EQ(p.Pool.TiempoEsperaSeg, 15);
        EXPECT_EQ(p.Pool.TiempoVidaSeg, 300);
        EXPECT_FALSE(p.Ssh.Habilitado);
        EXPECT_EQ(p.Ssh.Puerto, 22);
        // A fresh profile lacks only what the user must give.
        EXPECT_EQ(Mensaje(p), "La base de datos es obligatoria");
    }
    // Both the first value past the engines and 255 must be refused, the first by the constructor
    // and by the capabilities lookup.
    for (auto motor : {MotorFuera, static_cast<TMotorBBDD>(255)}) {
        try {
            PerfilPredeterminado(motor);
            ADD_FAILURE() << "sin error";
        } catch (const EFueraDeRango& e) {
            EXPECT_STREQ(e.what(), "Motor de base de datos no reconocido.");
        }
        EXPECT_THROW(CapacidadesMotorBBDD(motor), EFueraDeRango);
    }
}

TEST(ConexionPerfil, NombresDeMotorEnAmbosSentidos) {
    // Whitespace, '-' and '_' are removed and ASCII letters are lowercased: "\t Ma-ri_a\tDB \r\n"
    // gives "mariadb".
    EXPECT_EQ(NormalizarAlias("\t Ma-ri_a\tDB \r\n"), "mariadb");
    EXPECT_EQ(NormalizarAlias(" Sí-Ñ "), "sí\xc3\x91"); // only ASCII letters fold

    struct {
        const char* Texto;
        TMotorBBDD Motor;
    } leidos[] = {
        {"MariaDB", mbMariaDB},       {"maria", mbMariaDB},          {" MySQL ", mbMariaDB},
        {"PostgreSQL", mbPostgreSQL}, {"Postgre SQL", mbPostgreSQL}, {"pgsql", mbPostgreSQL},
        {"postgres", mbPostgreSQL},   {"SQL Server", mbSQLServer},   {"sql_server", mbSQLServer},
        {"MS-SQL", mbSQLServer},      {" MsSql ", mbSQLServer},      {"SQLSRV", mbSQLServer},
    };
    for (const auto& c : leidos) {
        TMotorBBDD motor = MotorFuera;
        // MySQL is read as MariaDB, and spaces and separators inside a name are ignored.
        EXPECT_TRUE(IntentarLeerMotorBBDD(c.Texto, motor)) << c.Texto;
        EXPECT_EQ(motor, c.Motor) << c.Texto;
    }
    // Extra words, blanks and partial names are refused, and on failure the output keeps its
    // previous value.
    for (const char* texto : {"MySQL 8", "Oracle", "", "  ", "sql", "Desconocido"}) {
        TMotorBBDD motor = mbSQLServer;
        EXPECT_FALSE(IntentarLeerMotorBBDD(texto, motor)) << texto;
        EXPECT_EQ(motor, mbSQLServer) << texto; // untouched
    }

    const std::pair<TMotorBBDD, const char*> etiquetas[] = {
        {mbMariaDB, "MariaDB"}, {mbPostgreSQL, "PostgreSQL"}, {mbSQLServer, "SQL Server"}};
    for (const auto& [motor, etiqueta] : etiquetas) {
        EXPECT_EQ(EtiquetaMotorBBDD(motor), etiqueta);
        TMotorBBDD leido = MotorFuera;
        // Each label parses back to its own engine.
        EXPECT_TRUE(IntentarLeerMotorBBDD(EtiquetaMotorBBDD(motor), leido));
        EXPECT_EQ(leido, motor);
    }
    EXPECT_EQ(EtiquetaMotorBBDD(MotorFuera), "Desconocido");
}

TEST(ConexionPerfil, NombresDeModoSSLEnAmbosSentidos) {
    struct {
        const char* Texto;
        TModoSSLConexion Modo;
    } leidos[] = {
        {"desactivado", sslDesactivado},
        {"Deshabilitado", sslDesactivado},
        {"disabled", sslDesactivado},
        {"OFF", sslDesactivado},
        {"none", sslDesactivado},
        {"no", sslDesactivado},
        {"false", sslDesactivado},
        {"Preferido", sslPreferido},
        {"prefer", sslPreferido},
        {"required", sslRequerido},
        {"si", sslRequerido},
        {"yes", sslRequerido},
        {"on", sslRequerido},
        {"true", sslRequerido},
        {"verify-ca", sslVerificarCA},
        {"CA", sslVerificarCA},
        {"verify-full", sslVerificarCompleto},
        {"Verificar_Completo", sslVerificarCompleto},
        {"FULL", sslVerificarCompleto},
    };
    // Spanish and English names are accepted in any case; no/off/false words mean disabled, and
    // yes/on/true words mean required.
    for (const auto& c : leidos) {
        TModoSSLConexion modo = ModoFuera;
        EXPECT_TRUE(IntentarLeerModoSSL(c.Texto, modo)) << c.Texto;
        EXPECT_EQ(modo, c.Modo) << c.Texto;
    }
    // Unaccented "si" is accepted above, but "sí" is refused.
    for (const char* texto : {"sí", "verify", "tls", "", "desconocido"}) {
        TModoSSLConexion modo = sslRequerido;
        EXPECT_FALSE(IntentarLeerModoSSL(texto, modo)) << texto;
        EXPECT_EQ(modo, sslRequerido) << texto;
    }

    const std::pair<TModoSSLConexion, const char*> nombres[] = {
        {sslDesactivado, "desactivado"},
        {sslPreferido, "preferido"},
        {sslRequerido, "requerido"},
        {sslVerificarCA, "verificar-ca"},
        {sslVerificarCompleto, "verificar-completo"}};
    for (const auto& [modo, nombre] : nombres) {
        EXPECT_EQ(NombreModoSSL(modo), nombre);
        TModoSSLConexion leido = ModoFuera;
        // Each canonical name parses back to its own mode.
        EXPECT_TRUE(IntentarLeerModoSSL(NombreModoSSL(modo), leido));
        EXPECT_EQ(leido, modo);
    }
    EXPECT_EQ(NombreModoSSL(ModoFuera), "desconocido");
}

namespace {

// Numero only labels failure output; the position in the vector, not the number, is the checking
// order.
struct TRegla {
    int Numero;
    std::function<void(TPerfilConexion&)> Romper;
    const char* Mensaje;
};

// One way to break each rule, in rule order.
const std::vector<TRegla>& Reglas() {
    // Built once and shared by both tests that walk it; each Romper breaks its rule starting from
    // PerfilValidoConTunel.
    static const std::vector<TRegla> reglas = {
        {1, [](auto& p) { p.Motor = MotorFuera; }, "El motor de base de datos no es válido"},
        {2, [](auto& p) { p.Id = " \t"; }, "El identificador del perfil es obligatorio"},
        {3, [](auto& p) { p.Servidor = ""; }, "El servidor es obligatorio"},
        // Rules 26 and 27 follow the presence of each server: a value a client
        // library would read as settings never reaches it.
        {26, [](auto& p) { p.Servidor = "no.existe.invalid;"; },
         "El servidor debe ser un nombre DNS, una dirección IPv4 o una dirección IPv6 entre "
         "corchetes"},
        {4, [](auto& p) { p.Puerto = 65536; }, "El puerto debe estar entre 1 y 65535"},
        {5, [](auto& p) { p.BaseDatos = "\r\n"; }, "La base de datos es obligatoria"},
        {6, [](auto& p) { p.Motor = mbSQLServer, p.Esquema = " "; },
         "El esquema es obligatorio para el motor seleccionado"},
        {7, [](auto& p) { p.Usuario = ""; }, "El usuario es obligatorio"},
        {8, [](auto& p) { p.SSL = ModoFuera; }, "El modo SSL no es válido"},
        {9, [](auto& p) { p.TimeoutConexionSeg = 0; },
         "El timeout de conexión debe ser mayor que cero"},
        {10, [](auto& p) { p.TimeoutComandoSeg = -1; },
         "El timeout de comando debe ser mayor que cero"},
        {11, [](auto& p) { p.Pool.MinimoConexiones = -1; },
         "El mínimo del pool no puede ser negativo"},
        {12, [](auto& p) { p.Pool.MaximoConexiones = -1; },
         "El máximo del pool no puede ser negativo"},
        {13, [](auto& p) { p.Pool.TiempoEsperaSeg = -1; },
         "La espera del pool no puede ser negativa"},
        {14, [](auto& p) { p.Pool.TiempoVidaSeg = -1; },
         "La vida de una conexión no puede ser negativa"},
        {15, [](auto& p) { p.Pool.TiempoVidaSeg = 2147484; },
         "La vida de una conexión supera el máximo admitido"},
        {16, [](auto& p) { p.Pool.Habilitado = true, p.Pool.MaximoConexiones = 0; },
         "El máximo del pool debe ser mayor que cero"},
        {17,
         [](auto& p) {
             // The comma operator chains the assignments inside one expression statement.
             p.Pool.Habilitado = true, p.Pool.MinimoConexiones = 61, p.Pool.MaximoConexiones = 60;
         },
         "El mínimo del pool no puede superar al máximo"},
        {18, [](auto& p) { p.Pool.Habilitado = true, p.Pool.TiempoEsperaSeg = 0; },
         "La espera del pool debe ser mayor que cero"},
        {19, [](auto& p) { p.SSL = sslDesactivado, p.RutaClavePrivada = "cliente.key"; },
         "No se admiten certificados con SSL desactivado"},
        {20, [](auto& p) { p.SSL = sslVerificarCompleto, p.RutaCertificadoCA = " "; },
         "La verificación SSL necesita un certificado de CA"},
        {21,
         [](auto& p) {
             // With a client certificate and no key, the pair is incomplete while SSL is on, so
             // rule 19 does not apply.
             p.SSL = sslRequerido, p.RutaCertificadoCliente = "cliente.pem",
             p.RutaClavePrivada = "";
         },
         "El certificado de cliente y su clave deben indicarse juntos"},
        {22, [](auto& p) { p.Ssh.Habilitado = true, p.Motor = mbPostgreSQL; },
         "El túnel SSH está disponible para MySQL y MariaDB."},
        {23, [](auto& p) { p.Ssh.Habilitado = true, p.Ssh.Usuario = " "; },
         "El túnel SSH requiere hostssh y userssh."},
        {27, [](auto& p) { p.Ssh.Habilitado = true, p.Ssh.Servidor = "ssh.ejemplo;port=2"; },
         "El servidor SSH debe ser un nombre DNS, una dirección IPv4 o una dirección IPv6 entre "
         "corchetes."},
        {24, [](auto& p) { p.Ssh.Habilitado = true, p.Ssh.Puerto = 0; },
         "El puerto SSH debe estar entre 1 y 65535."},
        {25,
         [](auto& p) { p.Ssh.Habilitado = true, p.Ssh.Huella = "sha256:" + std::string(43, 'A'); },
         "Indica la huella SHA256 confirmada del servidor SSH."},
    };
    // Rule 15 fails at 2147484 s, while LimitesAdmitidos accepts 2147483; rules 16 to 18 apply
    // only with the pool on, and 22 to 25 and 27 only with the tunnel on.
    return reglas;
}

// A valid MariaDB profile with the tunnel configured but off.
TPerfilConexion PerfilValidoConTunel() {
    // The tunnel fields are filled but the tunnel is off, so tunnel rules fire only when a case
    // turns it on.
    TPerfilConexion p = PerfilValido();
    // "SHA256:" plus 43 characters makes the required 50; the 'x' characters only need to reach
    // that length.
    p.Ssh = {false, "ssh.ejemplo", 22, "operador", "SHA256:" + std::string(43, 'x')};
    return p;
}

} // namespace

TEST(ConexionPerfil, CadaReglaDaSuMensaje) {
    // The starting profile must pass, or every message below would be the baseline's own error.
    ASSERT_EQ(Mensaje(PerfilValidoConTunel()), "");
    for (const auto& regla : Reglas()) {
        TPerfilConexion p = PerfilValidoConTunel();
        regla.Romper(p);
        EXPECT_EQ(Mensaje(p), regla.Mensaje) << "regla " << regla.Numero;
    }
}

TEST(ConexionPerfil, LaPrimeraReglaRotaEsLaQueSeInforma) {
    // Break the rules from the last to the first; after breaking rule n, all rules
    // from n on are broken and rule n must be the one reported.
    TPerfilConexion p = PerfilValidoConTunel();
    const auto& reglas = Reglas();
    for (auto regla = reglas.rbegin(); regla != reglas.rend(); ++regla) {
        // p is not reset, so each step adds one more broken rule on top of the later ones.
        regla->Romper(p);
        EXPECT_EQ(Mensaje(p), regla->Mensaje) << "regla " << regla->Numero;
    }

    // Cases that show the order matters.
    TPerfilConexion desactivado = PerfilValido();
    // MariaDB defaults to SSL off; a complete certificate and key pair still fails, on rule 19.
    desactivado.RutaCertificadoCliente = "cliente.pem";
    desactivado.RutaClavePrivada = "cliente.key";
    EXPECT_EQ(Mensaje(desactivado), "No se admiten certificados con SSL desactivado");

    TPerfilConexion postgres = PerfilValido();
    postgres.Motor = mbPostgreSQL;
    // The engine check on the tunnel comes before the check for missing host and user, so rule 22
    // is reported instead of 23.
    postgres.Ssh.Habilitado = true; // other tunnel fields empty
    EXPECT_EQ(Mensaje(postgres), "El túnel SSH está disponible para MySQL y MariaDB.");
}

TEST(ConexionPerfil, LimitesAdmitidos) {
    struct {
        const char* Caso;
        std::function<void(TPerfilConexion&)> Cambiar;
        const char* Mensaje;
    } casos[] = {
        {"pool apagado admite máximo 0, mínimo > máximo y espera 0",
         [](auto& p) {
             // With the pool off, a maximum of 0, a minimum above the maximum and a zero wait are
             // all accepted.
             p.Pool.MaximoConexiones = 0, p.Pool.MinimoConexiones = 5, p.Pool.TiempoEsperaSeg = 0;
         },
         ""},
        {"pool encendido en el límite",
         [](auto& p) {
             // Minimum equal to maximum, both 1, is the smallest pool accepted.
             p.Pool.Habilitado = true, p.Pool.MinimoConexiones = p.Pool.MaximoConexiones = 1;
         },
         ""},
        {"vida máxima", [](auto& p) { p.Pool.TiempoVidaSeg = 2147483; }, ""},
        {"puertos 1 y 65535", [](auto& p) { p.Puerto = 1, p.Ssh.Puerto = 65535; }, ""},
        {"puerto 0", [](auto& p) { p.Puerto = 0; }, "El puerto debe estar entre 1 y 65535"},
        {"puerto SSH 65536", [](auto& p) { p.Ssh.Habilitado = true, p.Ssh.Puerto = 65536; },
         "El puerto SSH debe estar entre 1 y 65535."},
        {"puerto SSH sin túnel no cuenta", [](auto& p) { p.Ssh.Puerto = 0; }, ""},
        {"MariaDB sin esquema", [](auto& p) { p.Esquema = ""; }, ""},
        {"PostgreSQL sin esquema", [](auto& p) { p.Motor = mbPostgreSQL, p.Esquema = ""; },
         "El esquema es obligatorio para el motor seleccionado"},
        {"verificar-ca con CA",
         [](auto& p) { p.SSL = sslVerificarCA, p.RutaCertificadoCA = "ca.pem"; }, ""},
        {"cliente y clave juntos con SSL",
         [](auto& p) {
             p.SSL = sslRequerido, p.RutaCertificadoCliente = "c.pem", p.RutaClavePrivada = "c.key";
         },
         ""},
        {"túnel completo", [](auto& p) { p.Ssh.Habilitado = true; }, ""},
        {"huella de 49", [](auto& p) { p.Ssh.Habilitado = true, p.Ssh.Huella.pop_back(); },
         "Indica la huella SHA256 confirmada del servidor SSH."},
        {"huella de 51", [](auto& p) { p.Ssh.Habilitado = true, p.Ssh.Huella += "x"; },
         "Indica la huella SHA256 confirmada del servidor SSH."},
        // Characters, not bytes: one two-byte letter still makes 50.
        {"huella contada en caracteres",
         [](auto& p) {
             p.Ssh.Habilitado = true, p.Ssh.Huella = "SHA256:" + std::string(42, 'x') + "ñ";
         },
         ""},
    };
    // Each case starts from the valid tunnel profile, so one change decides the result.
    for (const auto& c : casos) {
        TPerfilConexion p = PerfilValidoConTunel();
        c.Cambiar(p);
        EXPECT_EQ(Mensaje(p), c.Mensaje) << c.Caso;
    }
}

TEST(ConexionPerfil, CapacidadesPorMotor) {
    // The vector order must match the column order of the table below.
    auto banderas = [](const TCapacidadesMotorBBDD& c) {
        return std::vector<bool>{c.Esquemas,
                                 c.TiposMatriz,
                                 c.ClausulaReturning,
                                 c.DdlTransaccional,
                                 c.NombresCalificadosEsquema,
                                 c.LimitOffset,
                                 c.JsonBinario,
                                 c.Transacciones,
                                 c.ConsultasParametrizadas};
    };
    const std::pair<TMotorBBDD, std::vector<bool>> tabla[] = {
        {mbMariaDB, {0, 0, 0, 0, 0, 1, 0, 1, 1}},
        {mbPostgreSQL, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {mbSQLServer, {1, 0, 0, 1, 1, 0, 0, 1, 1}},
    };
    for (const auto& [motor, esperadas] : tabla) {
        // The returned capabilities also carry the engine they describe.
        EXPECT_EQ(CapacidadesMotorBBDD(motor).Motor, motor);
        EXPECT_EQ(banderas(CapacidadesMotorBBDD(motor)), esperadas) << EtiquetaMotorBBDD(motor);
    }
}
