// Editing a ficha as a clerk does all day: typed values never lost, undo and
// redo, finding, each tab's place, and the keys of the "Edición" menu.
#include "SoporteVentana.h"
#include "comun/Errores.h"
#include "escritorio/editor/SelectorFecha.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "pruebas/soporte/Accesibilidad.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextCursor>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace almacora::pruebas {
namespace {

using escritorio::TfrmSalariano;
using escritorio::TSelectorFecha;
using Textos = std::vector<std::string>;

const char* const PreguntaCambios = "Hay cambios sin guardar en la ficha. ¿Desea guardarlos?";

class TEdicionPrueba : public ::testing::Test {
public: // the tables of cases below act through the fixture
    void SetUp() override { LimpiarMotor(); }
    void TearDown() override { LimpiarMotor(); }

    void Cargar(std::string_view AJson, int APagina = 0) {
        Ventana.CargarDatos(APagina, Carpeta.Escribir("ficha.json", AJson).string());
    }
    std::string Json() { return JsonCompacto(*Ventana.FichaActual()); }
    TVista Arbol() { return Vista(Ventana, "Secciones"); }
    TVista Lista() { return Vista(Ventana, "Campos"); }
    QPlainTextEdit* Valor() { return Control<QPlainTextEdit>(Ventana, "ValorCampo"); }
    TSelectorFecha* Fecha() { return Control<TSelectorFecha>(Ventana, "Calendario"); }
    QTabBar* Pestanas() { return Control<QTabBar>(Ventana, "Pestanas"); }
    std::string Estado() { return Control<QLabel>(Ventana, "Estado")->text().toStdString(); }
    std::string Resultado() {
        return Control<QLabel>(Ventana, "ResultadoBusqueda")->text().toStdString();
    }

    TNodoVista Nodo(std::initializer_list<const char*> ACamino) { return Arbol().Nodo(ACamino); }
    void Seccion(std::initializer_list<const char*> ACamino) { Arbol().Elegir(Nodo(ACamino)); }
    std::string SeccionActual() { return Arbol().Actual().Texto(0).toStdString(); }
    void Fila(const char* ACampo) {
        const auto encontradas = Lista().Buscar(QString::fromUtf8(ACampo));
        ASSERT_EQ(encontradas.size(), 1) << ACampo;
        Lista().Elegir(encontradas.front());
    }
    std::string FilaActual() {
        return Lista().Actual() ? Lista().Actual().Texto(0).toStdString() : "";
    }
    void Escribir(const char* ATexto) { Valor()->setPlainText(QString::fromUtf8(ATexto)); }
    // Typed as keys, accented letters too (which QTest::keyClicks refuses).
    void Teclear(QWidget* ACampo, const char* ATexto) {
        for (const QChar letra : QString::fromUtf8(ATexto))
            QTest::sendKeyEvent(QTest::Click, ACampo, Qt::Key_unknown, QString(letra),
                                Qt::NoModifier);
    }

