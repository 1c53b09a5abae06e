#include "conexiones/ErroresBBDD.h"

#include <gtest/gtest.h>
#include <string>

using namespace almacora;

namespace {

struct CasoError {
    bool MariaDB;
    int Codigo;
    std::string Mensaje;
    bool Detalle;
    std::string Esperado;
};

const std::string Generico1062 = "Ya existe un registro con ese valor (entrada duplicada).";

} // namespace

TEST(ErroresBBDD, TablaDeTraduccion) {
    const CasoError casos[] = {
        {true, 1062, "Duplicate entry 'x'", false, Generico1062},
        {true, 1062, "Duplicate entry 'x'", true,
         Generico1062 + " Detalle MariaDB (1062): Duplicate entry 'x'"},
        // Every code of the table, each with its exact sentence.
        {true, 1045, "", false, "Acceso denegado: usuario o contraseña incorrectos."},
        {true, 1048, "", false, "Hay campos obligatorios sin rellenar."},
        {true, 1364, "", false, "Hay campos obligatorios sin rellenar."},
        {true, 1050, "", false, "La tabla o vista ya existe en la base de datos."},
        {true, 1054, "", false, "La consulta contiene un campo desconocido."},
        {true, 1142, "", false,
         "No tiene permisos suficientes para realizar esta acción en la base de datos."},
        {true, 1143, "", false,
         "No tiene permisos suficientes para realizar esta acción en la base de datos."},
        {true, 1146, "", false, "La tabla consultada no existe en la base de datos."},
        {true, 1205, "", false,
         "El servidor está ocupado (Tiempo de espera de bloqueo). Inténtalo de nuevo."},
        {true, 1213, "", false,
         "Se ha producido un bloqueo cruzado (Deadlock). Inténtalo de nuevo."},
        {true, 1216, "", false, "El valor no existe en la tabla relacionada (clave foránea)."},
        {true, 1452, "", false, "El valor no existe en la tabla relacionada (clave foránea)."},
        {true, 1217, "", false, "No se puede eliminar: existen registros que dependen de este."},
        {true, 1451, "", false, "No se puede eliminar: existen registros que dependen de este."},
        {true, 1304, "", false, "El procedimiento o función ya existe en la base de datos."},
        {true, 1406, "", false, "El dato introducido es demasiado largo para el campo."},
        {true, 2003, "", false,
         "No se puede conectar al servidor de base de datos. Compruebe la red y el puerto."},
        {true, 2006, "", false, "La conexión con el servidor de base de datos se ha perdido."},
        {true, 2013, "", false, "Se perdió la conexión durante la ejecución de la consulta."},
        // Application errors signalled with state 45000 show their own text.
        {true, 1644, "#45000 La factura ya está cerrada", false, "La factura ya está cerrada"},
        {true, 1644, "  #45000   La factura ya está cerrada  ", true,
         "La factura ya está cerrada Detalle MariaDB (1644): "
         "  #45000   La factura ya está cerrada  "},
        {true, 1644, "#45000Unhandled user-defined exception condition", false,
         "Se produjo un error en la base de datos (código 1644)."},
        {true, 1644, "#45000 UNHANDLED USER-DEFINED EXCEPTION CONDITION", false,
         "Se produjo un error en la base de datos (código 1644)."},
        {true, 1644, "#45000   ", false, "Se produjo un error en la base de datos (código 1644)."},
        {true, 1644, "#23000 Otra cosa", false,
         "Se produjo un error en la base de datos (código 1644)."},
        // Other engines never use the table.
        {false, 1062, "duplicate key", false,
         "Se produjo un error en la base de datos (código 1062)."},
        {false, 1062, "duplicate key", true, "Error en base de datos [1062]:\r\nduplicate key"},
        {true, 9999, "raro", true, "Error en base de datos [9999]:\r\nraro"},
        {true, 9999, "raro", false, "Se produjo un error en la base de datos (código 9999)."},
        {true, 0, "", true, "Error en base de datos [0]:\r\n"},
    };
    for (const CasoError& c : casos) {
        const std::string etiqueta = c.MariaDB ? "MariaDB" : "PostgreSQL";
        EXPECT_EQ(FormatearErrorBBDD(c.MariaDB, etiqueta, "", c.Codigo, c.Mensaje, c.Detalle),
                  c.Esperado)
            << c.Codigo << " " << c.Mensaje;
    }
}

TEST(ErroresBBDD, LaContrasenaSeOcultaSoloConSuMismaEscritura) {
    const std::string m = "Access denied: S3creta and S3creta again, not s3CRETA";
    EXPECT_EQ(FormatearErrorBBDD(true, "MariaDB", "S3creta", 4242, m, true),
              "Error en base de datos [4242]:\r\nAccess denied: *** and *** again, not s3CRETA");
    EXPECT_EQ(FormatearErrorBBDD(true, "MariaDB", "S3creta", 1045, m, true),
              "Acceso denegado: usuario o contraseña incorrectos. Detalle MariaDB (1045): "
              "Access denied: *** and *** again, not s3CRETA");
}

// Whole occurrences of passwords of 4 characters or more are masked; a shorter
// password withholds the whole text, since masking it would show where its
// characters stand (a one-character password would be spelt out).
TEST(ErroresBBDD, OcultarSegunLaLongitudDeLaContrasena) {
    const std::string retenido(TextoRetenidoPorCredencial);
    const struct {
        std::string Mensaje;
        std::string Clave;
        std::string Esperado;
    } casos[] = {
        {"sin nada", "", "sin nada"},
        {"Access denied for user 'a'", "a", retenido},
        {"nothing of it here", "x", retenido},
        {"abc abc", "abc", retenido},
        {"la clave ñé", "ñéx", retenido}, // 3 characters in 5 bytes
        {"de ñéxo a ñéxo", "ñéxo", "de *** a ***"},
        {"aaaaaaaaa", "aaaa", "******a"}, // left to right, never overlapping
        {"clave y claves", "clave", "*** y ***s"},
        {"sin la contraseña", "S3creta", "sin la contraseña"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(OcultarCredencial(c.Mensaje, c.Clave), c.Esperado)
            << c.Mensaje << " / " << c.Clave;

    // Two passwords: the longer goes first, so a shorter one inside it leaves
    // no piece of it behind; a short one withholds everything.
    EXPECT_EQ(OcultarCredenciales("ver clave1234 y clave", "clave", "clave1234"), "ver *** y ***");
    EXPECT_EQ(OcultarCredenciales("ver clave1234", "clave1234", "ab"), retenido);
    EXPECT_EQ(FormatearErrorBBDD(true, "MariaDB", "ab", 1045, "denied for ab", true),
              "Acceso denegado: usuario o contraseña incorrectos. Detalle MariaDB (1045): " +
                  retenido);
}

TEST(ErroresBBDD, ElTextoDeUsuarioSeExtraeTrasOcultarLaContrasena) {
    EXPECT_EQ(FormatearErrorBBDD(true, "MariaDB", "clave", 1644, "#45000 la clave falla", false),
              "la *** falla");
    const TMensajeUsuario nada = ExtraerMensajeUsuario(1062, "#45000 texto");
    EXPECT_FALSE(nada.Encontrado);
    EXPECT_TRUE(nada.Texto.empty());
}
