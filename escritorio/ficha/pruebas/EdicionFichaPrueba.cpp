/*
 * Tests the ficha editor and its search. A TCambioFicha is built from the ficha as it stands and
 * changes nothing until Cambiar applies it (true) or undoes it (false). Each test compares the
 * compact JSON text, so member order must survive every edit and undo. Changes that form a stack
 * must be undone in reverse order, and one whose place is gone is refused. BuscarEnFicha returns
 * matches as a section path plus an optional row, which Texto flattens so they can be compared as
 * strings.
 */
#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/BusquedaFicha.h"
#include "escritorio/ficha/EdicionFicha.h"

#include <functional>
#include <gtest/gtest.h>

using namespace almacora;

namespace {

// The fixture ficha. Members come in a fixed order with "z" last, so the compact text shows where
// a member was inserted, removed or moved.
const char* const Base = R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},)"
                         R"({"nombre":"T1"}],"categorias":["A","B"],"emitir_anexo":true,"z":0})";

// Steps are keys (std::string) or indices (std::size_t). Callers write std::size_t{1} so that the
// index alternative is chosen.
TCaminoFicha Camino(std::initializer_list<TPasoFicha> APasos) {
    return TCaminoFicha(APasos);
}

// Each kind of change the editor makes, done, undone and done again: the
// ficha goes from the state before to the state after and back, exactly
// (member order included), and the change can be repeated.
TEST(EdicionFicha, CadaCambioSeHaceSeDeshaceYSeRehace) {
    // Crear builds the change from a fresh copy of Base. Despues is the exact compact text
    // expected after applying it.
    const struct {
        const char* Nombre;
        std::function<TCambioFicha(const TValorJson&)> Crear;
        const char* Despues;
    } casos[] = {
        {"valor en su sitio",
         [](const TValorJson& AFicha) {
             // Replaces a value in place, so "x" keeps its first position inside "campos".
             return TCambioFicha::Miembro(AFicha, Camino({"campos"}), "x", TValorJson::Texto("9"));
         },
         R"({"a":"1","campos":{"x":"9","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"miembro nuevo al final",
         [](const TValorJson& AFicha) {
             // A key that does not exist yet is appended after "y". Undoing it removes it again.
             return TCambioFicha::Miembro(AFicha, Camino({"campos"}), "w", TValorJson::Texto(""));
         },
         R"({"a":"1","campos":{"x":"1","y":"2","w":""},"trabajadores":[{"nombre":"T0"},)"
         R"({"nombre":"T1"}],"categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"miembro quitado del principio",
         [](const TValorJson& AFicha) {
             // std::nullopt as the value removes the member. Undo must put "x" back in front of
             // "y", not at the end.
             return TCambioFicha::Miembro(AFicha, Camino({"campos"}), "x", std::nullopt);
         },
         R"({"a":"1","campos":{"y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"miembro llevado al final",
         [](const TValorJson& AFicha) {
             // An empty path addresses the root. The member leaves its slot between "categorias"
             // and "z", and undo must return it to that slot.
             return TCambioFicha::MiembroAlFinal(AFicha, {}, "emitir_anexo",
                                                 TValorJson::Booleano(false));
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"z":0,"emitir_anexo":false})"},
        {"elemento reemplazado",
         [](const TValorJson& AFicha) {
             // Index 1 of a two-element list replaces "B" with "C".
             return TCambioFicha::Elemento(AFicha, Camino({"categorias"}), 1,
                                           TValorJson::Texto("C"));
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"}],)"
         R"("categorias":["A","C"],"emitir_anexo":true,"z":0})"},
        {"elemento anadido",
         [](const TValorJson& AFicha) {
             // Index 2 equals the list's size, so the element is appended rather than replacing
             // one.
             return TCambioFicha::Elemento(AFicha, Camino({"trabajadores"}), 2,
                                           TValorJson::Objeto());
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"T1"},{}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"primer elemento quitado",
         [](const TValorJson& AFicha) {
             // Removing index 0 moves T1 down to index 0. Undo must reinsert T0 in front of it.
             return TCambioFicha::Elemento(AFicha, Camino({"trabajadores"}), 0, std::nullopt);
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T1"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
        {"valor dentro de un elemento",
         [](const TValorJson& AFicha) {
             // A mixed path (key, then index) reaches a member inside a list element.
             return TCambioFicha::Miembro(AFicha, Camino({"trabajadores", std::size_t{1}}),
                                          "nombre", TValorJson::Texto("Eva"));
         },
         R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[{"nombre":"T0"},{"nombre":"Eva"}],)"
         R"("categorias":["A","B"],"emitir_anexo":true,"z":0})"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        // Each case starts from its own parse of Base, so no case sees another's edits.
        TValorJson ficha = AnalizarJson(Base);
        TCambioFicha cambio = caso.Crear(ficha);
        EXPECT_EQ(JsonCompacto(ficha), Base); // nothing happens before Cambiar
        // Two rounds with the same change object: after an undo, the change must still hold what
        // it needs to apply itself again.
        for (int vuelta = 0; vuelta < 2; ++vuelta) {
            Cambiar(ficha, cambio, true);
            EXPECT_EQ(JsonCompacto(ficha), caso.Despues);
            Cambiar(ficha, cambio, false);
            EXPECT_EQ(JsonCompacto(ficha), Base);
        }
        // Lookups by key still work after the members moved.
        EXPECT_NE(ValorEnCamino(ficha, Camino({"campos", "y"})), nullptr);
    }
}

// Many changes undone in reverse order bring back the first state, and a
// place that no longer exists is refused without touching the ficha.
TEST(EdicionFicha, UnaPilaDeCambiosYUnLugarPerdido) {
    TValorJson ficha = AnalizarJson(Base);
    std::vector<TCambioFicha> pila;
    // Each change is stored and then applied, so later changes are built against the state the
    // earlier ones left.
    const auto hacer = [&](TCambioFicha ACambio) {
        pila.push_back(std::move(ACambio));
        Cambiar(ficha, pila.back(), true);
    };
    // Trace: removing T0 leaves [T1]; index 0 is then T1, renamed "Uno"; index 0 is removed again,
    // leaving []; then the root gets "nuevo":[] and "n" is appended.
    hacer(TCambioFicha::Elemento(ficha, Camino({"trabajadores"}), 0, std::nullopt));
    hacer(TCambioFicha::Miembro(ficha, Camino({"trabajadores", std::size_t{0}}), "nombre",
                                TValorJson::Texto("Uno")));
    hacer(TCambioFicha::Elemento(ficha, Camino({"trabajadores"}), 0, std::nullopt));
    hacer(TCambioFicha::Miembro(ficha, {}, "nuevo", TValorJson::Lista()));
    hacer(TCambioFicha::Elemento(ficha, Camino({"nuevo"}), 0, TValorJson::Texto("n")));
    EXPECT_EQ(JsonCompacto(ficha),
              R"({"a":"1","campos":{"x":"1","y":"2"},"trabajadores":[],)"
              R"("categorias":["A","B"],"emitir_anexo":true,"z":0,"nuevo":["n"]})");
    // Reverse order matters here: the rename only makes sense once the second removal has been
    // undone and the element is back at index 0.
    for (auto i = pila.rbegin(); i != pila.rend(); ++i)
        Cambiar(ficha, *i, false);
    EXPECT_EQ(JsonCompacto(ficha), Base);

    // Built while Base has two workers. Reapplying pila[0] then removes T0, leaving one worker, so
    // index 1 no longer exists.
    TCambioFicha perdido = TCambioFicha::Miembro(ficha, Camino({"trabajadores", std::size_t{1}}),
                                                 "nombre", std::nullopt);
    Cambiar(ficha, pila[0], true); // worker 1 is gone
    const std::string antes = JsonCompacto(ficha);
    // Applying a change whose place is gone throws EOperacionNoValida and leaves the ficha as it
    // was.
    EXPECT_THROW(Cambiar(ficha, perdido, true), EOperacionNoValida);
    EXPECT_EQ(JsonCompacto(ficha), antes);
    // Creation also checks the place: index 5 is beyond a one-element list, so the throw comes
    // before any Cambiar.
    EXPECT_THROW(TCambioFicha::Elemento(ficha, Camino({"trabajadores"}), 5, std::nullopt),
                 EOperacionNoValida);
    // Stepping into a string, or one past the end of a list, yields nullptr rather than throwing.
    EXPECT_EQ(ValorEnCamino(ficha, Camino({"a", "b"})), nullptr);
    EXPECT_EQ(ValorEnCamino(ficha, Camino({"categorias", std::size_t{2}})), nullptr);
}

// Renders a match as "/step/step" for the section, then ":row" if there is one. A match at the
// root with row "nombre" becomes ":nombre".
std::string Texto(const TCoincidenciaFicha& ACoincidencia) {
    std::string resultado;
    for (const TPasoFicha& paso : ACoincidencia.Seccion)
        resultado += "/" + (std::holds_alternative<std::string>(paso)
                                ? std::get<std::string>(paso)
                                : std::to_string(std::get<std::size_t>(paso)));
    if (ACoincidencia.Fila)
        resultado += ":" + (std::holds_alternative<std::string>(*ACoincidencia.Fila)
                                ? std::get<std::string>(*ACoincidencia.Fila)
                                : std::to_string(std::get<std::size_t>(*ACoincidencia.Fila)));
    return resultado;
}

// The search looks at what the editor shows, in the order it shows it, with
// case and accents ignored. Each thing shown counts once: a worker's caption
// is the name field's text, so the name alone counts.
TEST(BusquedaFicha, ClavesTitulosYValoresEnElOrdenDelEditor) {
    // Mixed case, accents and ñ, two workers whose names differ only by case and accent, and the
    // same text "jose" as both a value and a key.
    const TValorJson ficha = AnalizarJson(
        R"({"nombre":"Ana Núñez","categorias":["Peón","oficial"],"liquidacion":{"dias":"30"},)"
        R"("trabajadores":[{"nombre":"JOSÉ"},{"concepto":"","nombre":"Jose"},)"
        R"({"nombre":"Eva Quirós","domicilio":"Plaza Quirós"}],)"
        R"("emitir_anexo":"jose","campos_disponibles":{"jose":"1"}})");
    const struct {
        const char* Buscado;
        std::vector<std::string> Esperado;
    } casos[] = {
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
    for (const auto& caso : casos) {
        std::vector<std::string> hallado;
        for (const auto& coincidencia : BuscarEnFicha(ficha, caso.Buscado))
            hallado.push_back(Texto(coincidencia));
        EXPECT_EQ(hallado, caso.Esperado) << caso.Buscado;
    }
}

} // namespace
