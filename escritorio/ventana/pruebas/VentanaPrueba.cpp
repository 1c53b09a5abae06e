// The main window: layout, tabs and modalities, context lines and engine jobs.
#include "SoporteVentana.h"
#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace almacora::pruebas {
namespace {

using escritorio::TfrmSalariano;

class TVentanaPrueba : public ::testing::Test {
protected:
    void SetUp() override { LimpiarMotor(); }
    void TearDown() override { LimpiarMotor(); }

    // Buttons lose their accelerator marks, so "&Guardar ficha" reads as "Guardar ficha". Any
    // other name is read as a label.
    std::string Texto(const char* ANombre) {
        if (auto* boton = Control<QAbstractButton>(FVentana, ANombre))
            return boton->text().remove(QLatin1Char('&')).toStdString();
        return Control<QLabel>(FVentana, ANombre)->text().toStdString();
    }
    bool Activo(const char* ANombre) { return Control<QWidget>(FVentana, ANombre)->isEnabled(); }
    // A control built when first needed (the date picker) is hidden until then.
    bool Oculto(const char* ANombre) {
        // `isHidden` reads the widget's own hidden flag, so it answers before the window is ever
        // shown. A control not built yet counts as hidden.
        const QWidget* control = Control<QWidget>(FVentana, ANombre);
        return !control || control->isHidden();
    }
    // Sets the index on the tab bar itself, so the window reacts as it would to a click.
    void Pestana(int APagina) { Control<QTabBar>(FVentana, "Pestanas")->setCurrentIndex(APagina); }
    void Modalidad(int APosicion) {
        Control<QComboBox>(FVentana, "Modalidad")->setCurrentIndex(APosicion);
    }