    CarpetaTemporal Carpeta;
    std::shared_ptr<TDialogosPrueba> Dialogos = std::make_shared<TDialogosPrueba>();
    TfrmSalariano Ventana{nullptr, Dialogos, EjecutorRegistro()};
};

// A value typed and not applied is applied by every way of leaving it; the
// ways that replace or close the ficha then ask about the unsaved edit.
TEST_F(TEdicionPrueba, UnValorTecleadoSeAplicaAlSalirPorCualquierCamino) {
    enum class TSalida { saFila, saSeccion, saPestana, saNueva, saAbrir, saLeer, saCerrar };
    const struct {
        TSalida Salida;
        const char* Nombre;
        bool Pregunta;
    } casos[] = {
        {TSalida::saFila, "otra fila", false},
        {TSalida::saSeccion, "otra sección", false},
        {TSalida::saPestana, "otra pestaña", false},
        {TSalida::saNueva, "Nueva ficha", true},
        {TSalida::saAbrir, "Abrir ficha", true},
        {TSalida::saLeer, "Leer respuesta TGSS", true},
        {TSalida::saCerrar, "cerrar la ventana", true},
    };
    const auto otra = Carpeta.Escribir("otra.json", R"({"otra":"1"})").string();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        auto preguntas = std::make_shared<TDialogosPrueba>();
        TfrmSalariano ventana(nullptr, preguntas, EjecutorRegistro());
        ventana.SetEsquemas("/srv/xsd/");
        ventana.CargarDatos(
            3, Carpeta.Escribir("ficha.json", R"({"a":"1","b":"2","sub":{"c":"3"}})").string());
        const TVista lista = Vista(ventana, "Campos");
        const TVista arbol = Vista(ventana, "Secciones");
        Control<QPlainTextEdit>(ventana, "ValorCampo")->setPlainText("tecleado");
        switch (caso.Salida) {
        case TSalida::saFila:
            lista.Elegir(lista.Fila(1));
            break;
        case TSalida::saSeccion:
            arbol.Elegir(arbol.Fila(0).Hijo(0));
            break;
        case TSalida::saPestana:
            Control<QTabBar>(ventana, "Pestanas")->setCurrentIndex(0);
            Control<QTabBar>(ventana, "Pestanas")->setCurrentIndex(3);
            break;
        case TSalida::saNueva:
            ventana.NuevaFichaClick();
            break;
        case TSalida::saAbrir:
            preguntas->Archivos = {otra};
            ventana.AbrirFichaClick();
            break;
        case TSalida::saLeer:
            preguntas->Archivos = {"/srv/respuesta.xml"};
            ventana.LeerTramosClick();
            break;
        case TSalida::saCerrar:
            EXPECT_FALSE(ventana.close()); // Cancelar keeps the window
            break;
        }
        EXPECT_EQ(JsonCompacto(*ventana.FichaActual()),
                  R"({"a":"tecleado","b":"2","sub":{"c":"3"}})");
        EXPECT_TRUE(ventana.HayCambios(3));
        EXPECT_EQ(preguntas->Preguntas, caso.Pregunta ? Textos{PreguntaCambios} : Textos{});
        EXPECT_TRUE(preguntas->Errores.empty());
        EXPECT_FALSE(ventana.Procesando());
    }
}

// A value the field refuses is not lost either: the error shows, the user is
// back on the row with the text as typed, and nothing else moved.
TEST_F(TEdicionPrueba, UnValorRechazadoDevuelveASuFila) {
    Cargar(R"({"activo":true,"b":"2","sub":{"c":"3"}})");
    for (const auto& salir : std::vector<std::function<void()>>{
             [&] { Seccion({"Sub"}); }, [&] { Lista().Elegir(Lista().Fila(1)); },
             [&] { Pestanas()->setCurrentIndex(1); }}) {
        Fila("Activo");
        Escribir("quizá");
        Dialogos->Errores.clear();
        salir();
        QTest::qWait(20);
        EXPECT_EQ(Dialogos->Errores, Textos{"Introduce Sí o No."});
        EXPECT_EQ(Pestanas()->currentIndex(), 0);
        EXPECT_EQ(SeccionActual(), "Datos generales");
        EXPECT_EQ(FilaActual(), "Activo");
        EXPECT_EQ(Valor()->toPlainText().toStdString(), "quizá");
        EXPECT_EQ(Json(), R"({"activo":true,"b":"2","sub":{"c":"3"}})");
    }
    Escribir("no");
    Seccion({"Sub"});
    EXPECT_EQ(Json(), R"({"activo":false,"b":"2","sub":{"c":"3"}})");
}

