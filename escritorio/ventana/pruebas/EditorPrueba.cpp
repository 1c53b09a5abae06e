// The ficha's editor: section tree, field list, value editor, adding and removing.
#include "SoporteVentana.h"
#include "comun/Errores.h"
#include "escritorio/editor/SelectorFecha.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace almacora::pruebas {
namespace {

using escritorio::TfrmSalariano;
using escritorio::TSelectorFecha;
using Filas = std::vector<std::pair<std::string, std::string>>;

class TEditorPrueba : public ::testing::Test {
protected:
    // Writes the JSON to ficha.json in the temporary folder and loads that file into the window
    // under page APagina; most tests use page 0, and one passes 1 to reach the page that holds the
    // four-weeks tick box.
    void Cargar(std::string_view AJson, int APagina = 0) {
        FVentana.CargarDatos(APagina, FCarpeta.Escribir("ficha.json", AJson).string());
    }
    // Compacts the window's current ficha into one string so tests compare the whole document at
    // once; FichaActual is dereferenced, so a ficha must already be loaded.
    std::string Json() { return JsonCompacto(*FVentana.FichaActual()); }

    // Each accessor looks its widget up again on every call instead of keeping a pointer, and the
    // tests only ever go through these helpers.
    TVista Arbol() { return Vista(FVentana, "Secciones"); }
    TVista Lista() { return Vista(FVentana, "Campos"); }
    QPlainTextEdit* Valor() { return Control<QPlainTextEdit>(FVentana, "ValorCampo"); }
    TSelectorFecha* Fecha() { return Control<TSelectorFecha>(FVentana, "Calendario"); }
    // Tests use this mainly on the three action buttons, which the editor enables or disables for
    // each section.
    bool Activo(const char* ANombre) { return Control<QWidget>(FVentana, ANombre)->isEnabled(); }
    // Tests compare this text with literal messages, so the wording of the status line is part of
    // what is checked.
    std::string Estado() { return Control<QLabel>(FVentana, "Estado")->text().toStdString(); }

    // Selects the tree node reached through the captions, from the root down.
    void Seccion(std::initializer_list<const char*> ACamino) {
        Arbol().Elegir(Arbol().Nodo(ACamino));
    }
    // Caption in column 0 of the current tree node; after adding or removing, tests read it to see
    // which node the editor moved to.
    std::string SeccionActual() { return Arbol().Actual().Texto(0).toStdString(); }
    // Opens the current node before reading its children and returns their captions in order; the
    // node stays expanded afterwards, which checks on open branches must allow for.
    std::vector<std::string> Hijos() {
        std::vector<std::string> titulos;
        Arbol().Actual().Expandir();
        for (int i = 0; i < Arbol().Actual().Hijos(); ++i)
            titulos.push_back(Arbol().Actual().Hijo(i).Texto(0).toStdString());
        return titulos;
    }
    void Fila(const char* ACampo) {
        const auto encontradas = Lista().Buscar(QString::fromUtf8(ACampo));
        // A failed ASSERT here returns from this helper only, not from the test, so the test
        // carries on and later checks fail in turn.
        ASSERT_EQ(encontradas.size(), 1) << ACampo;
        Lista().Elegir(encontradas.front());
    }
    // Pairs column 0 (the caption) with column 1 (the displayed value) for every row in list
    // order, so comparisons depend on row order.
    Filas Campos() {
        Filas resultado;
        for (int i = 0; i < Lista().Filas(); ++i)
            resultado.emplace_back(Lista().Fila(i).Texto(0).toStdString(),
                                   Lista().Fila(i).Texto(1).toStdString());
        return resultado;
    }
    std::string FilaActual() { return Lista().Actual().Texto(0).toStdString(); }
    // Sets the value box directly, with no key events; nothing reaches the ficha until an action
    // applies it.
    void Escribir(const char* ATexto) { Valor()->setPlainText(QString::fromUtf8(ATexto)); }

