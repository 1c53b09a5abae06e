#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DestinoFicha.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace almacora;
namespace fs = std::filesystem;

namespace {

// A ficha goes to the one tab whose key holds a code of its own; anything
// less certain leaves it to the tab the clerk is on (3 here).
TEST(DestinoFicha, LaPestanaQueLaFichaNombraSinDuda) {
    const struct {
        const char* Ficha;
        int Esperada;
    } Casos[] = {
        {R"({"tipo":"extra"})", 0},
        {R"({"modalidad":"practica","nombre":"x"})", 1},
        {R"({"tipo":"extra","modalidad":"desconocida"})", 0},  // only one tab knows its code
        {R"({"tipo":"ordinaria","modalidad":"temporal"})", 3}, // two tabs at once
        {R"({"tipo":"mensual"})", 3},                          // a code no tab has
        {R"({"modalidad":"Temporal"})", 3},                    // codes are exact
        {R"({"tipo":"temporal"})", 3},                         // another tab's code
        {R"({"tipo":["extra"]})", 3},
        {R"({"campos":{"tipo":"extra"}})", 3}, // only the top level says
        {R"({})", 3},
    };
    for (const auto& Caso : Casos)
        EXPECT_EQ(PestanaParaFicha(AnalizarFicha(Caso.Ficha), 3), Caso.Esperada) << Caso.Ficha;
}

std::tm Fecha() {
    std::tm Resultado{};
    Resultado.tm_year = 2026 - 1900;
    Resultado.tm_mon = 11;
    Resultado.tm_mday = 4;
    Resultado.tm_hour = 21;
    Resultado.tm_min = 5;
    Resultado.tm_sec = 3;
    return Resultado;
}

TEST(DestinoFicha, NombreDeLaCopiaSinGuardar) {
    const struct {
        const char* Original;
        int Intento;
        const char* Esperado;
    } Casos[] = {
        {"/datos/enero.json", 1, "enero.sin-guardar-2026-12-04-210503.json"},
        {"/datos/enero.v2.json", 1, "enero.v2.sin-guardar-2026-12-04-210503.json"},
        {"/datos/enero", 3, "enero.sin-guardar-2026-12-04-210503-3.json"},
        {"", 1, "ficha.sin-guardar-2026-12-04-210503.json"}, // never saved
    };
    for (const auto& Caso : Casos)
        EXPECT_EQ(NombreCopiaSinGuardar(Caso.Original, Fecha(), Caso.Intento), Caso.Esperado);

    // A name at the system's limit still gives a name the system takes, cut
    // between characters (ñ is two bytes).
    std::string Largo;
    for (int I = 0; I < 200; ++I)
        Largo += "ñ";
    const std::string Nombre = NombreCopiaSinGuardar("/datos/" + Largo + ".json", Fecha(), 12);
    EXPECT_LE(Nombre.size(), 255U);
    EXPECT_TRUE(Nombre.ends_with("ñ.sin-guardar-2026-12-04-210503-12.json")) << Nombre;
}

// The copy only ever creates: what lies at a name, a file or a link, stays
// as it was, and the copy takes the next name.
TEST(DestinoFicha, LaCopiaNoSustituyeNadaNiSigueEnlaces) {
    pruebas::CarpetaTemporal Carpeta;
    const TValorJson Ficha = AnalizarFicha(R"({"nombre":"Quirós"})");
    const fs::path Original = Carpeta / "enero.json";
    Carpeta.Escribir("enero.sin-guardar-2026-12-04-210503.json", "de otro");
    pruebas::CarpetaTemporal Fuera;
    fs::create_symlink(Fuera / "robado.json",
                       Carpeta / "enero.sin-guardar-2026-12-04-210503-2.json");

    const fs::path Escrita = EscribirCopiaSinGuardar(Ficha, {Carpeta.Ruta()}, Original, Fecha());
    EXPECT_EQ(Escrita, Carpeta / "enero.sin-guardar-2026-12-04-210503-3.json");
    EXPECT_EQ(Carpeta.Leer("enero.sin-guardar-2026-12-04-210503-3.json"), BytesFicha(Ficha));
    EXPECT_EQ(Carpeta.Leer("enero.sin-guardar-2026-12-04-210503.json"), "de otro");
    EXPECT_FALSE(fs::exists(Fuera / "robado.json"));
    struct stat Estado {};
    ASSERT_EQ(stat(Escrita.c_str(), &Estado), 0);
    EXPECT_EQ(Estado.st_mode & 0777, 0600U); // a ficha holds personal data
}

// A folder that does not take the copy gives way to the next; when none
// does, the error names the folder and the cause, and nothing is left.
TEST(DestinoFicha, UnaCarpetaQueNoLaAdmiteDaPasoALaSiguiente) {
    pruebas::CarpetaTemporal Casa;
    const TValorJson Ficha = AnalizarFicha(R"({"a":"1"})");
    const fs::path Perdida = Casa / "no-existe";
    EXPECT_EQ(EscribirCopiaSinGuardar(Ficha, {Perdida, Casa.Ruta()}, "", Fecha()),
              Casa / "ficha.sin-guardar-2026-12-04-210503.json");
    try {
        EscribirCopiaSinGuardar(Ficha, {Perdida}, "", Fecha());
        ADD_FAILURE() << "sin error";
    } catch (const EEntradaSalida& AError) {
        EXPECT_EQ(std::string(AError.what()), "No se pudo guardar una copia de la ficha en " +
                                                  Perdida.string() +
                                                  ": no existe el archivo o la carpeta.");
    }
    EXPECT_FALSE(fs::exists(Perdida));
}

} // namespace