// Each kind of edit is undone and redone, and the unsaved state follows the
// undo position: back at the load or at the save there is nothing to save.
TEST_F(TEdicionPrueba, DeshacerYRehacerCadaEdicion) {
    const char* const original =
        R"({"nombre":"Ana","fecha_pago":"2024-05-31","categorias":["A","B"],)"
        R"("trabajadores":[{"nombre":"T0"},{"nombre":"T1"}]})";
    const struct {
        const char* Nombre;
        std::function<void(TEdicionPrueba&)> Editar;
        const char* Despues;
        const char* Deshecho; // the status line after undoing
    } casos[] = {
        {"aplicar",
         [](TEdicionPrueba& APrueba) {
             APrueba.Fila("Nombre");
             APrueba.Escribir("Eva");
             APrueba.Ventana.AplicarValorClick();
         },
         R"({"nombre":"Eva","fecha_pago":"2024-05-31","categorias":["A","B"],)"
         R"("trabajadores":[{"nombre":"T0"},{"nombre":"T1"}]})",
         "Deshecho: Valor de «Nombre»."},
        {"fecha",
         [](TEdicionPrueba& APrueba) {
             APrueba.Fila("Fecha pago");
             APrueba.Fecha()->SetFecha(QDate(2024, 6, 30));
             APrueba.Ventana.AplicarValorClick();
         },
         R"({"nombre":"Ana","fecha_pago":"2024-06-30","categorias":["A","B"],)"
         R"("trabajadores":[{"nombre":"T0"},{"nombre":"T1"}]})",
         "Deshecho: Valor de «Fecha pago»."},
        {"anadir",
         [](TEdicionPrueba& APrueba) {
             APrueba.Seccion({"Categorías"});
             APrueba.Ventana.AnadirFilaClick();
         },
         R"({"nombre":"Ana","fecha_pago":"2024-05-31","categorias":["A","B",""],)"
         R"("trabajadores":[{"nombre":"T0"},{"nombre":"T1"}]})",
         "Deshecho: Añadir «Elemento 3»."},
        {"quitar",
         [](TEdicionPrueba& APrueba) {
             APrueba.Seccion({"Trabajadores", "T0"});
             APrueba.Dialogos->Respuestas = {true};
             APrueba.Ventana.QuitarFilaClick();
         },
         R"({"nombre":"Ana","fecha_pago":"2024-05-31","categorias":["A","B"],)"
         R"("trabajadores":[{"nombre":"T1"}]})",
         "Deshecho: Quitar «T0»."},
    };
    const auto guardada = (Carpeta / "guardada.json").string();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        Cargar(original);
        caso.Editar(*this);
        ASSERT_EQ(Json(), caso.Despues);
        EXPECT_TRUE(Ventana.HayCambios(0));

        // Undone back to the load: nothing to save.
        Ventana.DeshacerClick();
        EXPECT_EQ(Json(), original);
        EXPECT_EQ(Estado(), caso.Deshecho);
        EXPECT_FALSE(Ventana.HayCambios(0));
        Ventana.DeshacerClick(); // nothing more to undo
        EXPECT_EQ(Json(), original);

        Ventana.RehacerClick();
        EXPECT_EQ(Json(), caso.Despues);
        EXPECT_TRUE(Ventana.HayCambios(0));

        // Saved: undoing leaves the saved state, redoing comes back to it.
        Dialogos->Archivos = {guardada};
        Ventana.GuardarFichaClick();
        EXPECT_FALSE(Ventana.HayCambios(0));
        Ventana.DeshacerClick();
        EXPECT_EQ(Json(), original);
        EXPECT_TRUE(Ventana.HayCambios(0));
        Ventana.RehacerClick();
        EXPECT_EQ(Json(), caso.Despues);
        EXPECT_FALSE(Ventana.HayCambios(0));
    }
    // Undo belongs to its tab, and loading a ficha starts afresh.
    Pestanas()->setCurrentIndex(1);
    EXPECT_FALSE(Ventana.PilaDeshacer(1)->canUndo());
    Pestanas()->setCurrentIndex(0);
    EXPECT_TRUE(Ventana.PilaDeshacer(0)->canUndo());
    Cargar(original);
    EXPECT_FALSE(Ventana.PilaDeshacer(0)->canUndo());
}

