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
    } casos[] = {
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
    for (const auto& caso : casos)
        EXPECT_EQ(PestanaParaFicha(AnalizarFicha(caso.Ficha), 3), caso.Esperada) << caso.Ficha;
}

std::tm Fecha() {
    std::tm resultado{};
    resultado.tm_year = 2026 - 1900;
    resultado.tm_mon = 11;
    resultado.tm_mday = 4;
    resultado.tm_hour = 21;
    resultado.tm_min = 5;
    resultado.tm_sec = 3;
    return resultado;
}

TEST(DestinoFicha, NombreDeLaCopiaSinGuardar) {
    const struct {
        const char* Original;
        int Intento;
        const char* Esperado;
    } casos[] = {
        {"/datos/enero.json", 1, "enero.sin-guardar-2026-12-04-210503.json"},
        {"/datos/enero.v2.json", 1, "enero.v2.sin-guardar-2026-12-04-210503.json"},
        {"/datos/enero", 3, "enero.sin-guardar-2026-12-04-210503-3.json"},
        {"", 1, "ficha.sin-guardar-2026-12-04-210503.json"}, // never saved
    };
    for (const auto& caso : casos)
        EXPECT_EQ(NombreCopiaSinGuardar(caso.Original, Fecha(), caso.Intento), caso.Esperado);

    // A name at the system's limit still gives a name the system takes, cut
    // between characters (ñ is two bytes).
    std::string largo;
    for (int i = 0; i < 200; ++i)
        largo += "ñ";
    const std::string nombre = NombreCopiaSinGuardar("/datos/" + largo + ".json", Fecha(), 12);
    EXPECT_LE(nombre.size(), 255U);
    EXPECT_TRUE(nombre.ends_with("ñ.sin-guardar-2026-12-04-210503-12.json")) << nombre;
}

// The copy only ever creates: what lies at a name, a file or a link, stays
// as it was, and the copy takes the next name.
TEST(DestinoFicha, LaCopiaNoSustituyeNadaNiSigueEnlaces) {
    pruebas::CarpetaTemporal carpeta;
    const TValorJson ficha = AnalizarFicha(R"({"nombre":"Quirós"})");
    const fs::path original = carpeta / "enero.json";
    carpeta.Escribir("enero.sin-guardar-2026-12-04-210503.json", "de otro");
    pruebas::CarpetaTemporal fuera;
    fs::create_symlink(fuera / "robado.json",
                       carpeta / "enero.sin-guardar-2026-12-04-210503-2.json");

    const fs::path escrita = EscribirCopiaSinGuardar(ficha, {carpeta.Ruta()}, original, Fecha());
    EXPECT_EQ(escrita, carpeta / "enero.sin-guardar-2026-12-04-210503-3.json");
    EXPECT_EQ(carpeta.Leer("enero.sin-guardar-2026-12-04-210503-3.json"), BytesFicha(ficha));
    EXPECT_EQ(carpeta.Leer("enero.sin-guardar-2026-12-04-210503.json"), "de otro");
    EXPECT_FALSE(fs::exists(fuera / "robado.json"));
    struct stat estado {};
    ASSERT_EQ(stat(escrita.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 0777, 0600U); // a ficha holds personal data
}

// A folder that does not take the copy gives way to the next; when none
// does, the error names the folder and the cause, and nothing is left.
TEST(DestinoFicha, UnaCarpetaQueNoLaAdmiteDaPasoALaSiguiente) {
    pruebas::CarpetaTemporal casa;
    const TValorJson ficha = AnalizarFicha(R"({"a":"1"})");
    const fs::path perdida = casa / "no-existe";
    EXPECT_EQ(EscribirCopiaSinGuardar(ficha, {perdida, casa.Ruta()}, "", Fecha()),
              casa / "ficha.sin-guardar-2026-12-04-210503.json");
    try {
        EscribirCopiaSinGuardar(ficha, {perdida}, "", Fecha());
        ADD_FAILURE() << "sin error";
    } catch (const EEntradaSalida& e) {
        EXPECT_EQ(std::string(e.what()), "No se pudo guardar una copia de la ficha en " +
                                             perdida.string() +
                                             ": no existe el archivo o la carpeta.");
    }
    EXPECT_FALSE(fs::exists(perdida));
}

} // namespace
