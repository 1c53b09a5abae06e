// The item models over a ficha: Qt's model tester watches every signal while
// changes are done, undone and done again, and after each step the followed
// models show exactly what models built afresh from the ficha show.
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/modelo/ModeloCampos.h"
#include "escritorio/modelo/ModeloSecciones.h"

#include <QAbstractItemModelTester>
#include <functional>
#include <gtest/gtest.h>

namespace almacora::escritorio {
namespace {

// The fixture mixes the cases the models must tell apart: "centros" holds objects around a text
// element at index 1 and a nested section under element 4, "vacia" is an empty object, and
// "nombre" and "emitir_anexo" are plain values.
const char* const Ficha =
    R"({"nombre":"Ana","empresa":{"cif":"B1","centros":[{"nombre":"C0"},"suelto",)"
    R"({"concepto":"Plus"},{"x":"1"},{"sub":{"a":"1"}}]},"categorias":["A","B"],)"
    R"("vacia":{},"emitir_anexo":true})";

// Every row of the tree, fetched to the bottom, as "caption <- steps" lines.
void Volcar(TModeloSecciones& AModelo, const QModelIndex& APadre, int ANivel,
            std::vector<std::string>& ALineas) {
    // A branch reports no rows until fetched, so fetching first makes the dump build and walk the
    // whole tree rather than stop at unbuilt nodes.
    if (AModelo.canFetchMore(APadre))
        AModelo.fetchMore(APadre);
    for (int fila = 0; fila < AModelo.rowCount(APadre); ++fila) {
        const QModelIndex hijo = AModelo.index(fila, 0, APadre);
        // Each row's parent must lead back to the index it was reached from, or the tree is
        // inconsistent.
        EXPECT_EQ(AModelo.parent(hijo), APadre);
        // Two spaces per level, so a row that moved to another depth makes the lines differ.
        std::string linea(static_cast<std::size_t>(ANivel) * 2, ' ');
        linea += AModelo.data(hijo).toString().toStdString() + " <-";
        // The path is dumped with the caption, so a row whose element index went stale after a
        // shift differs from the fresh model even when captions match.
        for (const TPasoFicha& paso : AModelo.CaminoDe(hijo))
            linea += " " + TModeloCampos::ClaveDePaso(paso).toStdString();
        ALineas.push_back(linea);
        Volcar(AModelo, hijo, ANivel + 1, ALineas);
    }
}

// Starts from the invisible root, so every top-level row and everything under it is dumped.
std::vector<std::string> Arbol(TModeloSecciones& AModelo) {
    std::vector<std::string> lineas;
    Volcar(AModelo, {}, 0, lineas);
    return lineas;
}

// One line per field: caption, value, and the key held under RolClave, so a change to any of the
// three shows.
std::vector<std::string> Filas(const TModeloCampos& AModelo) {
    std::vector<std::string> filas;
    for (int fila = 0; fila < AModelo.rowCount(); ++fila)
        filas.push_back(
            AModelo.data(AModelo.index(fila, 0)).toString().toStdString() + "=" +
            AModelo.data(AModelo.index(fila, 1)).toString().toStdString() + " [" +
            AModelo.data(AModelo.index(fila, 0), TModeloCampos::RolClave).toString().toStdString() +
            "]");
    return filas;
}

TCaminoFicha Camino(std::initializer_list<TPasoFicha> APasos) {
    return TCaminoFicha(APasos);
}

// Parses JSON text into a value, used as the new content of a change.
TValorJson Objeto(const char* AJson) {
    return AnalizarFicha(AJson);
}

TEST(ModelosFicha, SiguenCadaCambioComoSiSeConstruyeranDeNuevo) {
    using TCrear = std::function<TCambioFicha(const TValorJson&)>;
    // Shared by the element cases; for example, removing element 0 shifts indices 1 to 4 down to 0
    // to 3.
    const TCaminoFicha centros = Camino({"empresa", "centros"});
    const struct {
        const char* Nombre;
        TCrear Crear;
    } casos[] = {
        {"elemento objeto quitado: los siguientes suben",
         [&](const TValorJson& AFicha) {
             return TCambioFicha::Elemento(AFicha, centros, 0, std::nullopt);
         }},
        {"elemento de texto quitado entre objetos",
         [&](const TValorJson& AFicha) {
             // No section row goes, but the objects after the text element change index, so their
             // rows keep their count while their paths change.
             return TCambioFicha::Elemento(AFicha, centros, 1, std::nullopt);
         }},
        {"texto sustituido por un objeto",
         [&](const TValorJson& AFicha) {
             // A row appears between "C0" and "Plus" where none stood before.
             return TCambioFicha::Elemento(AFicha, centros, 1, Objeto(R"({"nombre":"N"})"));
         }},
        {"objeto añadido al final",
         [&](const TValorJson& AFicha) {
             // Index 5 equals the array's size, so the element is appended after "sub".
             return TCambioFicha::Elemento(AFicha, centros, 5, Objeto(R"({"concepto":"Z"})"));
         }},
        {"concepto cambiado: el título del elemento",
         [](const TValorJson& AFicha) {
             // "concepto" is what gives element 2 its caption "Plus", so only a caption changes.
             return TCambioFicha::Miembro(AFicha, Camino({"empresa", "centros", std::size_t{2}}),
                                          "concepto", TValorJson::Texto("Otro"));
         }},
        {"sección nueva en un objeto",
         [](const TValorJson& AFicha) {
             return TCambioFicha::Miembro(AFicha, Camino({"empresa"}), "meses",
                                          TValorJson::Lista());
         }},
        {"sección quitada",
         [](const TValorJson& AFicha) {
             // Removes a branch that was built down to its deepest level.
             return TCambioFicha::Miembro(AFicha, Camino({}), "empresa", std::nullopt);
         }},
        {"sección llevada al final",
         [](const TValorJson& AFicha) {
             return TCambioFicha::MiembroAlFinal(AFicha, Camino({}), "empresa",
                                                 Objeto(R"({"otra":{}})"));
         }},
        {"sección sustituida por un valor",
         [](const TValorJson& AFicha) {
             // The member stays but is no longer a section, so its row goes.
             return TCambioFicha::Miembro(AFicha, Camino({}), "categorias", TValorJson::Texto("x"));
         }},
        {"valor sustituido en su sitio",
         [](const TValorJson& AFicha) {
             return TCambioFicha::Miembro(AFicha, Camino({}), "nombre", TValorJson::Texto("Eva"));
         }},
        {"primera sección de una sección vacía",
         [](const TValorJson& AFicha) {
             // "vacia" goes from having no children to having one.
             return TCambioFicha::Miembro(AFicha, Camino({"vacia"}), "dentro",
                                          TValorJson::Objeto());
         }},
    };
    // A fresh ficha and fresh models for each case, so no case sees another's changes.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        TValorJson ficha = AnalizarFicha(Ficha);
        TModeloSecciones secciones;
        TModeloCampos campos;
        // The testers watch from before MostrarFicha, so the reset and every later signal are
        // checked; Fatal stops at the first broken rule.
        const QAbstractItemModelTester vigiaSecciones(
            &secciones, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QAbstractItemModelTester vigiaCampos(
            &campos, QAbstractItemModelTester::FailureReportingMode::Fatal);
        secciones.MostrarFicha(&ficha);
        // Building everything first makes Seguir update built nodes rather than leave the work to
        // a later fetch.
        Arbol(secciones); // every branch built before the change
        TCambioFicha cambio = caso.Crear(ficha);
        // The field list follows the section the change touches.
        campos.MostrarSeccion(&ficha, cambio.Seccion);
        // Done, undone and done again, so undoing must restore the rows and redoing must work from
        // the restored state.
        for (const bool hecho : {true, false, true}) {
            // The ficha is changed before the models follow it, since they read the new state from
            // it.
            Cambiar(ficha, cambio, hecho);
            secciones.Seguir(cambio, hecho);
            campos.Seguir(cambio, hecho);
            TModeloSecciones nuevas;
            nuevas.MostrarFicha(&ficha);
            TModeloCampos nuevos;
            nuevos.MostrarSeccion(&ficha, cambio.Seccion);
            // The fresh model built from the changed ficha is the reference.
            EXPECT_EQ(Arbol(secciones), Arbol(nuevas)) << (hecho ? "hecho" : "deshecho");
            EXPECT_EQ(Filas(campos), Filas(nuevos)) << (hecho ? "hecho" : "deshecho");
        }
    }
}

TEST(ModelosFicha, LasRamasSeConstruyenAlPedirlasYLosCaminosLlevanAlValor) {
    TValorJson ficha = AnalizarFicha(Ficha);
    TModeloSecciones secciones;
    const QAbstractItemModelTester vigia(&secciones,
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    secciones.MostrarFicha(&ficha);
    const QModelIndex raiz = secciones.index(0, 0);
    EXPECT_EQ(secciones.data(raiz).toString().toStdString(), "Datos generales");
    // "nombre" and "emitir_anexo" are not sections, so they have no rows.
    EXPECT_EQ(secciones.rowCount(raiz), 3); // empresa, categorias, vacia
    const QModelIndex empresa = secciones.index(0, 0, raiz);
    EXPECT_TRUE(secciones.hasChildren(empresa));
    EXPECT_TRUE(secciones.canFetchMore(empresa));
    EXPECT_EQ(secciones.rowCount(empresa), 0);                        // not built until asked for
    EXPECT_FALSE(secciones.hasChildren(secciones.index(2, 0, raiz))); // "vacia"

    // The branches of "empresa" and "centros" are built on the way.
    const QModelIndex plus = secciones.IndiceDe(Camino({"empresa", "centros", std::size_t{2}}));
    ASSERT_TRUE(plus.isValid());
    EXPECT_EQ(secciones.data(plus).toString().toStdString(), "Plus");
    EXPECT_TRUE(secciones.EsElemento(plus));
    // The very same value in the ficha, found again from the path, not a copy.
    EXPECT_EQ(secciones.ValorDe(plus),
              ValorEnCamino(ficha, Camino({"empresa", "centros", std::size_t{2}})));
    EXPECT_EQ(secciones.ClaveDe(plus.parent()), "centros");
    // A text element is not a section, so it has no row.
    EXPECT_FALSE(
        secciones.IndiceDe(Camino({"empresa", "centros", std::size_t{1}})).isValid()); // text
    EXPECT_FALSE(secciones.IndiceDe(Camino({"nada"})).isValid());

    secciones.MostrarFicha(nullptr);
    EXPECT_EQ(secciones.rowCount(), 0);
}

TEST(ModelosFicha, LaListaMuestraLosCamposDeLaSeccion) {
    TValorJson ficha = AnalizarFicha(Ficha);
    TModeloCampos campos;
    // The top level's fields, without the sections under it.
    campos.MostrarSeccion(&ficha, Camino({}));
    // Sections and the annex choice are not fields.
    EXPECT_EQ(Filas(campos), std::vector<std::string>{"Nombre=Ana [nombre]"});
    campos.MostrarSeccion(&ficha, Camino({"empresa", "centros"}));
    // Only the text element of "centros" is a field; index 1 is shown as "Elemento 2" and keyed
    // "1".
    EXPECT_EQ(Filas(campos), std::vector<std::string>{"Elemento 2=suelto [1]"});
    EXPECT_EQ(campos.FilaDeClave(QStringLiteral("1")), 0);
    EXPECT_EQ(campos.headerData(1, Qt::Horizontal).toString().toStdString(), "Valor");
    campos.MostrarSeccion(&ficha, std::nullopt);
    EXPECT_EQ(campos.rowCount(), 0);
}

} // namespace
} // namespace almacora::escritorio