// Undoing the removal of the first of 50,000 workers puts it back in its
// place, selected, with its branch, while the others keep theirs.
TEST_F(TEdicionPrueba, DeshacerQuitarDevuelveElTrabajadorASuSitio) {
    Ventana.show();
    std::string json = R"({"trabajadores":[)";
    for (int i = 0; i < 50000; ++i)
        json += (i ? "," : "") + std::string(R"({"nombre":"T)") + std::to_string(i) +
                R"(","tramos":[{"desde":"2024-01-01"}]})";
    json += "]}";
    Cargar(json);
    Seccion({"Trabajadores", "T1", "Tramos"}); // an open branch of a neighbour
    Seccion({"Trabajadores", "T0"});
    Dialogos->Respuestas = {true};
    Ventana.QuitarFilaClick();
    ASSERT_EQ(SeccionActual(), "T1");
    EXPECT_EQ(Estado(), "Se quitó «T0» de «Trabajadores».");

    Ventana.DeshacerClick();
    TNodoVista trabajadores = Arbol().Fila(0).Hijo(0);
    ASSERT_EQ(trabajadores.Hijos(), 50000);
    EXPECT_EQ(Arbol().Actual(), trabajadores.Hijo(0));
    EXPECT_EQ(SeccionActual(), "T0");
    EXPECT_TRUE(Arbol().Actual().ALaVista());
    EXPECT_EQ(Lista().Fila(0).Texto(1).toStdString(), "T0");
    EXPECT_TRUE(trabajadores.Hijo(0).PorConstruir());
    EXPECT_EQ(trabajadores.Hijo(1).Texto(0).toStdString(), "T1");
    EXPECT_TRUE(trabajadores.Hijo(1).Expandido());
    EXPECT_EQ(trabajadores.Hijo(49999).Texto(0).toStdString(), "T49999");
    EXPECT_EQ(Json(), JsonCompacto(AnalizarJson(json)));
    EXPECT_FALSE(Ventana.HayCambios(0));
    // Every node still reaches its own value after the shifts.
    Seccion({"Trabajadores", "T49999"});
    EXPECT_EQ(Lista().Fila(0).Texto(1).toStdString(), "T49999");
}

// The find bar finds keys, captions and values, case and accents aside, goes
// round the end both ways, and shows each match in the tree and the list.
TEST_F(TEdicionPrueba, BuscarEnLaFichaConSiguienteYAnterior) {
    Ventana.show();
    std::string trabajadores;
    for (int i = 0; i < 300; ++i)
        trabajadores += (i ? "," : "") + std::string(R"({"nombre":"T)") + std::to_string(i) + "\"}";
    Cargar(R"({"titular":"José Núñez","trabajadores":[)" + trabajadores +
           R"(,{"nombre":"JOSE"}],"liquidacion":{"dias":"30","nota":"jose"}})");
    Ventana.BuscarClick();
    auto* texto = Control<QLineEdit>(Ventana, "TextoBuscado");
    ASSERT_TRUE(texto->isVisible());
    EXPECT_TRUE(texto->hasFocus() || !QApplication::focusWidget());
    QTest::keyClicks(texto, "jose");
    EXPECT_EQ(Resultado(), "1 de 3");
    EXPECT_EQ(SeccionActual(), "Datos generales");
    EXPECT_EQ(FilaActual(), "Titular");

    // The worker's caption is its name: one match, shown on the name's row.
    Ventana.BuscarSiguiente();
    EXPECT_EQ(Resultado(), "2 de 3");
    EXPECT_EQ(SeccionActual(), "JOSE");
    EXPECT_EQ(FilaActual(), "Nombre");
    EXPECT_TRUE(Arbol().Actual().ALaVista());
    Ventana.BuscarSiguiente();
    EXPECT_EQ(Resultado(), "3 de 3");
    EXPECT_EQ(SeccionActual(), "Liquidación");
    EXPECT_EQ(FilaActual(), "Nota");
    Ventana.BuscarSiguiente(); // round the end
    EXPECT_EQ(Resultado(), "1 de 3");
    Ventana.BuscarSiguiente(false); // and back
    EXPECT_EQ(Resultado(), "3 de 3");

    // Mayús+Enter in the box goes back too; a label is searched as well as its key.
    QTest::keyClick(texto, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Resultado(), "2 de 3");
    texto->clear();
    Teclear(texto, "DÍAS");
    EXPECT_EQ(Resultado(), "1 de 1");
    EXPECT_EQ(FilaActual(), "Días");

    Teclear(texto, " de más");
    EXPECT_EQ(Resultado(), "Sin coincidencias");
    EXPECT_EQ(FilaActual(), "Días"); // nothing found: nothing moves

    // An edit is found at once.
    texto->clear();
    QTest::keyClicks(texto, "T299");
    EXPECT_EQ(Resultado(), "1 de 1"); // its "nombre", which is also the node's caption
    Fila("Nombre");
    Escribir("Eva");
    Ventana.AplicarValorClick();
    Ventana.BuscarSiguiente();
    EXPECT_EQ(Resultado(), "Sin coincidencias");
}