    CarpetaTemporal FCarpeta;
    std::shared_ptr<TDialogosPrueba> FDialogos = std::make_shared<TDialogosPrueba>();
    TfrmSalariano FVentana{nullptr, FDialogos, EjecutorRegistro()};
};

TEST_F(TVentanaPrueba, EmpiezaEnNominasSinFicha) {
    EXPECT_EQ(FVentana.windowTitle().toStdString(), "Salariano");
    // 600 px of screen less a title bar of up to 40 px.
    EXPECT_EQ(FVentana.minimumSize(), QSize(975, 560));
    auto* pestanas = Control<QTabBar>(FVentana, "Pestanas");
    ASSERT_EQ(pestanas->count(), 4);
    EXPECT_EQ(pestanas->currentIndex(), 0);
    EXPECT_EQ(pestanas->tabText(3).toStdString(), "Seguridad Social");
    EXPECT_EQ(Control<QComboBox>(FVentana, "Modalidad")->currentText().toStdString(), "Ordinaria");
    EXPECT_EQ(Texto("GenerarFichero"), "Calcular nómina");
    EXPECT_EQ(Vista(FVentana, "Secciones").Filas(), 0);
    EXPECT_TRUE(Activo("NuevaFicha"));
    EXPECT_TRUE(Activo("AbrirFicha"));
    // With no ficha loaded, nothing can be saved, generated or edited.
    for (const char* nombre : {"GuardarFicha", "GenerarFichero", "AbrirResultado", "AplicarValor",
                               "AnadirFila", "QuitarFila"})
        EXPECT_FALSE(Activo(nombre)) << nombre;
    EXPECT_TRUE(Oculto("Relacionados"));
    EXPECT_TRUE(Oculto("Calendario"));
    EXPECT_EQ(Texto("Estado"), "Crea o abre una ficha para empezar.");

    // Every control the rest of the desk relies on is there, with its caption.
    const std::pair<const char*, const char*> botones[] = {
        {"NuevaFicha", "Nueva ficha"},
        {"AbrirFicha", "Abrir ficha"},
        {"GuardarFicha", "Guardar ficha"},
        {"AbrirResultado", "Abrir resultado"},
        {"PdfSepe", "Elegir PDF oficial"},
        {"EsquemasXsd", "Carpeta XSD"},
        {"LeerTramos", "Leer respuesta TGSS"},
        {"AbrirAnexoInformativo", "Abrir anexo PDF"},
        {"AplicarValor", "Aplicar valor"},
        {"AnadirFila", "Añadir"},
        {"QuitarFila", "Quitar"},
        {"ContratoSuperiorACuatroSemanas", "Contrato superior a 4 semanas"},
        {"GenerarAnexoInformativo", "Generar anexo informativo"}};
    for (const auto& [nombre, titulo] : botones)
        EXPECT_EQ(Texto(nombre), titulo) << nombre;
    const QAbstractItemModel* campos = Vista(FVentana, "Campos").Vista()->model();
    EXPECT_EQ(campos->headerData(0, Qt::Horizontal).toString().toStdString(), "Campo");
    EXPECT_EQ(campos->headerData(1, Qt::Horizontal).toString().toStdString(), "Valor");
    auto* ayuda = Control<QAction>(FVentana, "LegislacionNominas");
    ASSERT_NE(ayuda, nullptr);
    EXPECT_EQ(ayuda->text().toStdString(), "&Legislación aplicable a nóminas");
}

TEST_F(TVentanaPrueba, LaAyudaAbreElNavegadorDeLegislacion) {
    auto* ayuda = Control<QAction>(FVentana, "LegislacionNominas");
    ASSERT_NE(ayuda, nullptr);
    ayuda->trigger();
    // The browser was shown modally once and freed when it closed.
    ASSERT_EQ(FDialogos->Modales.size(), 1u);
    EXPECT_EQ(Control<QDialog>(FVentana, "frmNominaLegislacion"), nullptr);
    EXPECT_TRUE(FDialogos->Errores.empty());
}

TEST_F(TVentanaPrueba, ElBotonDeGenerarSigueALaPestanaYLaModalidad) {
    struct TCaso {
        int Pagina, Posicion;
        const char* Modalidad;
        const char* Titulo;
    };
    // Each case gives the tab, the position in the modality list, the expected modality and the
    // expected caption. Example: tab 3, position 2 gives "Retribuciones CRA" and "Generar fichero
    // CRA".
    const TCaso casos[] = {
        {0, 3, "Finiquito", "Calcular nómina"},
        {1, 2, "Formación en alternancia", "Generar contrato PDF"},
        {2, 0, "Acuerdo laboral", "Generar acuerdo"},
        {3, 0, "Solicitud de tramos", "Generar solicitud XML"},
        {3, 1, "Bases de cotización", "Generar bases XML"},
        {3, 2, "Retribuciones CRA", "Generar fichero CRA"},
    };
    for (const TCaso& c : casos) {
        Pestana(c.Pagina);
        Modalidad(c.Posicion);
        EXPECT_EQ(Control<QComboBox>(FVentana, "Modalidad")->currentText().toStdString(),
                  c.Modalidad);
        EXPECT_EQ(Texto("GenerarFichero"), c.Titulo) << c.Modalidad;
    }
    // Each tab keeps its own modality.
    Pestana(0);
    EXPECT_EQ(Control<QComboBox>(FVentana, "Modalidad")->currentText().toStdString(), "Finiquito");
    // The payroll tab offers four modalities, Finiquito being the fourth.
    EXPECT_EQ(Control<QComboBox>(FVentana, "Modalidad")->count(), 4);
    Pestana(3);
    EXPECT_EQ(Control<QComboBox>(FVentana, "Modalidad")->currentText().toStdString(),
              "Retribuciones CRA");
    EXPECT_EQ(Texto("GenerarFichero"), "Generar fichero CRA");
}

TEST_F(TVentanaPrueba, LasOpcionesDeContratosYSeguridadSocial) {
    FVentana.show(); // the option row is laid out, so its place shows once the window does
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FVentana));
    Pestana(1);
    EXPECT_FALSE(Oculto("Relacionados"));
    // Pixel values pinned to the layout: on Contratos the row is 76 px tall and the context text
    // starts at x 172; on Seguridad Social they are 42 and 330.
    EXPECT_EQ(Control<QWidget>(FVentana, "Relacionados")->height(), 76);
    EXPECT_EQ(Control<QWidget>(FVentana, "Contexto")->x(), 172);
    EXPECT_EQ(Texto("Contexto"), "Se usará el formulario oficial del SEPE.");
    for (const char* nombre : {"PdfSepe", "ContratoSuperiorACuatroSemanas",
                               "GenerarAnexoInformativo", "AbrirAnexoInformativo"})
        EXPECT_FALSE(Oculto(nombre)) << nombre;
    EXPECT_TRUE(Oculto("EsquemasXsd"));
    EXPECT_TRUE(Oculto("LeerTramos"));
    auto* anexo = Control<QCheckBox>(FVentana, "GenerarAnexoInformativo");
    EXPECT_FALSE(anexo->isChecked());
    EXPECT_FALSE(anexo->isEnabled());
    auto* semanas = Control<QCheckBox>(FVentana, "ContratoSuperiorACuatroSemanas");
    // With no ficha, the four-weeks box is neither checked nor unchecked, and it is never enabled.
    EXPECT_EQ(semanas->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(semanas->isEnabled());

    // A chosen form shows by name only; cancelling later keeps it.
    FDialogos->Archivos.push_back("/srv/formularios/modelo oficial.pdf");
    FVentana.PdfSepeClick();
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Elegir formulario oficial del SEPE|PDF (*.pdf)|*.pdf|pdf||abrir");
    EXPECT_EQ(Texto("Contexto"), "modelo oficial.pdf");
    // The queue is now empty, so this second choice is cancelled, and the form chosen before must
    // stay.
    FVentana.PdfSepeClick();
    EXPECT_EQ(FVentana.FormularioSepe(), "/srv/formularios/modelo oficial.pdf");

    Pestana(3);
    EXPECT_EQ(Control<QWidget>(FVentana, "Relacionados")->height(), 42);
    EXPECT_EQ(Control<QWidget>(FVentana, "Contexto")->x(), 330);
    EXPECT_TRUE(Oculto("PdfSepe"));
    EXPECT_FALSE(Oculto("EsquemasXsd"));
    EXPECT_FALSE(Oculto("LeerTramos"));
    EXPECT_EQ(Texto("Contexto"), "Selecciona la carpeta XSD oficial de SILTRA.");
    FDialogos->Carpetas.push_back("/srv/siltra/xsd/");
    FVentana.EsquemasXsdClick();
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Seleccionar carpeta de esquemas oficiales|carpeta");
    EXPECT_EQ(Texto("Contexto"), "/srv/siltra/xsd/");
    // The cancelled folder choice keeps the folder given before, trailing slash included.
    FVentana.EsquemasXsdClick();
    EXPECT_EQ(FVentana.Esquemas(), "/srv/siltra/xsd/");

    Pestana(2);
    EXPECT_TRUE(Oculto("Relacionados"));
}

