#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/BusquedaFicha.h"
#include "escritorio/ficha/EdicionFicha.h"

#include <functional>
#include <gtest/gtest.h>

using namespace almacora;

namespace {

const char* const Base = R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},)"
                         R"({"nombre":"T1"}],"categorias":["A","B"],"emitir_anexo":true,"z":0})";

TCaminoFicha Camino(std::initializer_list<TPasoFicha> APasos) {
    return TCaminoFicha(APasos);
}

// Each kind of change the editor makes, done, undone and done again: the
// ficha goes from the state before to the state after and back, exactly
// (member order included), and the change can be repeated.
TEST(EdicionFicha, CadaCambioSeHaceSeDeshaceYSeRehace) {
    const struct {
        const char* Nombre;
        std::function<TCambioFicha(const TValorJson&)> Crear;
        const char* Despues;
    } Casos[] = {
        {"valor en su sitio",
         [](const TValorJson& F) {
             return TCambioFicha::Miembro(F, Camino({"campos"}), "x", TValorJson::Texto("9"));
         },
         R"({"a":"1","campos":{"x":"9","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"miembro nuevo al final",
         [](const TValorJson& F) {
             return TCambioFicha::Miembro(F, Camino({"campos"}), "w", TValorJson::Texto(""));
         },
         R"({"a":"1","campos":{"x":"1","y":"2","w":""},"trabajadores":[{"nombre":"T0"},)"
         R"({"nombre":"T1"}],"categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"miembro quitado del principio",
         [](const TValorJson& F) {
             return TCambioFicha::Miembro(F, Camino({"campos"}), "x", std::nullopt);
         },
         R"({"a":"1","campos":{"y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"miembro llevado al final",
         [](const TValorJson& F) {
             return TCambioFicha::MiembroAlFinal(F, {}, "emitir_anexo",
                                                 TValorJson::Booleano(false));
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"z":0,"emitir_anexo":false})"},
        {"elemento reemplazado",
         [](const TValorJson& F) {
             return TCambioFicha::Elemento(F, Camino({"categorias"}), 1, TValorJson::Texto("C"));
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","C"],"emitir_anexo":true,"z":0})"},
        {"elemento anadido",
         [](const TValorJson& F) {
             return TCambioFicha::Elemento(F, Camino({"trabajadores"}), 2, TValorJson::Objeto());
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"},{}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"primer elemento quitado",
         [](const TValorJson& F) {
             return TCambioFicha::Elemento(F, Camino({"trabajadores"}), 0, std::nullopt);
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"valor dentro de un elemento",
         [](const TValorJson& F) {
             return TCambioFicha::Miembro(F, Camino({"trabajadores", std::size_t{1}}), "nombre",
                                          TValorJson::Texto("Eva"));
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"Eva"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Nombre);
        TValorJson Ficha = AnalizarJson(Base);
        TCambioFicha Cambio = Caso.Crear(Ficha);
        EXPECT_EQ(JsonCompacto(Ficha), Base); // nothing happens before Cambiar
        for (int Vuelta = 0; Vuelta < 2; ++Vuelta) {
            Cambiar(Ficha, Cambio, true);
            EXPECT_EQ(JsonCompacto(Ficha), Caso.Despues);
            Cambiar(Ficha, Cambio, false);
            EXPECT_EQ(JsonCompacto(Ficha), Base);
        }
        // Lookups by key still work after the members moved.
        EXPECT_NE(ValorEnCamino(Ficha, Camino({"campos", "y"})), nullptr);
    }
}

// Many changes undone in reverse order bring back the first state, and a
// place that no longer exists is refused without touching the ficha.
TEST(EdicionFicha, UnaPilaDeCambiosYUnLugarPerdido) {
    TValorJson Ficha = AnalizarJson(Base);
    std::vector<TCambioFicha> Pila;
    const auto Hacer = [&](TCambioFicha ACambio) {
        Pila.push_back(std::move(ACambio));
        Cambiar(Ficha, Pila.back(), true);
    };
    Hacer(TCambioFicha::Elemento(Ficha, Camino({"trabajadores"}), 0, std::nullopt));
    Hacer(TCambioFicha::Miembro(Ficha, Camino({"trabajadores", std::size_t{0}}), "nombre",
                                TValorJson::Texto("Uno")));
    Hacer(TCambioFicha::Elemento(Ficha, Camino({"trabajadores"}), 0, std::nullopt));
    Hacer(TCambioFicha::Miembro(Ficha, {}, "nuevo", TValorJson::Lista()));
    Hacer(TCambioFicha::Elemento(Ficha, Camino({"nuevo"}), 0, TValorJson::Texto("n")));
    EXPECT_EQ(JsonCompacto(Ficha),
              R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[],)"
              R"("categorias":["A","B"],"emitir_anexo":true,"z":0,"nuevo":["n"]})");
    for (auto I = Pila.rbegin(); I != Pila.rend(); ++I)
        Cambiar(Ficha, *I, false);
    EXPECT_EQ(JsonCompacto(Ficha), Base);

    TCambioFicha Perdido = TCambioFicha::Miembro(Ficha, Camino({"trabajadores", std::size_t{1}}),
                                                 "nombre", std::nullopt);
    Cambiar(Ficha, Pila[0], true); // worker 1 is gone
    const std::string Antes = JsonCompacto(Ficha);
    EXPECT_THROW(Cambiar(Ficha, Perdido, true), EOperacionNoValida);
    EXPECT_EQ(JsonCompacto(Ficha), Antes);
    EXPECT_THROW(TCambioFicha::Elemento(Ficha, Camino({"trabajadores"}), 5, std::nullopt),
                 EOperacionNoValida);
    EXPECT_EQ(ValorEnCamino(Ficha, Camino({"a", "b"})), nullptr);
    EXPECT_EQ(ValorEnCamino(Ficha, Camino({"categorias", std::size_t{2}})), nullptr);
}

std::string Texto(const TCoincidenciaFicha& A) {
    std::string Resultado;
    for (const TPasoFicha& Paso : A.Seccion)
        Resultado += "/" + (std::holds_alternative<std::string>(Paso)
                                ? std::get<std::string>(Paso)
                                : std::to_string(std::get<std::size_t>(Paso)));
    if (A.Fila)
        Resultado += ":" + (std::holds_alternative<std::string>(*A.Fila)
                                ? std::get<std::string>(*A.Fila)
                                : std::to_string(std::get<std::size_t>(*A.Fila)));
    return Resultado;
}

// The search looks at what the editor shows, in the order it shows it, with
// case and accents ignored. Each thing shown counts once: a worker's caption
// is the name field's text, so the name alone counts.
TEST(BusquedaFicha, ClavesTitulosYValoresEnElOrdenDelEditor) {
    const TValorJson Ficha = AnalizarJson(
        R"({"nombre":"Ana Núñez","categorias":["Peón","oficial"],"liquidacion":{"dias":"30"},)"
        R"("trabajadores":[{"nombre":"JOSÉ"},{"concepto":"","nombre":"Jose"},)"
        R"({"nombre":"Eva Quirós","domicilio":"Plaza Quirós"}],)"
        R"("emitir_anexo":"jose","campos_disponibles":{"jose":"1"}})");
    const struct {
        const char* Buscado;
        std::vector<std::string> Esperado;
    } Casos[] = {
        {"jose", {"/trabajadores/0:nombre", "/trabajadores/1:nombre", "/campos_disponibles:jose"}},
        {"eva quiros", {"/trabajadores/2:nombre"}},
        // Two fields of one worker are two places to go.
        {"quiros", {"/trabajadores/2:nombre", "/trabajadores/2:domicilio"}},
        {"  PEON ", {"/categorias:0"}},
        {"núñez", {":nombre"}},
        {"NUNEZ", {}}, // ñ is a letter of its own
        {"liquidación", {"/liquidacion"}},
        {"días", {"/liquidacion:dias"}}, // by its label
        {"elemento 2", {"/categorias:1", "/trabajadores/1"}},
        {"categor", {"/categorias"}},
        {"", {}},
        {"   ", {}},
        {"nada de esto", {}},
    };
    for (const auto& Caso : Casos) {
        std::vector<std::string> Hallado;
        for (const auto& Coincidencia : BuscarEnFicha(Ficha, Caso.Buscado))
            Hallado.push_back(Texto(Coincidencia));
        EXPECT_EQ(Hallado, Caso.Esperado) << Caso.Buscado;
    }
}

} // namespace
