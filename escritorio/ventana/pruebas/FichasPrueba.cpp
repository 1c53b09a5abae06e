// How fichas come into the tabs (new from the engine, opened, read from the
// social-security answer) and leave as files.
#include "SoporteVentana.h"
#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace almacora::pruebas {
namespace {

using escritorio::TfrmSalariano;
using Args = std::vector<std::string>;

class TFichasPrueba : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so FVentana already exists when these settings are
    // made; they only reach what reads them later, such as the jobs the tests start.
    void SetUp() override {
        LimpiarMotor();
        // Work files go to a folder of the test's own, to see them deleted.
        setenv("TMPDIR", FTemporal.Ruta().c_str(), 1);
        // Nueva reads the engine's arguments back from this file, and several tests take its
        // existence as the sign that the engine was started at all.
        ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", FRegistro.string());
        // The template's content is what a successful "Nueva ficha" shows in these tests, as the
        // check of {"plantilla":"nueva"} after each job confirms.
        ConfigurarMotor("ALMACORA_MOTOR_FICHA",
                        FCarpeta.Escribir("plantilla.json", R"({"plantilla":"nueva"})").string());
    }
    void TearDown() override {
        LimpiarMotor();
        // Without this, TMPDIR would keep pointing at this fixture's folder for any later test in
        // the process.
        unsetenv("TMPDIR");
    }

    // Dereferences FichaActual, so it is only called while the visible tab holds a ficha; a tab
    // without one gives nullptr.
    std::string Json() { return JsonCompacto(*FVentana.FichaActual()); }
    std::string Estado() { return Control<QLabel>(FVentana, "Estado")->text().toStdString(); }
    std::string ModalidadVisible() {
        return Control<QComboBox>(FVentana, "Modalidad")->currentText().toStdString();
    }
    // Goes through the tab bar, as the user would, so the window's own reaction to the change
    // runs.
    void Pestana(int APagina) { Control<QTabBar>(FVentana, "Pestanas")->setCurrentIndex(APagina); }
    void Modalidad(int APosicion) {
        Control<QComboBox>(FVentana, "Modalidad")->setCurrentIndex(APosicion);
    }
    // Every call overwrites the same "abierta.json" and queues its path as the next file-dialog
    // answer. Any question that comes before the dialog uses FDialogos->Respuestas, which callers
    // set first.
    std::string Abrir(std::string_view AJson) {
        const auto ruta = FCarpeta.Escribir("abierta.json", AJson).string();
        FDialogos->Archivos.push_back(ruta);
        FVentana.AbrirFichaClick();
        return ruta;
    }
    // Only EAlmacora is turned into its message; any other exception escapes and fails the test.
    // "(sin error)" marks an action that threw nothing.
    std::string ErrorDe(const std::function<void()>& AAccion) {
        try {
            AAccion();
        } catch (const EAlmacora& e) {
            return e.what();
        }
        return "(sin error)";
    }
    // Runs an action that starts a template job and waits for it to end; gives
    // the engine's arguments with the work file replaced by "<trabajo>".
    Args Nueva(const std::function<void()>& AAccion) {
        // Removing the log first means the arguments read afterwards can only come from this
        // action's job.
        std::filesystem::remove(FRegistro);
        AAccion();
        // EXPECT rather than ASSERT, so a timeout is reported and the arguments found so far are
        // still returned.
        EXPECT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
        Args argumentos = ArgumentosRegistrados(FRegistro);
        // An argument whose folder is FTemporal is the job's work file. Its name must have a fixed
        // length and start with "salariano-{"; rfind with position 0 is a starts-with test. It is
        // then replaced so the expected lists need not know the name.
        for (std::string& argumento : argumentos)
            if (std::filesystem::path(argumento).parent_path() == FTemporal.Ruta()) {
                EXPECT_EQ(argumento.size(), FTemporal.Ruta().string().size() + 1 + 53) << argumento;
                EXPECT_EQ(
                    std::filesystem::path(argumento).filename().string().rfind("salariano-{", 0),
                    0u);
                argumento = "<trabajo>";
            }
        // Checked after the job has ended, so the work file must be gone whatever the result,
        // including failed or empty results.
        EXPECT_TRUE(std::filesystem::is_empty(FTemporal.Ruta())) << "a work file was left behind";
        return argumentos;
    }

    CarpetaTemporal FCarpeta;
    CarpetaTemporal FTemporal;
    // Declared after FCarpeta because it is built from it; members are initialised in declaration
    // order.
    const std::filesystem::path FRegistro = FCarpeta / "registro";
    std::shared_ptr<TDialogosPrueba> FDialogos = std::make_shared<TDialogosPrueba>();
    // Comes after FDialogos for the same reason: the window is given the dialogs object when it is
    // constructed.
    TfrmSalariano FVentana{nullptr, FDialogos, EjecutorRegistro()};
};

