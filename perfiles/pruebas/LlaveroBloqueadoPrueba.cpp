// Runs under pruebas/entorno/con-llavero, in a keyring of its own: it locks the
// default collection, which cannot be unlocked again without a prompt.
#include "comun/Errores.h"
#include "perfiles/ConexionPerfilIni.h"
#include "perfiles/CredencialesConexion.h"
#include "perfiles/pruebas/Llavero.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/ErroresEsperados.h"

#include <gtest/gtest.h>

using namespace almacora;

TEST(LlaveroBloqueado, EsUnFalloNoUnaEntradaAusente) {
    pruebas::GuardarEnLlavero("Remesial/BBDD/guardada", pruebas::Utf16LEDe("x"));
    pruebas::BloquearLlavero();

    const std::string leer = "No se pudo leer la credencial de conexión (error 2).";
    std::string clave;
    for (const char* referencia : {"Remesial/BBDD/guardada", "Remesial/BBDD/ausente"}) {
        EXPECT_EQ(pruebas::MensajeDeError<ESistemaOperativo>(
                      [&] { LeerCredencialConexion(referencia, clave); }),
                  leer);
        EXPECT_EQ(pruebas::MensajeDeError<ESistemaOperativo>(
                      [&] { EliminarCredencialConexion(referencia); }),
                  "No se pudo eliminar la credencial de conexión (error 2).");
    }

    // The profile reader lets the store's failure through unchanged.
    pruebas::CarpetaTemporal carpeta;
    const std::string ruta = carpeta.Escribir("p.ini", "[ConnData]\r\n");
    EXPECT_EQ(pruebas::MensajeDeError<ESistemaOperativo>([&] { LeerConfiguracionConexion(ruta); }),
              leer);
}