TEST_F(TVentanaPrueba, UnTrabajoEnCursoBloqueaLaVentanaHastaTerminar) {
    const auto senal = FCarpeta / "seguir";
    const auto registro = FCarpeta / "registro";
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", senal.string());
    ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", registro.string());
    Pestana(3);
    bool despues = false;
    // The engine waits for the "seguir" file, polling for up to 6000 × 10 ms, so the job stays
    // running while the window is checked. The last two arguments check that a space and an empty
    // string each arrive as one argument.
    FVentana.Ejecutar({"red-cra", "con espacio", ""}, "", "Trabajando…", [&] { despues = true; });

    EXPECT_TRUE(FVentana.Procesando());
    EXPECT_EQ(Texto("Estado"), "Trabajando…");
    for (const char* nombre : {"Pestanas", "NuevaFicha", "AbrirFicha", "GuardarFicha",
                               "GenerarFichero", "AbrirResultado"})
        EXPECT_FALSE(Activo(nombre)) << nombre;
    // During a job the Seguridad Social buttons and the two views stay enabled, so the clerk can
    // still browse.
    for (const char* nombre : {"LeerTramos", "EsquemasXsd", "Secciones", "Campos"})
        EXPECT_TRUE(Activo(nombre)) << nombre;
    // Closing asks first; `Respuestas` is empty, so the answer is No and the window stays open.
    EXPECT_FALSE(FVentana.close());
    // A second job is refused with `EAlmacora` and leaves the status line as it was.
    try {
        FVentana.Ejecutar({"red-cra"}, "", "Otro", nullptr);
        ADD_FAILURE() << "a second job was accepted";
    } catch (const EAlmacora& e) {
        EXPECT_STREQ(e.what(), "Ya hay un documento en preparación.");
    }
    EXPECT_EQ(Texto("Estado"), "Trabajando…");

    // Creating the file lets the engine go on; `EsperarHasta` processes events, so the completion
    // runs inside the wait.
    FCarpeta.Escribir("seguir", "");
    ASSERT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
    EXPECT_TRUE(despues);
    EXPECT_TRUE(Activo("Pestanas"));
    EXPECT_TRUE(Activo("NuevaFicha"));
    EXPECT_TRUE(FDialogos->Errores.empty());
    EXPECT_EQ(ArgumentosRegistrados(registro),
              (std::vector<std::string>{"red-cra", "con espacio", ""}));
    EXPECT_TRUE(FVentana.close());
}