TEST_F(TFichasPrueba, AbrirFichaEligeLaModalidadYRechazaLoQueNoEsFicha) {
    Abrir(R"({"tipo":"extra","importe":"1.00"})");
    // The test dialogs object keeps one '|'-joined line per file dialog, so this single comparison
    // pins the title, the filter and the mode of the dialog.
    EXPECT_EQ(FDialogos->DialogosArchivo.back(), "Abrir ficha|JSON (*.json)|*.json|json||abrir");
    EXPECT_EQ(Estado(), "Ficha cargada.");
    EXPECT_EQ(ModalidadVisible(), "Paga extra");
    EXPECT_TRUE(Control<QPushButton>(FVentana, "GuardarFicha")->isEnabled());
    // A ficha that was only loaded has produced no result yet, so there is nothing to open.
    EXPECT_FALSE(Control<QPushButton>(FVentana, "AbrirResultado")->isEnabled());

    // Refused files leave the visible ficha; the user was asked first.
    const std::string antes = Json();
    const std::string noValida =
        "La ficha " + (FCarpeta / "abierta.json").string() + " debe contener un objeto válido.";
    // The exchange file is the only refusal with its own message; an array, a bare string and
    // truncated text all get the generic "objeto válido" message.
    const std::pair<const char*, std::string> rechazos[] = {
        {R"({"formato":"SALARIANO","ccc":"1"})",
         "Usa este intercambio en Nueva ficha de Seguridad Social."},
        {R"(["una","lista"])", noValida},
        {R"("texto")", noValida},
        {R"({"roto":)", noValida}};
    for (const auto& [contenido, mensaje] : rechazos) {
        // Refilled each round, because the replacement question is asked on every attempt and uses
        // up one answer.
        FDialogos->Respuestas = {true};
        EXPECT_EQ(ErrorDe([&] { Abrir(contenido); }), mensaje) << contenido;
        EXPECT_EQ(Json(), antes);
    }
    EXPECT_EQ(FDialogos->Preguntas.back(), "¿Sustituir la ficha visible?");

    // Answering No, or cancelling the file dialog, changes nothing.
    FDialogos->Respuestas = {false};
    // The first open is answered No. The second click finds nothing queued, so its file dialog is
    // cancelled.
    Abrir(R"({"tipo":"finiquito"})");
    FVentana.AbrirFichaClick();
    EXPECT_EQ(Json(), antes);
    EXPECT_EQ(ModalidadVisible(), "Paga extra");

    // An unknown code keeps the modality.
    FDialogos->Respuestas = {true};
    // "semanal" is not in the list, so the ficha loads but the combo keeps the previous choice.
    Abrir(R"({"tipo":"semanal"})");
    EXPECT_EQ(ModalidadVisible(), "Paga extra");

    // Only tabs 0 to 3 exist, so index 4 is refused before any file is read.
    EXPECT_EQ(ErrorDe([&] { FVentana.CargarDatos(4, FCarpeta.Escribir("x.json", "{}").string()); }),
              "Pestaña desconocida.");
    // Only that some EAlmacora is thrown is checked, not its wording.
    EXPECT_NE(ErrorDe([&] { FVentana.CargarDatos(0, (FCarpeta / "no-existe.json").string()); }),
              "(sin error)");
    EXPECT_EQ(Json(), R"({"tipo":"semanal"})");
}

TEST_F(TFichasPrueba, UnContratoAbiertoFijaSuModalidadYSeMuestraEnSuPestana) {
    // Loading into tab 1 also makes that tab the visible one, as the next check shows.
    FVentana.CargarDatos(
        1,
        FCarpeta
            .Escribir(
                "contrato.json",
                R"({"modalidad":"practica","condiciones":{"inicio":"2024-01-01","fin":"2024-01-28"}})")
            .string());
    EXPECT_EQ(Control<QTabBar>(FVentana, "Pestanas")->currentIndex(), 1);
    EXPECT_EQ(ModalidadVisible(), "Práctica profesional");
    // The '&' is removed so the accelerator marker does not take part in the comparison.
    EXPECT_EQ(Control<QPushButton>(FVentana, "GenerarFichero")
                  ->text()
                  .remove(QLatin1Char('&'))
                  .toStdString(),
              "Generar contrato PDF");
    EXPECT_FALSE(Control<QPushButton>(FVentana, "AbrirAnexoInformativo")->isEnabled());
    auto* semanas = Control<QCheckBox>(FVentana, "ContratoSuperiorACuatroSemanas");
    // For a contract whose dates run from 1 to 28 January, the box is disabled and left unchecked.
    EXPECT_FALSE(semanas->isEnabled());
    EXPECT_EQ(semanas->checkState(), Qt::Unchecked);
    // The other tabs keep nothing of it.
    Pestana(0);
    // Tab 0 never received a ficha, so it has none and its section tree is empty.
    EXPECT_EQ(FVentana.FichaActual(), nullptr);
    EXPECT_EQ(Vista(FVentana, "Secciones").Filas(), 0);
}