    // Members are built in declaration order, so the folder and the dialogs double exist before
    // the window. The window shares FDialogos, which lets tests queue answers and read back the
    // questions it was asked.
    CarpetaTemporal FCarpeta;
    std::shared_ptr<TDialogosPrueba> FDialogos = std::make_shared<TDialogosPrueba>();
    TfrmSalariano FVentana{nullptr, FDialogos, EjecutorRegistro()};
};

TEST_F(TEditorPrueba, UnaFichaDeEscalaresSoloTieneLaRaiz) {
    Cargar(
        R"({"nombre":"Ana","activo":true,"horas":40,"emitir_anexo":false,"nota":null,"tasa":1.50})");
    ASSERT_EQ(Arbol().Filas(), 1);
    EXPECT_EQ(SeccionActual(), "Datos generales");
    EXPECT_EQ(Arbol().Fila(0).Hijos(), 0);
    EXPECT_EQ(
        Campos(),
        (Filas{
            {"Nombre", "Ana"}, {"Activo", "Sí"}, {"Horas", "40"}, {"Nota", ""}, {"Tasa", "1.50"}}));
    // After loading, the first row is current, and its caption and value fill the Campo label and
    // the value box.
    EXPECT_EQ(FilaActual(), "Nombre");
    EXPECT_EQ(Control<QLabel>(FVentana, "Campo")->text().toStdString(), "Nombre");
    EXPECT_EQ(Valor()->toPlainText().toStdString(), "Ana");
    // In an ordinary scalar section only applying is enabled; adding and removing rows stay off.
    EXPECT_TRUE(Activo("AplicarValor"));
    EXPECT_FALSE(Activo("AnadirFila"));
    EXPECT_FALSE(Activo("QuitarFila"));
    EXPECT_FALSE(Valor()->isReadOnly());
}

// Everything under "campos_disponibles" is read-only, including nested objects, arrays and their
// elements: the three buttons are disabled and the value box is read-only.
TEST_F(TEditorPrueba, CamposDisponiblesYTodoLoQueCuelgaSonDeSoloLectura) {
    Cargar(
        R"({"campos_disponibles":{"a":"1","sub":{"b":"2"},"filas":[{"c":"3"}]},"campos":{"x":"1"}})");
    // The paths cover the section itself, an object inside it, an element of an array inside it,
    // and that array.
    for (auto camino : {std::initializer_list<const char*>{"Campos disponibles"},
                        {"Campos disponibles", "Sub"},
                        {"Campos disponibles", "Filas", "Elemento 1"},
                        {"Campos disponibles", "Filas"}}) {
        Seccion(camino);
        EXPECT_FALSE(Activo("AplicarValor")) << SeccionActual();
        EXPECT_FALSE(Activo("AnadirFila")) << SeccionActual();
        EXPECT_FALSE(Activo("QuitarFila")) << SeccionActual();
        EXPECT_TRUE(Valor()->isReadOnly()) << SeccionActual();
    }
    // The actions themselves refuse too, whoever calls them.
    const std::string antes = Json();
    // The handlers are called directly, with "cambiado" typed, a "yes" and a new key queued, to
    // show that the guard lives in the handlers and not only in the disabled buttons.
    Seccion({"Campos disponibles"});
    Escribir("cambiado");
    FVentana.AplicarValorClick();
    FDialogos->Respuestas = {true};
    FVentana.QuitarFilaClick();
    FDialogos->Textos = {std::string("nuevo")};
    FVentana.AnadirFilaClick();
    EXPECT_EQ(Json(), antes);

    // A section merely named alike elsewhere is editable.
    Seccion({"Campos"});
    EXPECT_TRUE(Activo("AplicarValor"));
    EXPECT_TRUE(Activo("AnadirFila"));
    EXPECT_TRUE(Activo("QuitarFila"));
}

// Date fields are edited with a selector plus tick box instead of the text box, except under
// "Liquidación", where the same key stays plain text.
TEST_F(TEditorPrueba, LasFechasSeEditanConElSelectorSalvoEnLiquidacion) {
    Cargar(
        R"({"fecha_pago":"2024-05-31","inicio":"pendiente","liquidacion":{"fecha_pago":"31/05/2024"}})");
    Fila("Fecha pago");
    ASSERT_FALSE(Fecha()->isHidden());
    EXPECT_TRUE(Valor()->isHidden());
    // An ISO text "2024-05-31" loads ticked and showing that day.
    EXPECT_TRUE(Fecha()->Marcado());
    EXPECT_EQ(Fecha()->Fecha(), QDate(2024, 5, 31));
    EXPECT_TRUE(Fecha()->isEnabled());

    // Unticking and applying stores an empty string, not null. The copy under liquidación is left
    // as it was.
    Fecha()->SetMarcado(false);
    FVentana.AplicarValorClick();
    EXPECT_EQ(
        Json(),
        R"({"fecha_pago":"","inicio":"pendiente","liquidacion":{"fecha_pago":"31/05/2024"}})");
    EXPECT_EQ(Estado(), "Valor actualizado en la ficha.");

    Fila("Inicio"); // text that is no date: unticked, showing today
    EXPECT_FALSE(Fecha()->Marcado());
    EXPECT_EQ(Fecha()->Fecha(), QDate::currentDate());
    // A ticked date is stored as year-month-day text: 7 January 2025 becomes "2025-01-07".
    Fecha()->SetMarcado(true);
    Fecha()->SetFecha(QDate(2025, 1, 7));
    FVentana.AplicarValorClick();
    EXPECT_EQ(
        Json(),
        R"({"fecha_pago":"","inicio":"2025-01-07","liquidacion":{"fecha_pago":"31/05/2024"}})");

    // Under Liquidación the selector is hidden and the stored "31/05/2024" is shown exactly as
    // written.
    Seccion({"Liquidación"});
    Fila("Fecha pago");
    EXPECT_TRUE(Fecha()->isHidden());
    EXPECT_FALSE(Valor()->isHidden());
    EXPECT_EQ(Valor()->toPlainText().toStdString(), "31/05/2024");
}

// Saving, adding and generating apply the selected value first; a date field
// holding a date-time or free text must come through that untouched.
TEST_F(TEditorPrueba, UnSelectorSinTocarConservaElTextoDeLaFicha) {
    // Three fields shown with the selector whose stored texts are free text, a date-time and
    // "0001-01-01"; each must survive a save unchanged.
    const std::string original =
        R"({"inicio":"pendiente","fin":"2024-05-31T18:00:00","fecha":"0001-01-01"})";
    Cargar(original);
    for (const char* campo : {"Inicio", "Fin", "Fecha"}) {
        Fila(campo);
        ASSERT_FALSE(Fecha()->isHidden()) << campo;
        // The dialogs double is given the save path on every pass, so each GuardarFichaClick has a
        // file to write.
        FDialogos->Archivos = {(FCarpeta / "guardada.json").string()};
        FVentana.GuardarFichaClick();
        // Saving applies the selected field first, so an unchanged JSON shows that an untouched
        // selector writes nothing back.
        EXPECT_EQ(Json(), original) << campo;
        EXPECT_EQ(Estado(), "Ficha guardada en guardada.json.") << campo;
    }
    // Ticking and unticking again is a choice: the free text goes.
    Fila("Inicio");
    // Ticking and then unticking counts as a choice: applying now stores "" even though the box
    // ends as it began.
    Fecha()->SetMarcado(true);
    Fecha()->SetMarcado(false);
    FVentana.AplicarValorClick();
    EXPECT_EQ(Json(), R"({"inicio":"","fin":"2024-05-31T18:00:00","fecha":"0001-01-01"})");
}

// The text box shows a value as it is stored; saving with it untouched keeps
// the value, blanks and line breaks included.
TEST_F(TEditorPrueba, UnTextoSinTocarNoCambiaAlGuardar) {
    // The values carry surrounding blanks, escaped characters, CRLF, a bare CR, a line separator
    // and a trailing newline; saving untouched must keep every one.
    const std::string original =
        R"({"nota":"  sangr\u00EDa ","direccion":"Calle 1\r\nPiso 2","lineas":"a\rb\u2028c\n"})";
    Cargar(original);
    for (const char* campo : {"Nota", "Direccion", "Lineas"}) {
        Fila(campo);
        FDialogos->Archivos = {(FCarpeta / "guardada.json").string()};
        FVentana.GuardarFichaClick();
        EXPECT_EQ(Json(), original) << campo;
    }
    // Typed text still loses its surrounding blanks.
    Fila("Nota");
    // Typed text is trimmed on apply: " nueva\n" is stored as "nueva".
    Escribir(" nueva\n");
    FVentana.AplicarValorClick();
    EXPECT_EQ(FVentana.FichaActual()->Buscar("nota")->ComoTexto(), "nueva");
}

TEST_F(TEditorPrueba, UnaFechaAplicadaSeVeEnLasCuatroSemanas) {
    // The tick box follows condiciones.inicio and fin. From 2024-01-01 to 2024-01-28 it loads
    // unticked. Moving fin to 2024-01-29 ticks it, and an empty inicio leaves it partially
    // checked.
    Cargar(R"({"modalidad":"temporal","condiciones":{"inicio":"2024-01-01","fin":"2024-01-28"}})",
           1);
    auto* semanas = Control<QCheckBox>(FVentana, "ContratoSuperiorACuatroSemanas");
    EXPECT_EQ(semanas->checkState(), Qt::Unchecked);
    Seccion({"Condiciones"});
    Fila("Fin");
    // The field was already ticked, so setting the day alone is enough for the apply to store it.
    Fecha()->SetFecha(QDate(2024, 1, 29));
    FVentana.AplicarValorClick();
    EXPECT_EQ(semanas->checkState(), Qt::Checked);
    Fila("Inicio");
    Fecha()->SetMarcado(false);
    FVentana.AplicarValorClick();
    EXPECT_EQ(semanas->checkState(), Qt::PartiallyChecked);
}

TEST_F(TEditorPrueba, AplicarValoresSegunSuTipo) {
    Cargar(
        R"({"nombre":"Ana","activo":true,"horas":40,"precio":"1","meses_posteriores":2,"z":"fin"})");
    // The status is recorded so the test can show that a no-op apply leaves it unchanged.
    const std::string inicial = Estado();
    Fila("Nombre");
    Escribir("  Ana \n");
    FVentana.AplicarValorClick(); // the same text once trimmed: nothing happens
    EXPECT_EQ(Estado(), inicial);

    Fila("Activo");
    // A boolean accepts only yes/no spellings. "quizá" throws EAlmacora, and the message is
    // checked inside the catch before the rethrow lets EXPECT_THROW see the exception.
    Escribir("quizá");
    EXPECT_THROW(
        try { FVentana.AplicarValorClick(); } catch (const EAlmacora& AError) {
            EXPECT_STREQ(AError.what(), "Introduce Sí o No.");
            throw;
        },
        EAlmacora);
    Fila("Horas");
    // An integer field rejects the decimal "12,5". The JSON check below confirms that neither
    // failed apply changed anything.
    Escribir("12,5");
    EXPECT_THROW(FVentana.AplicarValorClick(), EAlmacora);
    EXPECT_EQ(
        Json(),
        R"({"nombre":"Ana","activo":true,"horas":40,"precio":"1","meses_posteriores":2,"z":"fin"})");

    // Applying "no" stores false. The most negative 64-bit integer is stored exactly. "12,50" in a
    // string field becomes "12.50". An empty text in the integer field becomes null. Accented text
    // is written escaped.
    const std::pair<const char*, const char*> entradas[] = {{"Activo", "no"},
                                                            {"Horas", "-9223372036854775808"},
                                                            {"Precio", "12,50"},
                                                            {"Meses posteriores", ""},
                                                            {"Nombre", "Ana María"}};
    for (const auto& [campo, texto] : entradas) {
        Fila(campo);
        Escribir(texto);
        FVentana.AplicarValorClick();
    }
    // Replaced values keep their places; the list shows the new texts.
    EXPECT_EQ(Json(),
              "{\"nombre\":\"Ana Mar\\u00EDa\",\"activo\":false,\"horas\":-9223372036854775808,"
              "\"precio\":\"12.50\",\"meses_posteriores\":null,\"z\":\"fin\"}");
    EXPECT_EQ(Campos(), (Filas{{"Nombre", "Ana María"},
                               {"Activo", "No"},
                               {"Horas", "-9223372036854775808"},
                               {"Precio", "12.50"},
                               {"Meses posteriores", ""},
                               {"Z", "fin"}}));
    EXPECT_EQ(Estado(), "Valor actualizado en la ficha.");
}

TEST_F(TEditorPrueba, ElementosTituladosPorConceptoONombre) {
    // Object elements are captioned by a non-empty "concepto", else by "nombre", else as "Elemento
    // n", with n counted from 1 over all elements; concepto 7 shows as "7". The plain string is
    // not a child node but a row, "Elemento 4", in the array's own list.
    Cargar(R"({"devengos":[{"concepto":"Salario base","nombre":"x"},{"nombre":"Ana"},)"
           R"({"concepto":"","nombre":"Luis"},"suelto",{"concepto":7}]})");
    Seccion({"Devengos"});
    EXPECT_EQ(Hijos(), (std::vector<std::string>{"Salario base", "Ana", "Elemento 3", "7"}));
    EXPECT_EQ(Campos(), (Filas{{"Elemento 4", "suelto"}}));
}

TEST_F(TEditorPrueba, AnadirFilasConSuPlantilla) {
    Cargar(R"({"devengos":[{"concepto":"Base"},{"concepto":"Plus"}],"categorias":["A","B"],)"
           R"("datos_meses":{},"campos":{"X":"1"}})");
    Seccion({"Devengos"});
    // A devengos element gets a fixed seven-field template, with unidades "1" and exento "0"; it
    // is appended as the third element and selected.
    FVentana.AnadirFilaClick();
    EXPECT_EQ(SeccionActual(), "Elemento 3");
    EXPECT_EQ(Campos(), (Filas{{"Clase", ""},
                               {"Concepto", ""},
                               {"Periodo", ""},
                               {"Unidades", "1"},
                               {"Precio", ""},
                               {"Exento de IRPF", "0"},
                               {"Motivo de exención", ""}}));
    EXPECT_TRUE(Activo("QuitarFila"));

    Seccion({"Categorías"});
    // In an array of strings, adding appends an empty string and makes its row current.
    FVentana.AnadirFilaClick();
    EXPECT_EQ(Campos(), (Filas{{"Elemento 1", "A"}, {"Elemento 2", "B"}, {"Elemento 3", ""}}));
    EXPECT_EQ(FilaActual(), "Elemento 3");

    Seccion({"Datos meses"});
    // Adding to an object asks for a key, and the key is trimmed. Under datos_meses the new key
    // holds an empty array; the section stays put and the key appears as a child node.
    FDialogos->Textos = {std::string("  2024-05 ")};
    FVentana.AnadirFilaClick();
    EXPECT_EQ(FDialogos->Preguntas.back(), "Añadir campo|Código, año o periodo|");
    EXPECT_EQ(SeccionActual(), "Datos meses");
    EXPECT_EQ(Hijos(), std::vector<std::string>{"2024-05"});
    Seccion({"Datos meses", "2024-05"});
    EXPECT_TRUE(Activo("AnadirFila"));
    // Adding inside that array appends a tipo/codigo/valor row with tipo "C".
    FVentana.AnadirFilaClick();
    EXPECT_EQ(Campos(), (Filas{{"Tipo", "C"}, {"Código", ""}, {"Valor", ""}}));

    // An empty or repeated key is refused; cancelling does nothing.
    Seccion({"Campos"});
    const std::string antes = Json();
    // "   " trims to nothing and "X" already exists, so both are refused with the same message.
    for (const char* clave : {"   ", "X"}) {
        FDialogos->Textos = {std::string(clave)};
        try {
            FVentana.AnadirFilaClick();
            ADD_FAILURE() << "accepted '" << clave << "'";
        } catch (const EAlmacora& e) {
            EXPECT_STREQ(e.what(), "El código está vacío o ya existe.");
        }
    }
    // No text is queued this time, so the prompt returns nothing and no key is added.
    FVentana.AnadirFilaClick();
    EXPECT_EQ(Json(), antes);
    // The full JSON fixes the order and values of each template and shows that the refused keys
    // left no trace.
    EXPECT_EQ(antes,
              R"({"devengos":[{"concepto":"Base"},{"concepto":"Plus"},{"clase":"","concepto":"",)"
              R"("periodo":"","unidades":"1","precio":"","exento_irpf":"0","motivo_exencion":""}],)"
              R"("categorias":["A","B",""],"datos_meses":{"2024-05":[{"tipo":"C","codigo":"",)"
              R"("valor":""}]},"campos":{"X":"1"}})");
}

TEST_F(TEditorPrueba, QuitarUnTrabajadorEntero) {
    Cargar(R"({"trabajadores":[{"nombre":"Ana","tramos":[{"desde":"2024-01-01","datos":[]}]},)"
           R"({"nombre":"Luis","tramos":[]}],"campos":{"A":"1","B":"2","sub":{"c":"3"}}})");
    Seccion({"Trabajadores", "Ana"});
    ASSERT_TRUE(Activo("QuitarFila"));
    const std::string antes = Json();
    // A "no" to the confirmation leaves the ficha unchanged, and the question text is checked
    // exactly.
    FDialogos->Respuestas = {false};
    FVentana.QuitarFilaClick();
    EXPECT_EQ(FDialogos->Preguntas.back(), "¿Quitar el elemento seleccionado de la ficha?");
    EXPECT_EQ(Json(), antes);

    FDialogos->Respuestas = {true};
    // With "yes", Ana's whole object goes, tramos included, and Luis becomes current.
    FVentana.QuitarFilaClick();
    // The neighbour takes the removed worker's place.
    EXPECT_EQ(SeccionActual(), "Luis");
    Seccion({"Trabajadores"});
    EXPECT_EQ(Hijos(), std::vector<std::string>{"Luis"});
    EXPECT_EQ(
        Json(),
        R"({"trabajadores":[{"nombre":"Luis","tramos":[]}],"campos":{"A":"1","B":"2","sub":{"c":"3"}}})");

    // A member of "campos" goes without touching the tree, which still works.
    Seccion({"Campos"});
    // Removing a row in campos deletes only that key; the nested "sub" node stays reachable
    // afterwards.
    Fila("A");
    FDialogos->Respuestas = {true};
    FVentana.QuitarFilaClick();
    EXPECT_EQ(Campos(), (Filas{{"B", "2"}}));
    Seccion({"Campos", "Sub"});
    EXPECT_EQ(Campos(), (Filas{{"C", "3"}}));
}

// A click on the list's empty space leaves no row selected, though one stays
// current and its value stays in the box: nothing is applied or removed then.
TEST_F(TEditorPrueba, SinFilaSeleccionadaNoSeAplicaNiSeQuitaNada) {
    const std::string original = R"({"campos":{"A":"1","B":"2"},"categorias":["x","y"]})";
    Cargar(original);
    for (const char* nombre : {"Campos", "Categorías"}) {
        Seccion({nombre});
        const QString mostrado = Valor()->toPlainText();
        Escribir("cambiado");
        // clearSelection leaves a current row but no selected one. With "cambiado" typed and a
        // "yes" queued, neither apply nor remove may change the JSON.
        Lista().Vista()->clearSelection();
        FVentana.AplicarValorClick();
        FDialogos->Respuestas = {true};
        FVentana.QuitarFilaClick();
        EXPECT_EQ(Json(), original) << nombre;
        Valor()->setPlainText(mostrado); // nothing left pending for the next section
    }
    // Ctrl with an arrow key moves the current row and leaves the selection:
    // the selected row keeps its pending edit.
    Seccion({"Campos"});
    Escribir("9");
    // NoUpdate moves the current index to row B but keeps A selected; apply writes to the selected
    // row, so A becomes "9".
    Lista().Vista()->selectionModel()->setCurrentIndex(Lista().Fila(1).Indice(),
                                                       QItemSelectionModel::NoUpdate);
    FVentana.AplicarValorClick();
    EXPECT_EQ(Json(), R"({"campos":{"A":"9","B":"2"},"categorias":["x","y"]})");
}

TEST_F(TEditorPrueba, EditarUnaCategoriaConservaElOrden) {
    // Editing an array element replaces it in place: the section and current row stay, and the
    // other elements keep their order.
    Cargar(R"({"categorias":["Peón","Oficial","Encargado"]})");
    Seccion({"Categorías"});
    Fila("Elemento 2");
    Escribir("Oficial de primera");
    FVentana.AplicarValorClick();
    EXPECT_EQ(SeccionActual(), "Categorías");
    EXPECT_EQ(FilaActual(), "Elemento 2");
    EXPECT_EQ(Campos(), (Filas{{"Elemento 1", "Peón"},
                               {"Elemento 2", "Oficial de primera"},
                               {"Elemento 3", "Encargado"}}));
    EXPECT_EQ(Json(), R"({"categorias":["Pe\u00F3n","Oficial de primera","Encargado"]})");
}

// Tab leaves the value box instead of typing a tab, the editor is walked in
// its visual order, and the keyboard reaches the buttons and saving.
TEST_F(TEditorPrueba, ElTecladoRecorreElEditorYGuarda) {
    // The window must be shown and active for focus and key clicks to reach its widgets.
    FVentana.show();
    FVentana.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FVentana));
    Cargar(R"({"campos":{"A":"1","B":"2"}})");
    Seccion({"Campos"});
    Arbol().Vista()->setFocus();
    std::vector<std::string> recorrido;
    // Presses Tab at most six times, stopping if nothing has focus, and records each focused
    // widget's object name in order.
    for (int i = 0; i < 6 && QApplication::focusWidget(); ++i) {
        recorrido.push_back(QApplication::focusWidget()->objectName().toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(recorrido, (std::vector<std::string>{"Secciones", "Campos", "ValorCampo",
                                                   "AplicarValor", "AnadirFila", "QuitarFila"}));

    Valor()->setFocus();
    // Tab moves focus out of the value box instead of inserting a tab, so the text stays "1";
    // Backtab walks back through the box to the list.
    QTest::keyClick(Valor(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(FVentana, "AplicarValor"));
    EXPECT_EQ(Valor()->toPlainText().toStdString(), "1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Valor());
    QTest::keyClick(Valor(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Lista().Vista());

    // Alt+P applies the value (a button pressed by its accelerator clicks a
    // moment later); Ctrl+S saves.
    Escribir("9");
    // The apply button's click lands later, so EsperarHasta polls the JSON instead of checking it
    // at once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(EsperarHasta([&] { return Json() == R"({"campos":{"A":"9","B":"2"}})"; }));
    FDialogos->Archivos = {(FCarpeta / "teclado.json").string()};
    QTest::keyClick(&FVentana, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Estado(), "Ficha guardada en teclado.json.");
    // The saved file holds three leading bytes followed by exactly the compact JSON.
    EXPECT_EQ(FCarpeta.Leer("teclado.json"), "\xEF\xBB\xBF" + Json());
    // Where "Guardar ficha" is disabled, Ctrl+S does nothing.
    Control<QTabBar>(FVentana, "Pestanas")->setCurrentIndex(1);
    // Counts the file dialogs before and after Ctrl+S on tab 1; an equal count shows the shortcut
    // opened none.
    const auto dialogs = FDialogos->DialogosArchivo.size();
    QTest::keyClick(&FVentana, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(FDialogos->DialogosArchivo.size(), dialogs);
}

// Removing keeps the user's place: the neighbour of the same branch is
// selected, every opened branch stays open, and what follows keeps working.
TEST_F(TEditorPrueba, QuitarConservaElSitioYLasRamasAbiertas) {
    // Five elements: T0, T1, T2, the plain string "suelto" at index 3, and T4.
    Cargar(R"({"trabajadores":[{"nombre":"T0","tramos":[{"d":"1"}]},{"nombre":"T1","tramos":[]},)"
           R"({"nombre":"T2","tramos":[{"d":"2"}]},"suelto",{"nombre":"T4","tramos":[]}],)"
           R"("categorias":["A","B","C"],"campos":{"X":"1","Y":"2","Z":"3"}})");
    Seccion({"Trabajadores", "T2", "Tramos"}); // opens T2 and its list
    Seccion({"Trabajadores", "T0"});
    FDialogos->Respuestas = {true};
    // Removing T0 selects T1, its next sibling. T2 moves up to index 1 and stays expanded.
    FVentana.QuitarFilaClick();
    EXPECT_EQ(SeccionActual(), "T1");
    TNodoVista trabajadores = Arbol().Actual().Padre();
    EXPECT_TRUE(trabajadores.Expandido());
    ASSERT_EQ(trabajadores.Hijos(), 3);
    EXPECT_TRUE(trabajadores.Hijo(1).Expandido()); // T2, now one place up
    EXPECT_EQ(Campos(), (Filas{{"Nombre", "T1"}}));

    // The last element removed: the one before it takes its place; nodes after
    // a removed text element still reach their own values.
    Seccion({"Trabajadores"});
    // With T0 gone the string is the third element, so its row is "Elemento 3".
    Fila("Elemento 3"); // "suelto"
    FDialogos->Respuestas = {true};
    FVentana.QuitarFilaClick();
    // After the shift, T4 still edits its own fields, and the new nombre renames its node to
    // "T4b".
    Seccion({"Trabajadores", "T4"});
    Fila("Nombre");
    Escribir("T4b");
    FVentana.AplicarValorClick();
    EXPECT_EQ(SeccionActual(), "T4b"); // the caption follows the applied name
    FDialogos->Respuestas = {true};
    // Removing the last element selects the one before it, T2.
    FVentana.QuitarFilaClick();
    EXPECT_EQ(SeccionActual(), "T2");
    EXPECT_EQ(Json(),
              R"({"trabajadores":[{"nombre":"T1","tramos":[]},{"nombre":"T2","tramos":)"
              R"([{"d":"2"}]}],"categorias":["A","B","C"],"campos":{"X":"1","Y":"2","Z":"3"}})");

    // Rows: the next one, else the one before.
    for (auto [camino, quitada, vecina] :
         {std::tuple{"Categorías", "Elemento 2", "Elemento 2"}, {"Campos", "Z", "Y"}}) {
        Seccion({camino});
        Fila(quitada);
        FDialogos->Respuestas = {true};
        FVentana.QuitarFilaClick();
        EXPECT_EQ(FilaActual(), vecina) << camino;
    }
    EXPECT_EQ(Campos(), (Filas{{"X", "1"}, {"Y", "2"}}));
    Seccion({"Categorías"});
    EXPECT_EQ(Campos(), (Filas{{"Elemento 1", "A"}, {"Elemento 2", "C"}}));
}

// Adding selects the new element or row and scrolls it into view, in a long
// section too; the other open branches stay open.
TEST_F(TEditorPrueba, AnadirSeleccionaLoNuevoALaVista) {
    // The window is shown so that scrolling into view can be checked.
    FVentana.show();
    std::string devengos, categorias;
    // Builds 200 devengos elements and 200 categories, so anything appended lands far below the
    // first rows.
    for (int i = 0; i < 200; ++i) {
        devengos += (i ? "," : "") + std::string(R"({"concepto":"C)") + std::to_string(i) + "\"}";
        categorias += (i ? "," : "") + std::string("\"K") + std::to_string(i) + "\"";
    }
    Cargar(R"({"devengos":[)" + devengos + R"(],"categorias":[)" + categorias +
           R"(],"campos":{"X":"1"},"otros":{"sub":{"a":"1"}}})");
    Seccion({"Otros", "Sub"});
    Seccion({"Devengos"});
    // The new element is appended as number 201, selected, scrolled into view, and given the seven
    // template rows.
    FVentana.AnadirFilaClick();
    EXPECT_EQ(SeccionActual(), "Elemento 201");
    EXPECT_TRUE(Arbol().Actual().ALaVista());
    EXPECT_EQ(Campos().size(), 7u);
    // The new element's concept captions it once applied.
    Fila("Concepto");
    Escribir("Plus nocturno");
    // Applying a concepto to the new element changes its node caption from "Elemento 201".
    FVentana.AplicarValorClick();
    EXPECT_EQ(SeccionActual(), "Plus nocturno");

    Seccion({"Categorías"});
    FVentana.AnadirFilaClick();
    EXPECT_EQ(FilaActual(), "Elemento 201");
    EXPECT_TRUE(Lista().Actual().ALaVista());

    Seccion({"Campos"});
    FDialogos->Textos = {std::string("W")};
    // In "Campos" the key comes from the queued text, and the new row "W" becomes current.
    FVentana.AnadirFilaClick();
    EXPECT_EQ(FilaActual(), "W");
    // "Otros" was opened before and stays so.
    EXPECT_TRUE(Arbol().Fila(0).Hijo(3).Expandido());
}

// The status line belongs to its tab, and a value box that takes no typing
// looks read-only.
TEST_F(TEditorPrueba, CadaPestanaSuEstadoYElSoloLecturaSeVe) {
    // The status line is kept per tab: applying sets tab 0's text, tab 1 shows its own initial
    // message, and returning restores tab 0's text.
    Cargar(R"({"campos_disponibles":{"a":"1"},"nombre":"Ana"})");
    Fila("Nombre");
    Escribir("Eva");
    FVentana.AplicarValorClick();
    auto* pestanas = Control<QTabBar>(FVentana, "Pestanas");
    pestanas->setCurrentIndex(1);
    EXPECT_EQ(Estado(), "Crea o abre una ficha para empezar.");
    pestanas->setCurrentIndex(0);
    EXPECT_EQ(Estado(), "Valor actualizado en la ficha.");

    // A read-only value box takes the window colour as its base.
    const QColor editable = Valor()->palette().color(QPalette::Base);
    Seccion({"Campos disponibles"});
    ASSERT_TRUE(Valor()->isReadOnly());
    EXPECT_NE(Valor()->palette().color(QPalette::Base), editable);
    EXPECT_EQ(Valor()->palette().color(QPalette::Base), FVentana.palette().color(QPalette::Window));
    // Choosing the root row makes the box editable again and restores the original base colour.
    Arbol().Elegir(Arbol().Fila(0));
    EXPECT_EQ(Valor()->palette().color(QPalette::Base), editable);
}

} // namespace
} // namespace almacora::pruebas