TEST_F(TVentanaPrueba, UnTrabajoFallidoAvisaYBorraSuArchivo) {
    // The engine then prints progress and two error lines and exits with 3. Only the last error
    // text reaches the error box, as one entry.
    ConfigurarMotor("ALMACORA_MOTOR_FALLO", "Falta el CCC de la empresa.");
    const auto trabajo = FCarpeta.Escribir("salariano-trabajo.json", "{}");
    bool despues = false;
    FVentana.Ejecutar({"calcular", trabajo.string()}, trabajo.string(), "Generando el documento…",
                      [&] { despues = true; });
    ASSERT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
    EXPECT_FALSE(despues);
    EXPECT_EQ(Texto("Estado"), "Revisa los datos de la ficha.");
    EXPECT_EQ(FDialogos->Errores, std::vector<std::string>{"Falta el CCC de la empresa."});
    // The second argument of `Ejecutar` is the work file, and it is removed on failure too.
    EXPECT_FALSE(std::filesystem::exists(trabajo));
    EXPECT_TRUE(Activo("NuevaFicha"));
}

TEST_F(TVentanaPrueba, UnErrorDeLaContinuacionSeMuestraIgual) {
    // An exception from the continuation is reported like an engine failure: same status text,
    // message shown as thrown.
    FVentana.Ejecutar({"plantilla"}, "", "…", [] { throw EArgumento("La ficha no sirve."); });
    ASSERT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
    EXPECT_EQ(Texto("Estado"), "Revisa los datos de la ficha.");
    EXPECT_EQ(FDialogos->Errores, std::vector<std::string>{"La ficha no sirve."});
}

// An engine that never ends: "Cancelar" ends it (one that ignores the polite
// request too, by force three seconds later), takes away the work file and the
// outputs it had written, and frees the window. The engine is killed whatever
// the test's outcome.
TEST_F(TVentanaPrueba, CancelarUnMotorQueNoTermina) {
    for (const bool ignoraTerm : {false, true}) {
        SCOPED_TRACE(ignoraTerm ? "ignora SIGTERM" : "atiende SIGTERM");
        // A separate pid file for each pass, so the second pass cannot read the first engine's
        // pid.
        const auto archivoPid = FCarpeta / (ignoraTerm ? "pid-sin-term" : "pid");
        ConfigurarMotor("ALMACORA_MOTOR_ESPERA", (FCarpeta / "nunca").string());
        ConfigurarMotor("ALMACORA_MOTOR_PID", archivoPid.string());
        ConfigurarMotor("ALMACORA_MOTOR_SIN_TERM", ignoraTerm ? "1" : "");
        const auto trabajo = FCarpeta.Escribir("salariano-trabajo.json", "{}");
        // `previa` is among the outputs to remove, but it existed before the job, and the checks
        // below expect it untouched.
        const auto salida = FCarpeta / "enero.json";                      // new: the job's own
        const auto previa = FCarpeta.Escribir("previa.html", "de antes"); // there before
        bool despues = false;
        const auto recibo = FCarpeta / "enero.html";
        FVentana.Ejecutar(
            {"calcular", trabajo.string(), salida.string(), "--recibo", recibo.string()},
            trabajo.string(), "Generando el documento…", [&] { despues = true; },
            {salida.string(), recibo.string(), previa.string()});
        const int pid = PidDelMotor(archivoPid);
        // The engine writes its outputs before it starts waiting, so once this file exists there
        // is something for Cancelar to take away.
        EXPECT_TRUE(EsperarHasta([&] { return std::filesystem::exists(salida); }));

        EXPECT_FALSE(Oculto("Progreso"));
        EXPECT_FALSE(Oculto("CancelarTrabajo"));
        EXPECT_EQ(Control<QWidget>(FVentana, "ZonaTrabajo")->cursor().shape(), Qt::BusyCursor);
        Control<QPushButton>(FVentana, "CancelarTrabajo")->click();
        EXPECT_FALSE(Activo("CancelarTrabajo")); // once is enough
        // When SIGTERM is ignored, the forced end three seconds later still falls well inside the
        // 30 s wait.
        EXPECT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
        EXPECT_FALSE(ProcesoVivo(pid));
        // Whatever the checks say, no engine outlives the test.
        if (ProcesoVivo(pid))
            kill(pid, SIGKILL);
        // If the first wait ran out, this lets the window settle after the forced kill, before the
        // state is checked.
        EsperarHasta([&] { return !FVentana.Procesando(); });

        EXPECT_FALSE(despues);
        EXPECT_TRUE(FDialogos->Errores.empty());
        EXPECT_EQ(Texto("Estado"), "Operación cancelada.");
        EXPECT_FALSE(std::filesystem::exists(trabajo));
        EXPECT_FALSE(std::filesystem::exists(salida));
        EXPECT_EQ(FCarpeta.Leer("previa.html"), "de antes");
        EXPECT_TRUE(Activo("NuevaFicha"));
        EXPECT_TRUE(Activo("Pestanas"));
        EXPECT_TRUE(Oculto("Progreso"));
        EXPECT_TRUE(Oculto("CancelarTrabajo"));
        EXPECT_NE(Control<QWidget>(FVentana, "ZonaTrabajo")->cursor().shape(), Qt::BusyCursor);
    }
}