TEST_F(TFichasPrueba, NuevaFichaPasaAlMotorSusArgumentosPorPestana) {
    // Index 2 of the list is "Atrasos", which the engine receives as "atrasos".
    Modalidad(2);
    EXPECT_EQ(Nueva([&] { FVentana.NuevaFichaClick(); }),
              (Args{"plantilla", "atrasos", "<trabajo>"}));
    EXPECT_EQ(Json(), R"({"plantilla":"nueva"})");
    EXPECT_EQ(Estado(), "Ficha lista para completar.");
    EXPECT_EQ(ModalidadVisible(), "Atrasos");

    Pestana(1);
    Modalidad(1);
    // The path contains a space and still reaches the engine as a single argument after
    // "--modelo".
    FVentana.SetFormularioSepe("/srv/modelo sepe.pdf");
    // The tab is still empty, so no replacement question comes; this single true answers the reuse
    // question and leads to the profile dialog.
    FDialogos->Respuestas = {true};
    FDialogos->Archivos = {"/srv/perfil nómina.json"};
    EXPECT_EQ(Nueva([&] { FVentana.NuevaFichaClick(); }),
              (Args{"contrato-plantilla", "temporal", "<trabajo>", "--modelo",
                    "/srv/modelo sepe.pdf", "--perfil", "/srv/perfil nómina.json"}));
    EXPECT_EQ(FDialogos->Preguntas, Args{"¿Reutilizar los datos de una nómina?"});
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Seleccionar el perfil de nómina|JSON (*.json)|*.json|json||abrir");
    // Now the tab has a ficha: first the replacement question, then No to reuse.
    FDialogos->Respuestas = {true, false};
    EXPECT_EQ(
        Nueva([&] { FVentana.NuevaFichaClick(); }),
        (Args{"contrato-plantilla", "temporal", "<trabajo>", "--modelo", "/srv/modelo sepe.pdf"}));

    Pestana(2);
    FDialogos->Respuestas = {true};
    FDialogos->Archivos = {"/srv/contrato.json"};
    EXPECT_EQ(Nueva([&] { FVentana.NuevaFichaClick(); }),
              (Args{"confidencialidad-plantilla", "<trabajo>", "--perfil", "/srv/contrato.json"}));
    EXPECT_EQ(FDialogos->Preguntas.back(), "¿Reutilizar los datos de un contrato?");
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Seleccionar la ficha del contrato|JSON (*.json)|*.json|json||abrir");

    Pestana(3);
    // Each chosen file becomes its own "--nomina" pair, in the order it was picked. No question
    // comes first because tab 3 is still empty.
    FDialogos->Multiples = {{"/n/enero.json", "/n/febrero.json", "/n/marzo.json"}};
    EXPECT_EQ(Nueva([&] { FVentana.NuevaFichaClick(); }),
              (Args{"red-plantilla", "<trabajo>", "--nomina", "/n/enero.json", "--nomina",
                    "/n/febrero.json", "--nomina", "/n/marzo.json"}));
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Intercambios de nóminas del mismo CCC (opcional)|Nóminas exportadas "
              "(*.json)|*.json|varios");
    // Now the one answer replaces the tab's ficha. With no files queued, the optional list is
    // skipped and no "--nomina" is passed.
    FDialogos->Respuestas = {true};
    EXPECT_EQ(Nueva([&] { FVentana.NuevaFichaClick(); }), (Args{"red-plantilla", "<trabajo>"}));
}

TEST_F(TFichasPrueba, NoSustituirLaFichaNoArrancaNada) {
    Abrir(R"({"tipo":"ordinaria"})");
    FDialogos->Respuestas = {false};
    FVentana.NuevaFichaClick();
    EXPECT_FALSE(FVentana.Procesando());
    // No log file means the engine was never started.
    EXPECT_FALSE(std::filesystem::exists(FRegistro));
    EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");
    EXPECT_EQ(Estado(), "Ficha cargada.");
}

