// Runs under pruebas/entorno/con-llavero: a real Secret Service, default collection unlocked.
#include "comun/Errores.h"
#include "perfiles/Cifrado.h"
#include "perfiles/ConexionPerfilIni.h"
#include "perfiles/CredencialesConexion.h"
#include "perfiles/pruebas/Llavero.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/ErroresEsperados.h"

#include <gtest/gtest.h>

using namespace almacora;
using almacora::pruebas::EstaEnLlavero;
using almacora::pruebas::GuardarEnLlavero;
using almacora::pruebas::Utf16LEDe;

// Entries are stored as UTF-16LE bytes. An odd byte count or a lone surrogate throws EConversion
// with the format message, which is also caught as EAlmacora.
TEST(CredencialesConexion, LecturaDeEntradas) {
    const struct {
        const char* Referencia;
        std::string Bytes;
        const char* Clave; // nullptr: refused as malformed
    } casos[] = {
        {"Remesial/BBDD/ascii", Utf16LEDe("Clave-1"), "Clave-1"},
        {"Remesial/BBDD/vacia", "", ""},
        {"Remesial/BBDD/acentos", Utf16LEDe("Señor 😀"), "Señor 😀"},
        {"Remesial/BBDD/impar", "abc", nullptr},
        {"Remesial/BBDD/suelta", std::string("\x00\xD8", 2), nullptr},
    };
    for (const auto& caso : casos) {
        GuardarEnLlavero(caso.Referencia, caso.Bytes);
        // Preset so the test can see whether the call overwrites or clears it.
        std::string clave = "previa";
        if (caso.Clave != nullptr) {
            EXPECT_TRUE(LeerCredencialConexion(caso.Referencia, clave)) << caso.Referencia;
            EXPECT_EQ(clave, caso.Clave);
        } else {
            EXPECT_EQ(pruebas::MensajeDeError<EAlmacora>(
                          [&] { LeerCredencialConexion(caso.Referencia, clave); }),
                      "La credencial de conexión almacenada no tiene un formato válido.");
            EXPECT_THROW(LeerCredencialConexion(caso.Referencia, clave), EConversion);
        }
    }
    std::string clave = "previa";
    // An absent entry returns false and clears the output.
    EXPECT_FALSE(LeerCredencialConexion("Remesial/BBDD/ausente", clave));
    EXPECT_EQ(clave, "");
    // The reference is matched whole, not as a prefix or without case.
    EXPECT_FALSE(LeerCredencialConexion("Remesial/BBDD/asci", clave));
    EXPECT_FALSE(LeerCredencialConexion("remesial/bbdd/ascii", clave));
    // A blank reference is refused before the store is queried.
    EXPECT_EQ(pruebas::MensajeDeError<EAlmacora>([&] { LeerCredencialConexion("  ", clave); }),
              "La referencia de credencial es obligatoria.");
}

// Deleting removes only the named entry. Deleting it again does not throw, and an empty reference
// is refused.
TEST(CredencialesConexion, Eliminacion) {
    GuardarEnLlavero("Remesial/BBDD/borrar", Utf16LEDe("x"));
    GuardarEnLlavero("Remesial/BBDD/quedar", Utf16LEDe("y"));
    EliminarCredencialConexion("Remesial/BBDD/borrar");
    EXPECT_FALSE(EstaEnLlavero("Remesial/BBDD/borrar"));
    EXPECT_TRUE(EstaEnLlavero("Remesial/BBDD/quedar"));
    EXPECT_NO_THROW(EliminarCredencialConexion("Remesial/BBDD/borrar"));
    EXPECT_EQ(pruebas::MensajeDeError<EAlmacora>([] { EliminarCredencialConexion(""); }),
              "La referencia de credencial es obligatoria.");
}