// Closing during a job asks first; Yes cancels the job and closes.
TEST_F(TVentanaPrueba, CerrarDuranteUnTrabajoPreguntaYLoCancela) {
    const auto archivoPid = FCarpeta / "pid";
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", (FCarpeta / "nunca").string());
    ConfigurarMotor("ALMACORA_MOTOR_PID", archivoPid.string());
    const auto trabajo = FCarpeta.Escribir("salariano-trabajo.json", "{}");
    FVentana.Ejecutar({"plantilla", "ordinaria", trabajo.string()}, trabajo.string(),
                      "Preparando ficha…", [] { ADD_FAILURE(); });
    const int pid = PidDelMotor(archivoPid);

    // A queued No leaves both the job and the engine running.
    FDialogos->Respuestas = {false};
    EXPECT_FALSE(FVentana.close());
    EXPECT_EQ(FDialogos->Preguntas,
              std::vector<std::string>{"¿Cancelar la operación en curso y cerrar la ventana?"});
    EXPECT_TRUE(FVentana.Procesando());
    EXPECT_TRUE(ProcesoVivo(pid));

    FDialogos->Respuestas = {true};
    // With Yes, `close` returns only after the engine has ended: the job is over and the process
    // gone as soon as the call returns.
    EXPECT_TRUE(FVentana.close());
    EXPECT_FALSE(FVentana.Procesando());
    EXPECT_FALSE(ProcesoVivo(pid));
    if (ProcesoVivo(pid))
        kill(pid, SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(trabajo));
    EXPECT_TRUE(FDialogos->Errores.empty());
}