TEST_F(TFichasPrueba, UnaPlantillaFallidaConservaLaFichaAnterior) {
    Abrir(R"({"tipo":"ordinaria"})");
    // With this setting the engine fails with the given text, which the window shows as its error.
    ConfigurarMotor("ALMACORA_MOTOR_FALLO", "Tipo de nómina desconocido.");
    FDialogos->Respuestas = {true};
    Nueva([&] { FVentana.NuevaFichaClick(); });
    EXPECT_EQ(Estado(), "Revisa los datos de la ficha.");
    EXPECT_EQ(FDialogos->Errores, Args{"Tipo de nómina desconocido."});
    EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");

    // An engine that "succeeds" with an exchange file instead of a ficha fails the same way.
    LimpiarMotor();
    // The engine ends well but hands back an exchange file, which is refused like one opened by
    // the user.
    ConfigurarMotor("ALMACORA_MOTOR_FICHA",
                    FCarpeta.Escribir("i.json", R"({"formato":"SALARIANO"})").string());
    FDialogos->Respuestas = {true};
    Nueva([&] { FVentana.NuevaFichaClick(); });
    EXPECT_EQ(FDialogos->Errores.back(),
              "Usa este intercambio en Nueva ficha de Seguridad Social.");
    EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");
}

TEST_F(TFichasPrueba, GuardarYAbrirDanElMismoContenido) {
    // Holds escapes, a tab and a number with trailing zeros. The saved file must keep each of them
    // exactly as written, not re-encoded or reformatted.
    const std::string original =
        "{\"nombre\":\"Jos\\u00E9\",\"nota\":\"a\\tb\",\"importe\":1500.00,"
        "\"emoji\":\"\\uD83D\\uDE00\",\"lista\":[1,true,null]}";
    Abrir(original);
    // A pending edit is applied before saving.
    Vista(FVentana, "Campos").Elegir(Vista(FVentana, "Campos").Fila(0));
    Control<QPlainTextEdit>(FVentana, "ValorCampo")->setPlainText("José Luis");
    const auto destino = FCarpeta / "guardada.json";
    FDialogos->Archivos = {destino.string()};
    FVentana.GuardarFichaClick();
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Guardar ficha editable|JSON (*.json)|*.json|json|ficha.json|guardar");
    EXPECT_EQ(Estado(), "Ficha guardada en guardada.json.");
    struct stat datos {};
    ASSERT_EQ(stat(destino.c_str(), &datos), 0);
    // Only the owner may read and write the saved file.
    EXPECT_EQ(datos.st_mode & 0777, 0600u);
    const std::string esperado =
        "{\"nombre\":\"Jos\\u00E9 Luis\",\"nota\":\"a\\tb\",\"importe\":1500.00,"
        "\"emoji\":\"\\uD83D\\uDE00\",\"lista\":[1,true,null]}";
    // The file is the compact JSON preceded by a fixed three-byte prefix.
    EXPECT_EQ(FCarpeta.Leer("guardada.json"), "\xEF\xBB\xBF" + esperado);

    Pestana(2);
    FDialogos->Archivos = {destino.string()};
    // Reading the file back in another tab gives the same content, which proves the round trip.
    FVentana.AbrirFichaClick();
    EXPECT_EQ(Json(), esperado);

    // Cancelling the save dialog writes nothing.
    FVentana.GuardarFichaClick();
    // No file is queued, so the dialog is cancelled and the status still comes from the previous
    // open.
    EXPECT_EQ(Estado(), "Ficha cargada.");
}