// Switching tabs and back finds the tree opened, selected and scrolled as it
// was left, and the list on the same row.
TEST_F(TEdicionPrueba, CadaPestanaConservaSuSitio) {
    Ventana.show();
    std::string trabajadores, categorias;
    for (int i = 0; i < 200; ++i) {
        trabajadores += (i ? "," : "") + std::string(R"({"nombre":"T)") + std::to_string(i) +
                        R"(","tramos":[{"desde":"2024-01-01","hasta":"2024-12-31"}]})";
        categorias += (i ? "," : "") + std::string("\"K") + std::to_string(i) + "\"";
    }
    Cargar(R"({"trabajadores":[)" + trabajadores + R"(],"categorias":[)" + categorias + "]}");
    Seccion({"Trabajadores", "T150", "Tramos", "Elemento 1"});
    Fila("Hasta");
    Nodo({"Trabajadores", "T3"}).Expandir();
    Arbol().Vista()->verticalScrollBar()->setValue(Arbol().Vista()->verticalScrollBar()->maximum() /
                                                   2);
    const int desplazamientoArbol = Arbol().Vista()->verticalScrollBar()->value();
    ASSERT_GT(desplazamientoArbol, 0);

    Pestanas()->setCurrentIndex(2);
    EXPECT_EQ(Arbol().Filas(), 0);
    Pestanas()->setCurrentIndex(0);
    EXPECT_EQ(SeccionActual(), "Elemento 1");
    EXPECT_EQ(Arbol().Actual().Padre().Padre().Texto(0).toStdString(), "T150");
    EXPECT_EQ(FilaActual(), "Hasta");
    EXPECT_TRUE(Nodo({}).Hijo(0).Hijo(3).Expandido());  // T3
    EXPECT_FALSE(Nodo({}).Hijo(0).Hijo(4).Expandido()); // T4 was never opened
    EXPECT_EQ(Arbol().Vista()->verticalScrollBar()->value(), desplazamientoArbol);

    // The list's scroll position too.
    Seccion({"Categorías"});
    Fila("Elemento 180");
    const int desplazamientoLista = Lista().Vista()->verticalScrollBar()->value();
    ASSERT_GT(desplazamientoLista, 0);
    Pestanas()->setCurrentIndex(1);
    Pestanas()->setCurrentIndex(0);
    EXPECT_EQ(FilaActual(), "Elemento 180");
    EXPECT_EQ(Lista().Vista()->verticalScrollBar()->value(), desplazamientoLista);

    // A ficha loaded into the tab starts at its root.
    Cargar(R"({"a":"1"})");
    EXPECT_EQ(SeccionActual(), "Datos generales");
}