// Qt's own texts are Spanish whatever the session's locale (the tests run
// under the C locale): question boxes, context menus, file dialogs, calendar.
TEST(QtEnEspanol, BotonesMenusDialogosYCalendario) {
    // The real Qt dialogs are used here, not the scripted ones.
    auto dialogos = escritorio::CrearDialogosQt();
    // Reads the open box's buttons, then answers No or Cancelar.
    std::set<std::string> botones;
    std::string titulo;
    const auto leerCaja = [&] {
        // A zero-delay timer fires inside the box's own event loop, after the blocking call below
        // has opened it. An ASSERT in here leaves only this lambda.
        QTimer::singleShot(0, [&] {
            auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(caja, nullptr);
            titulo = caja->windowTitle().toStdString();
            QAbstractButton* negativo = nullptr;
            for (QAbstractButton* boton : caja->buttons()) {
                botones.insert(boton->text().toStdString());
                // The No of a question (`NoRole`) or the Cancelar of the save question
                // (`RejectRole`) is pressed, so each dialog returns its negative answer.
                if (caja->buttonRole(boton) == QMessageBox::NoRole ||
                    caja->buttonRole(boton) == QMessageBox::RejectRole)
                    negativo = boton;
            }
            ASSERT_NE(negativo, nullptr);
            negativo->click();
        });
    };
    leerCaja();
    EXPECT_FALSE(dialogos->Preguntar(nullptr, "¿Sustituir la ficha visible?"));
    EXPECT_EQ(botones, (std::set<std::string>{"&Sí", "&No"}));
    EXPECT_EQ(titulo, "Salariano");

    botones.clear();
    leerCaja();
    EXPECT_EQ(dialogos->PreguntarCambios(nullptr,
                                         "Hay cambios sin guardar en la ficha. ¿Desea guardarlos?"),
              escritorio::TRespuestaCambios::rcCancelar);
    EXPECT_EQ(botones, (std::set<std::string>{"&Guardar", "&Descartar", "&Cancelar"}));

    QLineEdit caja;
    std::unique_ptr<QMenu> menu(caja.createStandardContextMenu());
    std::set<std::string> acciones;
    for (const QAction* accion : menu->actions())
        acciones.insert(accion->text().section(QLatin1Char('\t'), 0, 0).toStdString());
    for (const char* texto : {"&Deshacer", "&Copiar", "&Pegar", "Seleccionar todo"})
        EXPECT_TRUE(acciones.count(texto)) << texto;

    QFileDialog archivo(nullptr, QStringLiteral("Guardar ficha editable"));
    // A non-native dialog builds Qt's own buttons, which can then be found as children and read.
    archivo.setOption(QFileDialog::DontUseNativeDialog);
    archivo.setAcceptMode(QFileDialog::AcceptSave);
    std::set<std::string> textosArchivo;
    for (const QPushButton* boton : archivo.findChildren<QPushButton*>())
        textosArchivo.insert(boton->text().toStdString());
    EXPECT_TRUE(textosArchivo.count("&Guardar"));
    EXPECT_TRUE(textosArchivo.count("Cancelar"));

    EXPECT_EQ(QLocale().monthName(1).toStdString(), "enero");
    EXPECT_EQ(QLocale().dayName(1).toStdString(), "lunes");
}

// Every button has an accelerator, and no two buttons that can be pressed at
// the same time share one.
TEST_F(TVentanaPrueba, CadaBotonTieneSuAceleradorSinRepetir) {
    FVentana.show();
    for (int pagina = 0; pagina < 4; ++pagina) {
        Pestana(pagina);
        // The menus, the tree's label and the keys of the list and the value box.
        std::set<QChar> letras{QLatin1Char('A'), QLatin1Char('E'), QLatin1Char('F'),
                               QLatin1Char('K'), QLatin1Char('V')};
        for (QAbstractButton* boton : FVentana.findChildren<QAbstractButton*>()) {
            // The four-weeks box only shows a state: it is never enabled.
            if (!boton->isVisible() || boton->objectName() == "ContratoSuperiorACuatroSemanas")
                continue;
            const QString texto = boton->text();
            const auto marca = texto.indexOf(QLatin1Char('&'));
            ASSERT_GE(marca, 0) << texto.toStdString();
            // `insert(...).second` is false for a letter already used. Upper-casing makes "&a" and
            // "&A" collide.
            EXPECT_TRUE(letras.insert(texto.at(marca + 1).toUpper()).second)
                << texto.toStdString() << " en la pestaña " << pagina;
        }
    }
}

// Nothing persists between runs: a file chosen through Qt's own dialog leaves
// nothing in the user's configuration folder.
TEST(NadaPersiste, ElDialogoDeArchivosNoEscribeEnLaConfiguracion) {
    const char* configuracion = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(configuracion && *configuracion) << "the test runs with a folder of its own";
    // The folder is emptied and recreated, so the emptiness check at the end sees only what this
    // dialog wrote.
    std::filesystem::remove_all(configuracion);
    std::filesystem::create_directories(configuracion);
    CarpetaTemporal carpeta;
    const std::string ruta = (carpeta / "ficha.json").string();
    // Picks the file and accepts the modal file dialog from inside its own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialogo, nullptr);
        dialogo->selectFile(QString::fromStdString(ruta));
        static_cast<QDialog*>(dialogo)->accept(); // as the Guardar button does
    });
    EXPECT_EQ(escritorio::CrearDialogosQt()->ElegirArchivo(
                  nullptr, "Guardar ficha editable", "JSON (*.json)|*.json", "json", "ficha.json",
                  escritorio::TModoArchivo::maGuardar),
              ruta);
    EXPECT_TRUE(std::filesystem::is_empty(configuracion));
}