// Whatever path or content the user picks, a refused file gives one Spanish
// message and leaves the visible ficha, its tab and the files on disk as they were.
TEST_F(TFichasPrueba, ArchivosInserviblesNoTocanNiLaFichaNiElDisco) {
    Abrir(R"({"tipo":"extra","importe":"1.00"})");
    const std::string antes = Json();
    const auto archivo = FCarpeta.Escribir("archivo.json", "{\"a\":1}");
    const auto subcarpeta = FCarpeta / "subcarpeta.json";
    std::filesystem::create_directory(subcarpeta);
    // 600 nested arrays; the reader refuses such depth with the generic ficha message instead of
    // parsing it.
    const std::string hondo = std::string(600, '[') + std::string(600, ']');
    const auto ficha = [&](const char* ANombre) {
        return "La ficha " + (FCarpeta / ANombre).string() + " debe contener un objeto válido.";
    };
    // Covers a folder, a path below a regular file, an empty file, a byte that is not valid UTF-8,
    // truncated text and excessive nesting.
    const std::pair<std::string, std::string> lecturas[] = {
        {subcarpeta.string(),
         "No se pudo leer el archivo " + subcarpeta.string() + ": es una carpeta."},
        {(archivo / "x.json").string(),
         "No se encuentra el archivo " + (archivo / "x.json").string() + "."},
        {FCarpeta.Escribir("vacia.json", "").string(), ficha("vacia.json")},
        {FCarpeta.Escribir("latin1.json", "{\"nombre\":\"Jos\xE9\"}").string(),
         ficha("latin1.json")},
        {FCarpeta.Escribir("cortada.json", "{\"a\":[1,2").string(), ficha("cortada.json")},
        {FCarpeta.Escribir("honda.json", "{\"a\":" + hondo + "}").string(), ficha("honda.json")},
    };
    for (const auto& [ruta, mensaje] : lecturas) {
        FDialogos->Archivos = {ruta};
        FDialogos->Respuestas = {true};
        EXPECT_EQ(ErrorDe([&] { FVentana.AbrirFichaClick(); }), mensaje) << ruta;
        EXPECT_EQ(Json(), antes);
        EXPECT_EQ(ModalidadVisible(), "Paga extra");
    }

    // The cause appended to each message differs: a folder as target, a missing parent folder, and
    // a file used as a folder.
    const std::pair<std::string, std::string> escrituras[] = {
        {subcarpeta.string(), "es una carpeta"},
        {(FCarpeta / "falta" / "f.json").string(), "no existe el archivo o la carpeta"},
        {(archivo / "f.json").string(), "una parte de la ruta no es una carpeta"},
    };
    for (const auto& [ruta, causa] : escrituras) {
        FDialogos->Archivos = {ruta};
        EXPECT_EQ(ErrorDe([&] { FVentana.GuardarFichaClick(); }),
                  "No se pudo escribir el archivo " + ruta + ": " + causa + ".");
        EXPECT_EQ(Json(), antes);
    }
    EXPECT_EQ(FCarpeta.Leer("archivo.json"), "{\"a\":1}");
    // A failed save leaves the folder empty and creates no missing parent, as the next line also
    // checks.
    EXPECT_TRUE(std::filesystem::is_empty(subcarpeta));
    EXPECT_FALSE(std::filesystem::exists(FCarpeta / "falta"));
    EXPECT_EQ(Estado(), "Ficha cargada.");

    // A number beyond a double's range is still a number of a valid ficha.
    FDialogos->Respuestas = {true};
    // 1e400 does not fit in a double, yet it is kept exactly as written instead of being refused
    // or changed.
    Abrir(R"({"tope":1e400})");
    EXPECT_EQ(Json(), R"({"tope":1e400})");
}

TEST_F(TFichasPrueba, LeerRespuestaTgssPideAntesLaCarpetaXsd) {
    Pestana(3);
    // With no schema folder known, only the folder dialog opens. It is cancelled, so no file is
    // asked for and the engine does not run.
    FVentana.LeerTramosClick(); // no folder chosen: the folder dialog only
    EXPECT_EQ(FDialogos->DialogosArchivo,
              Args{"Seleccionar carpeta de esquemas oficiales|carpeta"});
    EXPECT_FALSE(std::filesystem::exists(FRegistro));

    FDialogos->Carpetas = {"/srv/xsd/"};
    FDialogos->Archivos = {"/srv/respuesta tgss.xml"};
    EXPECT_EQ(Nueva([&] { FVentana.LeerTramosClick(); }),
              (Args{"red-leer-tramos", "/srv/respuesta tgss.xml", "<trabajo>", "--esquemas",
                    "/srv/xsd/"}));
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Abrir respuesta de trabajadores y tramos|XML (*.xml)|*.xml|xml||abrir");
    // The test engine writes the configured template for this command too, and the result stays in
    // tab 3.
    EXPECT_EQ(Json(), R"({"plantilla":"nueva"})");
    EXPECT_EQ(Control<QTabBar>(FVentana, "Pestanas")->currentIndex(), 3);
}