// The "Edición" menu's keys and the keys that change tab, pressed as keys.
TEST_F(TEdicionPrueba, TeclasDeEdicionYDePestanas) {
    Ventana.show();
    QApplication::setActiveWindow(&Ventana);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Ventana));
    Cargar(R"({"nombre":"Ana","categorias":["A"]})");
    const struct {
        const char* Accion;
        QKeySequence Tecla;
    } atajos[] = {{"Deshacer", QKeySequence(Qt::CTRL | Qt::Key_Z)},
                  {"Rehacer", QKeySequence(Qt::CTRL | Qt::Key_Y)},
                  {"Rehacer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                  {"Buscar", QKeySequence(Qt::CTRL | Qt::Key_F)},
                  {"BuscarSiguiente", QKeySequence(Qt::Key_F3)},
                  {"BuscarAnterior", QKeySequence(Qt::SHIFT | Qt::Key_F3)}};
    for (const auto& atajo : atajos) {
        auto* accion = Ventana.findChild<QAction*>(atajo.Accion);
        ASSERT_NE(accion, nullptr) << atajo.Accion;
        EXPECT_TRUE(accion->shortcuts().contains(atajo.Tecla)) << atajo.Accion;
    }

    Fila("Nombre");
    Escribir("Eva");
    Ventana.AplicarValorClick();
    Arbol().Vista()->setFocus();
    QTest::keyClick(Arbol().Vista(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Json(), R"({"nombre":"Ana","categorias":["A"]})");
    QTest::keyClick(Arbol().Vista(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Json(), R"({"nombre":"Eva","categorias":["A"]})");
    QTest::keyClick(Arbol().Vista(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(Arbol().Vista(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Json(), R"({"nombre":"Eva","categorias":["A"]})");

    QTest::keyClick(Arbol().Vista(), Qt::Key_F, Qt::ControlModifier);
    auto* texto = Control<QLineEdit>(Ventana, "TextoBuscado");
    EXPECT_TRUE(texto->hasFocus());
    QTest::keyClicks(texto, "a");
    EXPECT_EQ(Resultado(), "1 de 3"); // Eva, Categorías, A
    QTest::keyClick(texto, Qt::Key_F3);
    EXPECT_EQ(Resultado(), "2 de 3");
    QTest::keyClick(texto, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Resultado(), "1 de 3");
    QTest::keyClick(texto, Qt::Key_Escape);
    EXPECT_FALSE(texto->isVisible());

    const struct {
        Qt::Key Tecla;
        Qt::KeyboardModifiers Modificadores;
        int Pestana;
    } pasos[] = {{Qt::Key_Tab, Qt::ControlModifier, 1},
                 {Qt::Key_PageDown, Qt::ControlModifier, 2},
                 {Qt::Key_PageDown, Qt::ControlModifier, 3},
                 {Qt::Key_Tab, Qt::ControlModifier, 0}, // round the end
                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3},
                 {Qt::Key_PageUp, Qt::ControlModifier, 2}};
    for (const auto& paso : pasos) {
        QTest::keyClick(QApplication::focusWidget(), paso.Tecla, paso.Modificadores);
        EXPECT_EQ(Pestanas()->currentIndex(), paso.Pestana);
    }
}

// A screen reader hears a name for every control that takes the focus, and
// Alt with a letter reaches the tree, the list and the value box.
TEST_F(TEdicionPrueba, CadaControlTieneNombreYLasTeclasLlegan) {
    Ventana.show();
    QApplication::setActiveWindow(&Ventana);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Ventana));
    Cargar(R"({"nombre":"Ana","fecha_pago":"2024-05-31"})", 1);
    Ventana.BuscarClick();
    EXPECT_EQ(ControlesSinNombre(Ventana), QStringList{});

    const struct {
        Qt::Key Letra;
        QWidget* Destino;
    } teclas[] = {{Qt::Key_F, Arbol().Vista()}, {Qt::Key_K, Lista().Vista()}, {Qt::Key_V, Valor()}};
    for (const auto& tecla : teclas) {
        QTest::keyClick(&Ventana, tecla.Letra, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), tecla.Destino) << tecla.Letra;
    }
    Fila("Fecha pago"); // a date field: Alt+V reaches its tick box
    QTest::keyClick(&Ventana, Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(Fecha()->Casilla()));
    EXPECT_EQ(Fecha()->Casilla()->accessibleName().toStdString(), "El campo tiene fecha");
}

// An Alt chord that no enabled control takes types nothing, in the value box
// or the find box, and so changes no ficha; AltGr, however the system reports
// it, types as always: an e-mail address goes in whole.
TEST_F(TEdicionPrueba, LosAcordesDeAltNoEscribenYAltGrSi) {
    Ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Ventana));
    QApplication::setActiveWindow(&Ventana);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Ventana));
    Cargar(R"({"domicilio":"Madrid","correo":"","nif":"1"})");
    Fila("Domicilio");
    Valor()->setFocus();
    Valor()->moveCursor(QTextCursor::End);
    for (const Qt::Key tecla : {Qt::Key_D, Qt::Key_Q, Qt::Key_W, Qt::Key_X, Qt::Key_J, Qt::Key_Z})
        QTest::keyClick(Valor(), tecla, Qt::AltModifier);
    EXPECT_EQ(Valor()->toPlainText().toStdString(), "Madrid");
    Fila("NIF");
    EXPECT_EQ(Json(), R"({"domicilio":"Madrid","correo":"","nif":"1"})");

    Fila("Correo");
    Valor()->setFocus();
    Teclear(Valor(), "ana");
    QTest::sendKeyEvent(QTest::Click, Valor(), Qt::Key_At, QStringLiteral("@"),
                        Qt::GroupSwitchModifier);
    Teclear(Valor(), "x.es");
    QTest::sendKeyEvent(QTest::Click, Valor(), Qt::Key_NumberSign, QStringLiteral("#"),
                        Qt::NoModifier); // AltGr as some systems report it: no modifier
    EXPECT_EQ(Valor()->toPlainText().toStdString(), "ana@x.es#");
    Ventana.AplicarValorClick();
    EXPECT_EQ(Json(), R"({"domicilio":"Madrid","correo":"ana@x.es#","nif":"1"})");

    Ventana.BuscarClick();
    auto* texto = Control<QLineEdit>(Ventana, "TextoBuscado");
    QTest::keyClick(texto, Qt::Key_J, Qt::AltModifier);
    EXPECT_TRUE(texto->text().isEmpty());
}