// Where the password is, what reading gives and what saving does.
TEST(CredencialesConexion, TablaDeEstadosConElPerfil) {
    pruebas::CarpetaTemporal carpeta;
    // The key and IV for the legacy AES format used in the first case.
    const auto legado = ParClaveLegada();

    // In the file, in either format: the store is not consulted.
    for (const std::string& protegida :
         {CifrarClave("del archivo"), CifrarAes("del archivo", legado.Clave, legado.Iv)}) {
        const std::string ruta =
            carpeta.Escribir("archivo.ini", "[ConnData]\r\nPasswordEn=" + protegida + "\r\n");
        const std::string derivada = ReferenciaCredencialPerfil("archivo", ruta);
        GuardarEnLlavero(derivada, Utf16LEDe("del almacén"));
        const auto c = LeerConfiguracionConexion(ruta);
        EXPECT_EQ(c.Credencial, "del archivo");
        EXPECT_FALSE(c.ProcedeDeFormatoLegado);
        GuardarConfiguracionConexion(ruta, c);
        EXPECT_NE(carpeta.Leer("archivo.ini").find("PasswordEn=" + CifrarClave("del archivo")),
                  std::string::npos);
        EXPECT_TRUE(EstaEnLlavero(derivada));
    }

    // Under the reference in force: read from the store, saved into the file, entry kept.
    {
        // No PasswordEn, so the password comes from the entry under the derived reference. It is
        // flagged as legacy, and saving copies it into the file and records CredentialRef.
        const std::string ruta = carpeta.Escribir("derivada.ini", "[ConnData]\r\n");
        const std::string derivada = ReferenciaCredencialPerfil("derivada", ruta);
        GuardarEnLlavero(derivada, Utf16LEDe("de la derivada"));
        const auto c = LeerConfiguracionConexion(ruta);
        EXPECT_EQ(c.Credencial, "de la derivada");
        EXPECT_TRUE(c.ProcedeDeFormatoLegado);
        EXPECT_TRUE(c.ReferenciaCredencialAnterior.empty());
        GuardarConfiguracionConexion(ruta, c);
        const std::string texto = carpeta.Leer("derivada.ini");
        EXPECT_NE(texto.find("PasswordEn=" + CifrarClave("de la derivada")), std::string::npos);
        EXPECT_NE(texto.find("CredentialRef=" + derivada + "\r\n"), std::string::npos);
        EXPECT_TRUE(EstaEnLlavero(derivada));
    }

    // Under the simple reference only: saving moves it into the file and deletes the entry.
    {
        // "Caja Sur" maps to the simple reference "Remesial/BBDD/Caja_Sur". Saving moves the
        // password into the file under the derived reference and deletes the simple entry.
        const std::string ruta =
            carpeta.Escribir("simple.ini", "[ConnData]\r\nProfileId=Caja Sur\r\n");
        GuardarEnLlavero("Remesial/BBDD/Caja_Sur", Utf16LEDe("de la simple"));
        auto c = LeerConfiguracionConexion(ruta);
        EXPECT_EQ(c.Credencial, "de la simple");
        EXPECT_TRUE(c.ProcedeDeFormatoLegado);
        EXPECT_EQ(c.ReferenciaCredencialAnterior, "Remesial/BBDD/Caja_Sur");
        EXPECT_EQ(c.ReferenciaCredencial, ReferenciaCredencialPerfil("Caja Sur", ruta));
        GuardarConfiguracionConexion(ruta, c);
        EXPECT_FALSE(EstaEnLlavero("Remesial/BBDD/Caja_Sur"));
        const std::string texto = carpeta.Leer("simple.ini");
        EXPECT_NE(texto.find("PasswordEn=" + CifrarClave("de la simple")), std::string::npos);
        EXPECT_NE(texto.find("CredentialRef=" + c.ReferenciaCredencial + "\r\n"),
                  std::string::npos);
        // Read again, the password now comes from the file, so it is no longer flagged as legacy.
        c = LeerConfiguracionConexion(ruta);
        EXPECT_EQ(c.Credencial, "de la simple");
        EXPECT_FALSE(c.ProcedeDeFormatoLegado);
    }

    // Nowhere: no password, and saving removes "PasswordEn".
    {
        // An empty PasswordEn and a CredentialRef with no entry give an empty password. Saving
        // then drops the PasswordEn line.
        const std::string ruta = carpeta.Escribir(
            "ninguna.ini", "[ConnData]\r\nPasswordEn=\r\nCredentialRef=Remesial/BBDD/nadie\r\n");
        const auto c = LeerConfiguracionConexion(ruta);
        EXPECT_TRUE(c.Credencial.empty());
        EXPECT_FALSE(c.ProcedeDeFormatoLegado);
        GuardarConfiguracionConexion(ruta, c);
        EXPECT_EQ(carpeta.Leer("ninguna.ini").find("PasswordEn"), std::string::npos);
    }
}