// Every action that replaces the visible ficha, and closing the window, asks
// once about edits that no save holds: Guardar saves through the normal path
// and goes on, Descartar goes on, Cancelar leaves ficha and files as they
// were, and a save that fails stops the action with the ficha kept.
TEST_F(TFichasPrueba, LosCambiosSinGuardarSePreguntanUnaVez) {
    using escritorio::TRespuestaCambios;
    enum class TAccion { acNueva, acAbrir, acLeerTgss, acCerrar };
    enum class TRespuesta { rsGuardar, rsDescartar, rsCancelar, rsGuardarFalla };
    const std::string pregunta = "Hay cambios sin guardar en la ficha. ¿Desea guardarlos?";
    const auto otra = FCarpeta.Escribir("otra.json", R"({"otra":"1"})").string();
    const auto destino = FCarpeta / "guardada.json";
    const auto imposible = FCarpeta / "no-existe" / "guardada.json";
    // Every action is combined with every answer, 16 cases, each on a fresh window.
    for (const TAccion accion :
         {TAccion::acNueva, TAccion::acAbrir, TAccion::acLeerTgss, TAccion::acCerrar})
        for (const TRespuesta respuesta : {TRespuesta::rsGuardar, TRespuesta::rsDescartar,
                                           TRespuesta::rsCancelar, TRespuesta::rsGuardarFalla}) {
            SCOPED_TRACE(::testing::Message() << "accion " << static_cast<int>(accion)
                                              << ", respuesta " << static_cast<int>(respuesta));
            std::filesystem::remove(destino);
            std::filesystem::remove(FRegistro);
            // A new dialogs object and window for each case, so queued answers and edits cannot
            // carry over from one case to the next.
            auto preguntas = std::make_shared<TDialogosPrueba>();
            TfrmSalariano ventana(nullptr, preguntas, EjecutorRegistro());
            const int pagina = accion == TAccion::acLeerTgss ? 3 : 0;
            // With schemas already set, LeerTramos goes straight to its file dialog instead of
            // asking for a folder.
            ventana.SetEsquemas("/srv/xsd/");
            ventana.CargarDatos(pagina, FCarpeta.Escribir("ficha.json", R"({"a":"1"})").string());
            Control<QPlainTextEdit>(ventana, "ValorCampo")->setPlainText("2");
            // Applied, so the edit counts as unsaved before the action starts.
            ventana.AplicarValorClick();
            ASSERT_TRUE(ventana.HayCambios(pagina));

            // The dialogs in the order they come: a file to open first, then the save.
            if (accion == TAccion::acAbrir)
                preguntas->Archivos.push_back(otra);
            if (accion == TAccion::acLeerTgss)
                preguntas->Archivos.push_back("/srv/respuesta.xml");
            if (respuesta == TRespuesta::rsGuardar)
                preguntas->Archivos.push_back(destino.string());
            if (respuesta == TRespuesta::rsGuardarFalla)
                preguntas->Archivos.push_back(imposible.string());
            // rsGuardarFalla also answers Guardar; it fails only because the queued path lies
            // under a folder that does not exist.
            preguntas->RespuestasCambios = {
                respuesta == TRespuesta::rsDescartar  ? TRespuestaCambios::rcDescartar
                : respuesta == TRespuesta::rsCancelar ? TRespuestaCambios::rcCancelar
                                                      : TRespuestaCambios::rcGuardar};
            std::string fallo;
            bool cerrada = false;
            // A failing save is thrown out of the click actions, but closing reports it through
            // the dialogs' Errores instead, which is why error is taken from two places below.
            try {
                switch (accion) {
                case TAccion::acNueva:
                    ventana.NuevaFichaClick();
                    break;
                case TAccion::acAbrir:
                    ventana.AbrirFichaClick();
                    break;
                case TAccion::acLeerTgss:
                    ventana.LeerTramosClick();
                    break;
                case TAccion::acCerrar:
                    cerrada = ventana.close();
                    break;
                }
            } catch (const EAlmacora& e) {
                fallo = e.what();
            }
            ASSERT_TRUE(EsperarHasta([&] { return !ventana.Procesando(); }));
            EXPECT_EQ(preguntas->Preguntas, Args{pregunta}); // never "¿Sustituir…?" as well

            const bool sigue =
                respuesta == TRespuesta::rsGuardar || respuesta == TRespuesta::rsDescartar;
            const std::string visible = JsonCompacto(*ventana.FichaActual());
            // The edited ficha stays on cancel, on a failed save and on close. Otherwise Abrir
            // shows the opened file, and Nueva or LeerTgss shows the engine's template.
            const std::string esperada = !sigue || accion == TAccion::acCerrar ? R"({"a":"2"})"
                                         : accion == TAccion::acAbrir          ? R"({"otra":"1"})"
                                                                      : R"({"plantilla":"nueva"})";
            EXPECT_EQ(visible, esperada);
            EXPECT_EQ(cerrada, sigue && accion == TAccion::acCerrar);
            // Only Nueva and LeerTgss start the engine, and only after the question lets them go
            // on.
            EXPECT_EQ(std::filesystem::exists(FRegistro),
                      sigue && accion != TAccion::acAbrir && accion != TAccion::acCerrar)
                << "engine started";
            EXPECT_EQ(std::filesystem::exists(destino), respuesta == TRespuesta::rsGuardar);
            EXPECT_EQ(respuesta == TRespuesta::rsGuardar ? FCarpeta.Leer("guardada.json") : "",
                      respuesta == TRespuesta::rsGuardar ? "\xEF\xBB\xBF{\"a\":\"2\"}" : "");
            const std::string error =
                accion == TAccion::acCerrar
                    ? (preguntas->Errores.empty() ? "" : preguntas->Errores[0])
                    : fallo;
            EXPECT_EQ(error, respuesta == TRespuesta::rsGuardarFalla
                                 ? "No se pudo escribir el archivo " + imposible.string() +
                                       ": no existe el archivo o la carpeta."
                                 : "");
            // Nothing saved: the edits are still unsaved.
            EXPECT_EQ(ventana.HayCambios(pagina), !sigue || (respuesta == TRespuesta::rsDescartar &&
                                                             accion == TAccion::acCerrar));
        }
}

