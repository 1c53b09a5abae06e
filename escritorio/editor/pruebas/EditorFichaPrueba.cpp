// The editor over its item models: Qt's model tester watches both models
// while the clerk edits, undoes, redoes and finds, and after each step the
// tree still shows what a tree built afresh from the ficha shows.
#include "escritorio/dialogos/pruebas/DialogosMudos.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/ficha/ArchivoFicha.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

namespace almacora::escritorio {
namespace {

// Every question is answered yes, and "nuevo" is the text asked for.
class TDialogosSi final : public TDialogosMudos {
public:
    bool Preguntar(QWidget*, const std::string&) override { return true; }
    std::optional<std::string> PedirTexto(QWidget*, const std::string&, const std::string&,
                                          const std::string&) override {
        return "nuevo";
    }
};

// The captions of every row the tree has built, depth first.
void Volcar(const QAbstractItemModel& AModelo, const QModelIndex& APadre, std::size_t ANivel,
            std::vector<std::string>& ALineas) {
    for (int fila = 0; fila < AModelo.rowCount(APadre); ++fila) {
        const QModelIndex hijo = AModelo.index(fila, 0, APadre);
        ALineas.push_back(std::string(2 * ANivel, ' ') +
                          AModelo.data(hijo).toString().toStdString());
        Volcar(AModelo, hijo, ANivel + 1, ALineas);
    }
}

std::vector<std::string> Construido(const QAbstractItemModel& AModelo) {
    std::vector<std::string> lineas;
    Volcar(AModelo, {}, 0, lineas);
    return lineas;
}

// The same rows in a fresh editor over a copy of the ficha, opened as far.
std::vector<std::string> Afresco(const TValorJson& AFicha, const QTreeView& AArbol) {
    auto dialogos = std::make_shared<TDialogosSi>();
    TEditorFicha editor(nullptr, dialogos);
    editor.CargarFicha(std::make_unique<TValorJson>(AFicha));
    auto* arbol = editor.findChild<QTreeView*>(QStringLiteral("Secciones"));
    // Open in the fresh tree every branch the edited tree has built.
    std::function<void(const QModelIndex&, const QModelIndex&)> abrir =
        [&](const QModelIndex& AOrigen, const QModelIndex& ADestino) {
            if (AArbol.model()->rowCount(AOrigen) == 0)
                return;
            arbol->setExpanded(ADestino, true);
            for (int fila = 0; fila < AArbol.model()->rowCount(AOrigen); ++fila)
                abrir(AArbol.model()->index(fila, 0, AOrigen),
                      arbol->model()->index(fila, 0, ADestino));
        };
    abrir(AArbol.model()->index(0, 0), arbol->model()->index(0, 0));
    return Construido(*arbol->model());
}

TEST(EditorFicha, LosModelosSiguenCadaEdicionDeshacerYBusqueda) {
    auto dialogos = std::make_shared<TDialogosSi>();
    TEditorFicha editor(nullptr, dialogos);
    editor.CargarFicha(std::make_unique<TValorJson>(AnalizarFicha(
        R"({"nombre":"Ana","trabajadores":[{"nombre":"T0","tramos":[{"desde":"2024-01-01"}]},)"
        R"({"nombre":"T1"},{"nombre":"T2"}],"categorias":["A","B"],"campos":{"x":"1"}})")));
    auto* arbol = editor.findChild<QTreeView*>(QStringLiteral("Secciones"));
    auto* lista = editor.findChild<QTreeView*>(QStringLiteral("Campos"));
    auto* valor = editor.findChild<QPlainTextEdit*>(QStringLiteral("ValorCampo"));
    // Attached once the ficha shows: Qt's tester builds branches while it
    // handles a reset, which it then takes for a change inside the reset.
    const QAbstractItemModelTester vigiaArbol(
        arbol->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QAbstractItemModelTester vigiaLista(
        lista->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto seccion = [&](std::initializer_list<int> AFilas) {
        QModelIndex indice = arbol->model()->index(0, 0);
        for (const int fila : AFilas) {
            arbol->setExpanded(indice, true);
            indice = arbol->model()->index(fila, 0, indice);
        }
        arbol->setCurrentIndex(indice);
    };
    const auto comprobar = [&](const char* APaso) {
        SCOPED_TRACE(APaso);
        EXPECT_EQ(Construido(*arbol->model()), Afresco(*editor.Ficha(), *arbol));
        EXPECT_TRUE(dialogos->Errores.empty());
    };

    seccion({0, 1}); // Trabajadores, T1
    valor->setPlainText(QStringLiteral("Uno"));
    editor.AplicarValorClick();
    comprobar("valor que da título a un elemento");
    seccion({0});
    editor.AnadirFilaClick();
    comprobar("elemento añadido");
    seccion({0, 0});
    editor.QuitarFilaClick();
    comprobar("elemento quitado con su rama abierta");
    seccion({2}); // Campos
    editor.AnadirFilaClick();
    comprobar("campo añadido");
    for (int paso = 0; paso < 4; ++paso)
        editor.DeshacerClick();
    comprobar("todo deshecho");
    EXPECT_EQ(
        JsonCompacto(*editor.Ficha()),
        R"({"nombre":"Ana","trabajadores":[{"nombre":"T0","tramos":[{"desde":"2024-01-01"}]},)"
        R"({"nombre":"T1"},{"nombre":"T2"}],"categorias":["A","B"],"campos":{"x":"1"}})");
    for (int paso = 0; paso < 4; ++paso)
        editor.RehacerClick();
    comprobar("todo rehecho");

    editor.BuscarClick();
    auto* buscado = editor.findChild<QLineEdit*>(QStringLiteral("TextoBuscado"));
    buscado->setText(QStringLiteral("t2"));
    editor.BuscarSiguiente(true);
    EXPECT_EQ(arbol->currentIndex().data().toString().toStdString(), "T2");
    EXPECT_EQ(lista->currentIndex().siblingAtColumn(0).data().toString().toStdString(), "Nombre");
    comprobar("búsqueda");
}

} // namespace
} // namespace almacora::escritorio