// A window that goes while its job runs waits for the engine and still removes
// the work file, although the completion never reaches it.
TEST(VentanaCerrada, EsperaAlMotorYBorraElArchivoDeTrabajo) {
    LimpiarMotor();
    CarpetaTemporal carpeta;
    const auto trabajo = carpeta.Escribir("salariano-trabajo.json", "{}");
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", (carpeta / "seguir").string());
    {
        // The inner scope destroys the window while its job may still run. The signal file is
        // written just before, so the engine ends and the window's destructor waits for it.
        TfrmSalariano ventana(nullptr, std::make_shared<TDialogosPrueba>(), EjecutorRegistro());
        ventana.Ejecutar({"plantilla"}, trabajo.string(), "…", [] { ADD_FAILURE(); });
        carpeta.Escribir("seguir", "");
    }
    EXPECT_FALSE(std::filesystem::exists(trabajo));
    LimpiarMotor();
}

// No error ever reaches Qt: whichever kind of handler throws, whatever it
// throws, the error box says it and the window keeps its ficha. A tab or a
// modality without its row (a row added to the table and forgotten
// elsewhere) is refused the same way.
TEST_F(TVentanaPrueba, UnErrorEnCualquierManejadorSeMuestraYLaFichaSigue) {
    FVentana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FVentana));
    // Ctrl+S reaches the window only when it is the active one.
    QApplication::setActiveWindow(&FVentana);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FVentana));
    FVentana.CargarDatos(0, FCarpeta.Escribir("ficha.json", R"({"nombre":"Ana"})").string());
    auto* pestanas = Control<QTabBar>(FVentana, "Pestanas");
    auto* modos = Control<QComboBox>(FVentana, "Modalidad");
    const std::string disco = "El disco no responde.";
    const struct {
        const char* Clase;
        std::function<void()> Disparar;
        std::string Mensaje;
    } casos[] = {
        {"botón", [&] { Control<QPushButton>(FVentana, "AbrirFicha")->click(); }, disco},
        {"atajo", [&] { QTest::keyClick(&FVentana, Qt::Key_S, Qt::ControlModifier); }, disco},
        {"menú", [&] { Control<QAction>(FVentana, "LegislacionNominas")->trigger(); }, disco},
        {"lista de modalidades",
         [&] {
             // "Inventada" has no row in the modality table. The next case removes it again first,
             // so the cases depend on their order.
             modos->addItem(QStringLiteral("Inventada"));
             modos->setCurrentIndex(modos->count() - 1);
         },
         "Modalidad desconocida."},
        {"pestaña",
         [&] {
             modos->removeItem(modos->count() - 1);
             pestanas->addTab(QStringLiteral("Inventada"));
             pestanas->setCurrentIndex(pestanas->count() - 1);
         },
         "Pestaña desconocida."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Clase);
        FDialogos->Errores.clear();
        // While `Fallo` is set, the dialog each handler opens throws. It is cleared right after
        // the trigger so later steps run normally.
        FDialogos->Fallo = disco;
        caso.Disparar();
        FDialogos->Fallo.reset();
        ASSERT_FALSE(FDialogos->Errores.empty());
        EXPECT_EQ(FDialogos->Errores.front(), caso.Mensaje);
    }
    // Removes the invented tab again and goes back to the first one, so the check below runs on a
    // known tab.
    pestanas->removeTab(pestanas->count() - 1);
    pestanas->setCurrentIndex(0);

    // Something that is no std::exception at all.
    FDialogos->Errores.clear();
    // The int thrown here is no `std::exception`, so only the generic message can be shown.
    FDialogos->FalloAjeno = true;
    Control<QPushButton>(FVentana, "AbrirFicha")->click();
    FDialogos->FalloAjeno = false;
    EXPECT_EQ(FDialogos->Errores,
              std::vector<std::string>{
                  "Se ha producido un error inesperado. Las fichas abiertas se conservan."});
    ASSERT_NE(FVentana.FichaActual(), nullptr);
    // The loaded ficha survives every failure unchanged.
    EXPECT_EQ(JsonCompacto(*FVentana.FichaActual()), R"({"nombre":"Ana"})");
}

} // namespace
} // namespace almacora::pruebas