// Without edits the usual question stands; an edit typed and not applied counts
// as unsaved too; saving clears the question; a ficha edited while a new one
// is being prepared is asked about before it is replaced.
TEST_F(TFichasPrueba, QueCuentaComoCambioSinGuardar) {
    using escritorio::TRespuestaCambios;
    Abrir(R"({"a":"1"})");
    // A ficha that was only opened has no unsaved edits, so the plain replacement question is
    // asked.
    EXPECT_FALSE(FVentana.HayCambios(0));
    FDialogos->Respuestas = {false};
    FVentana.NuevaFichaClick();
    EXPECT_EQ(FDialogos->Preguntas, Args{"¿Sustituir la ficha visible?"});

    // Typed and not applied, yet HayCambios already reports it.
    Control<QPlainTextEdit>(FVentana, "ValorCampo")->setPlainText("tecleado");
    EXPECT_TRUE(FVentana.HayCambios(0));
    FDialogos->Archivos = {(FCarpeta / "g.json").string()};
    // The save applies the typed text and then clears the unsaved state.
    FVentana.GuardarFichaClick();
    EXPECT_FALSE(FVentana.HayCambios(0));
    EXPECT_EQ(Json(), R"({"a":"tecleado"})");

    // Edited during the job: asked at its end; Cancelar keeps the edited ficha.
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", (FCarpeta / "sigue").string());
    FDialogos->Respuestas = {true};
    FVentana.NuevaFichaClick();
    ASSERT_TRUE(FVentana.Procesando());
    Control<QPlainTextEdit>(FVentana, "ValorCampo")->setPlainText("durante");
    FVentana.AplicarValorClick();
    // Cleared so that only the question asked when the job ends is checked.
    FDialogos->Preguntas.clear();
    FCarpeta.Escribir("sigue", "");
    ASSERT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
    // No answer to the changes question is queued; the outcome is the one of Cancelar, with the
    // edited ficha kept and the status "Operación cancelada.".
    EXPECT_EQ(FDialogos->Preguntas,
              Args{"Hay cambios sin guardar en la ficha. ¿Desea guardarlos?"});
    EXPECT_EQ(Json(), R"({"a":"durante"})");
    EXPECT_EQ(Estado(), "Operación cancelada.");
    FDialogos->RespuestasCambios = {TRespuestaCambios::rcDescartar};
    // Replaces the edited ficha with the saved file, so no unsaved edits are left at the end of
    // the test.
    FVentana.CargarDatos(0, (FCarpeta / "g.json").string()); // nothing to ask at the end
}

// The list only picks the template of the next "Nueva ficha": when it differs
// from the loaded ficha's own modality the window says so, and offers a new
// ficha of the chosen one.
TEST_F(TFichasPrueba, UnaModalidadDistintaDeLaFichaSeAvisaYSeOfreceOtra) {
    // The label is tied to the combo as its buddy.
    EXPECT_EQ(Control<QLabel>(FVentana, "EtiquetaModalidad")->buddy(),
              Control<QComboBox>(FVentana, "Modalidad"));
    auto* aviso = Control<QWidget>(FVentana, "AvisoModalidad");
    FVentana.CargarDatos(1, FCarpeta.Escribir("c.json", R"({"modalidad":"temporal"})").string());
    EXPECT_TRUE(aviso->isHidden());
    // Index 0, "Indefinido", differs from the loaded "Temporal", so the warning appears.
    Modalidad(0);
    ASSERT_FALSE(aviso->isHidden());
    EXPECT_EQ(Control<QLabel>(FVentana, "TextoAvisoModalidad")->text().toStdString(),
              "La ficha visible es «Temporal» y se generará así. «Indefinido» solo se aplica a "
              "la próxima ficha nueva.");
    // The warning follows the visible tab: hidden on a tab without a ficha, shown again back on
    // tab 1.
    Pestana(0); // no ficha there
    EXPECT_TRUE(aviso->isHidden());
    Pestana(1);
    EXPECT_FALSE(aviso->isHidden());

    FDialogos->Respuestas = {true, false}; // replace the ficha; reuse no payroll
    // The button asks for a ficha of the modality chosen in the list, not of the loaded one.
    EXPECT_EQ(Nueva([&] { Control<QPushButton>(FVentana, "NuevaFichaModalidad")->click(); }),
              (Args{"contrato-plantilla", "indefinido", "<trabajo>"}));
    EXPECT_TRUE(aviso->isHidden()); // the new ficha carries no modality of its own
    FVentana.CargarDatos(1, (FCarpeta / "c.json").string());
    EXPECT_EQ(ModalidadVisible(), "Temporal"); // a loaded ficha selects its own
    EXPECT_TRUE(aviso->isHidden());
}