// In the value box Ctrl+Z first undoes the box's own typing, as any text box
// does, then the ficha's last change; the menu says which; Ctrl+Y goes back.
TEST_F(TEdicionPrueba, CtrlZEnElValorDeshaceLoTecleadoYDespuesLaFicha) {
    Ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Ventana));
    QApplication::setActiveWindow(&Ventana);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Ventana));
    Cargar(R"({"nombre":"Ana","domicilio":"Sol 1"})");
    Fila("Domicilio");
    Escribir("Luna 2");
    Ventana.AplicarValorClick();
    auto* deshacer = Control<QAction>(Ventana, "Deshacer");
    EXPECT_EQ(deshacer->text().toStdString(), "&Deshacer: Valor de «Domicilio»");

    Valor()->setFocus();
    Valor()->moveCursor(QTextCursor::End);
    Teclear(Valor(), "B");
    EXPECT_EQ(deshacer->text().toStdString(), "&Deshacer: escritura en «Domicilio»");
    QTest::keyClick(Valor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Valor()->toPlainText().toStdString(), "Luna 2");
    EXPECT_EQ(Json(), R"({"nombre":"Ana","domicilio":"Luna 2"})");
    EXPECT_EQ(deshacer->text().toStdString(), "&Deshacer: Valor de «Domicilio»");

    QTest::keyClick(Valor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Json(), R"({"nombre":"Ana","domicilio":"Sol 1"})");
    EXPECT_EQ(Valor()->toPlainText().toStdString(), "Sol 1");
    QTest::keyClick(Valor(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Json(), R"({"nombre":"Ana","domicilio":"Luna 2"})");
}

// The value box is named after the field it edits as the selection moves;
// back in a section, the row the clerk left is selected again; ticking the
// annex box says so, as undoing it does.
TEST_F(TEdicionPrueba, ElValorSeLlamaComoSuCampoYCadaSeccionRecuerdaSuFila) {
    Cargar(R"({"nombre":"Ana","domicilio":"Sol 1","sub":{"a":"1","b":"2"}})");
    EXPECT_EQ(Valor()->accessibleName().toStdString(), "Valor de «Nombre»");
    Fila("Domicilio");
    EXPECT_EQ(Valor()->accessibleName().toStdString(), "Valor de «Domicilio»");
    Seccion({"Sub"});
    EXPECT_EQ(FilaActual(), "A");
    Fila("B");
    Seccion({});
    EXPECT_EQ(FilaActual(), "Domicilio");
    Seccion({"Sub"});
    EXPECT_EQ(FilaActual(), "B");
    EXPECT_EQ(Valor()->accessibleName().toStdString(), "Valor de «B»");

    Cargar(R"({"modalidad":"indefinido","emitir_anexo":false})", 1);
    Control<QCheckBox>(Ventana, "GenerarAnexoInformativo")->click();
    EXPECT_EQ(Estado(), "Generar anexo informativo.");
    Control<QCheckBox>(Ventana, "GenerarAnexoInformativo")->click();
    EXPECT_EQ(Estado(), "No generar anexo informativo.");
    Ventana.DeshacerClick();
    EXPECT_EQ(Estado(), "Deshecho: No generar anexo informativo.");
}

} // namespace
} // namespace almacora::pruebas