// An engine that ends well without writing the ficha it was asked for fails,
// naming the file, and the visible ficha stays.
TEST_F(TFichasPrueba, UnaPlantillaSinFichaEsUnFallo) {
    Abrir(R"({"tipo":"ordinaria"})");
    for (const char* contenido : {"", "vacia"}) {
        // Clearing also removes the log setting, which is set again below so Nueva can still read
        // the arguments.
        LimpiarMotor();
        if (*contenido)
            ConfigurarMotor("ALMACORA_MOTOR_FICHA", FCarpeta.Escribir("vacia.json", "").string());
        ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", FRegistro.string());
        FDialogos->Respuestas = {true};
        Nueva([&] { FVentana.NuevaFichaClick(); });
        // Read again without the "<trabajo>" replacement; on tab 0 the work file is the third
        // argument, after the command and the modality.
        const std::string trabajo = ArgumentosRegistrados(FRegistro)[2];
        EXPECT_EQ(FDialogos->Errores.back(),
                  *contenido
                      ? "El motor de generación dejó vacío el archivo " + trabajo + "."
                      : "El motor de generación terminó sin escribir el archivo " + trabajo + ".");
        EXPECT_EQ(Estado(), "El motor de generación no entregó su resultado.");
        EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");
    }
}

// The demonstration engine's templates load into every tab.
TEST(FichasDemostracion, CadaPestanaRecibeSuPlantilla) {
    auto dialogos = std::make_shared<TDialogosPrueba>();
    TfrmSalariano ventana(nullptr, dialogos, EjecutorDemostracion());
    // One new ficha per tab; on tab 1 the list is set to index 1 ("Temporal").
    for (int pagina = 0; pagina < 4; ++pagina) {
        Control<QTabBar>(ventana, "Pestanas")->setCurrentIndex(pagina);
        Control<QComboBox>(ventana, "Modalidad")->setCurrentIndex(pagina == 1 ? 1 : 0);
        ventana.NuevaFichaClick();
        ASSERT_TRUE(EsperarHasta([&] { return !ventana.Procesando(); }));
        // The streamed message is only evaluated when the check fails, which is exactly when
        // Errores is not empty, so front() has an element.
        EXPECT_TRUE(dialogos->Errores.empty()) << dialogos->Errores.front();
        ASSERT_NE(ventana.FichaActual(), nullptr) << pagina;
        const TVista arbol = Vista(ventana, "Secciones");
        EXPECT_EQ(arbol.Fila(0).Texto(0).toStdString(), "Datos generales");
        EXPECT_GT(arbol.Fila(0).Hijos(), 0) << pagina;
        EXPECT_EQ(Control<QLabel>(ventana, "Estado")->text().toStdString(),
                  "Ficha lista para completar.");
    }
    Control<QTabBar>(ventana, "Pestanas")->setCurrentIndex(1);
    EXPECT_EQ(Control<QComboBox>(ventana, "Modalidad")->currentText().toStdString(), "Temporal");
    // Tab 1 kept its own ficha while the other tabs were filled.
    EXPECT_EQ(ventana.FichaActual()->Buscar("modalidad")->ComoTexto(), "temporal");

    // Loading a ficha forgets the tab's earlier result: a payroll's output and a
    // contract's annex alike.
    CarpetaTemporal carpeta;
    const struct {
        int Pestana;
        const char* Salida;
        const char* Boton;
        const char* Ficha;
    } casos[] = {{0, "enero.json", "AbrirResultado", "ficha.json"},
                 {1, "contrato.pdf", "AbrirAnexoInformativo", "contrato.json"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Boton);
        Control<QTabBar>(ventana, "Pestanas")->setCurrentIndex(caso.Pestana);
        // Generating a result enables the button that opens it, which the next ASSERT checks.
        ventana.GenerarEnRuta((carpeta / caso.Salida).string());
        ASSERT_TRUE(EsperarHasta([&] { return !ventana.Procesando(); }));
        auto* ver = ventana.findChild<QPushButton*>(caso.Boton);
        ASSERT_TRUE(ver->isEnabled());
        dialogos->Archivos = {(carpeta / caso.Ficha).string()};
        ventana.GuardarFichaClick();
        // Queued again because the save used up the previous answer; the true below answers the
        // replacement question.
        dialogos->Archivos = {(carpeta / caso.Ficha).string()};
        dialogos->Respuestas = {true};
        ventana.AbrirFichaClick();
        // Loading the saved ficha disables the button again, so the earlier result is no longer
        // offered.
        EXPECT_FALSE(ver->isEnabled());
    }
}

} // namespace
} // namespace almacora::pruebas
