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

class FichasPrueba : public ::testing::Test {
protected:
    void SetUp() override {
        LimpiarMotor();
        // Work files go to a folder of the test's own, to see them deleted.
        setenv("TMPDIR", Temporal.Ruta().c_str(), 1);
        ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", Registro.string());
        ConfigurarMotor("ALMACORA_MOTOR_FICHA",
                        Carpeta.Escribir("plantilla.json", R"({"plantilla":"nueva"})").string());
    }
    void TearDown() override {
        LimpiarMotor();
        unsetenv("TMPDIR");
    }

    std::string Json() { return JsonCompacto(*Ventana.FichaActual()); }
    std::string Estado() { return Control<QLabel>(Ventana, "Estado")->text().toStdString(); }
    std::string ModalidadVisible() {
        return Control<QComboBox>(Ventana, "Modalidad")->currentText().toStdString();
    }
    void Pestana(int APagina) { Control<QTabBar>(Ventana, "Pestanas")->setCurrentIndex(APagina); }
    void Modalidad(int APosicion) {
        Control<QComboBox>(Ventana, "Modalidad")->setCurrentIndex(APosicion);
    }
    std::string Abrir(std::string_view AJson) {
        const auto Ruta = Carpeta.Escribir("abierta.json", AJson).string();
        Dialogos->Archivos.push_back(Ruta);
        Ventana.AbrirFichaClick();
        return Ruta;
    }
    std::string ErrorDe(const std::function<void()>& AAccion) {
        try {
            AAccion();
        } catch (const EAlmacora& AError) {
            return AError.what();
        }
        return "(sin error)";
    }
    // Runs an action that starts a template job and waits for it to end; gives
    // the engine's arguments with the work file replaced by "<trabajo>".
    Args Nueva(const std::function<void()>& AAccion) {
        std::filesystem::remove(Registro);
        AAccion();
        EXPECT_TRUE(EsperarHasta([&] { return !Ventana.Procesando(); }));
        Args Argumentos = ArgumentosRegistrados(Registro);
        for (std::string& Argumento : Argumentos)
            if (std::filesystem::path(Argumento).parent_path() == Temporal.Ruta()) {
                EXPECT_EQ(Argumento.size(), Temporal.Ruta().string().size() + 1 + 53) << Argumento;
                EXPECT_EQ(
                    std::filesystem::path(Argumento).filename().string().rfind("salariano-{", 0),
                    0u);
                Argumento = "<trabajo>";
            }
        EXPECT_TRUE(std::filesystem::is_empty(Temporal.Ruta())) << "a work file was left behind";
        return Argumentos;
    }

    CarpetaTemporal Carpeta;
    CarpetaTemporal Temporal;
    const std::filesystem::path Registro = Carpeta / "registro";
    std::shared_ptr<TDialogosPrueba> Dialogos = std::make_shared<TDialogosPrueba>();
    TfrmSalariano Ventana{nullptr, Dialogos, EjecutorRegistro()};
};

TEST_F(FichasPrueba, AbrirFichaEligeLaModalidadYRechazaLoQueNoEsFicha) {
    Abrir(R"({"tipo":"extra","importe":"1.00"})");
    EXPECT_EQ(Dialogos->DialogosArchivo.back(), "Abrir ficha|JSON (*.json)|*.json|json||abrir");
    EXPECT_EQ(Estado(), "Ficha cargada.");
    EXPECT_EQ(ModalidadVisible(), "Paga extra");
    EXPECT_TRUE(Control<QPushButton>(Ventana, "GuardarFicha")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(Ventana, "AbrirResultado")->isEnabled());

    // Refused files leave the visible ficha; the user was asked first.
    const std::string Antes = Json();
    const std::string NoValida =
        "La ficha " + (Carpeta / "abierta.json").string() + " debe contener un objeto válido.";
    const std::pair<const char*, std::string> Rechazos[] = {
        {R"({"formato":"SALARIANO","ccc":"1"})",
         "Usa este intercambio en Nueva ficha de Seguridad Social."},
        {R"(["una","lista"])", NoValida},
        {R"("texto")", NoValida},
        {R"({"roto":)", NoValida}};
    for (const auto& [Contenido, Mensaje] : Rechazos) {
        Dialogos->Respuestas = {true};
        EXPECT_EQ(ErrorDe([&] { Abrir(Contenido); }), Mensaje) << Contenido;
        EXPECT_EQ(Json(), Antes);
    }
    EXPECT_EQ(Dialogos->Preguntas.back(), "¿Sustituir la ficha visible?");

    // Answering No, or cancelling the file dialog, changes nothing.
    Dialogos->Respuestas = {false};
    Abrir(R"({"tipo":"finiquito"})");
    Ventana.AbrirFichaClick();
    EXPECT_EQ(Json(), Antes);
    EXPECT_EQ(ModalidadVisible(), "Paga extra");

    // An unknown code keeps the modality.
    Dialogos->Respuestas = {true};
    Abrir(R"({"tipo":"semanal"})");
    EXPECT_EQ(ModalidadVisible(), "Paga extra");

    EXPECT_EQ(ErrorDe([&] { Ventana.CargarDatos(4, Carpeta.Escribir("x.json", "{}").string()); }),
              "Pestaña desconocida.");
    EXPECT_NE(ErrorDe([&] { Ventana.CargarDatos(0, (Carpeta / "no-existe.json").string()); }),
              "(sin error)");
    EXPECT_EQ(Json(), R"({"tipo":"semanal"})");
}

TEST_F(FichasPrueba, UnContratoAbiertoFijaSuModalidadYSeMuestraEnSuPestana) {
    Ventana.CargarDatos(
        1,
        Carpeta
            .Escribir(
                "contrato.json",
                R"({"modalidad":"practica","condiciones":{"inicio":"2024-01-01","fin":"2024-01-28"}})")
            .string());
    EXPECT_EQ(Control<QTabBar>(Ventana, "Pestanas")->currentIndex(), 1);
    EXPECT_EQ(ModalidadVisible(), "Práctica profesional");
    EXPECT_EQ(Control<QPushButton>(Ventana, "GenerarFichero")
                  ->text()
                  .remove(QLatin1Char('&'))
                  .toStdString(),
              "Generar contrato PDF");
    EXPECT_FALSE(Control<QPushButton>(Ventana, "AbrirAnexoInformativo")->isEnabled());
    auto* Semanas = Control<QCheckBox>(Ventana, "ContratoSuperiorACuatroSemanas");
    EXPECT_FALSE(Semanas->isEnabled());
    EXPECT_EQ(Semanas->checkState(), Qt::Unchecked);
    // The other tabs keep nothing of it.
    Pestana(0);
    EXPECT_EQ(Ventana.FichaActual(), nullptr);
    EXPECT_EQ(Vista(Ventana, "Secciones").Filas(), 0);
}

TEST_F(FichasPrueba, NuevaFichaPasaAlMotorSusArgumentosPorPestana) {
    Modalidad(2);
    EXPECT_EQ(Nueva([&] { Ventana.NuevaFichaClick(); }),
              (Args{"plantilla", "atrasos", "<trabajo>"}));
    EXPECT_EQ(Json(), R"({"plantilla":"nueva"})");
    EXPECT_EQ(Estado(), "Ficha lista para completar.");
    EXPECT_EQ(ModalidadVisible(), "Atrasos");

    Pestana(1);
    Modalidad(1);
    Ventana.SetFormularioSepe("/srv/modelo sepe.pdf");
    Dialogos->Respuestas = {true};
    Dialogos->Archivos = {"/srv/perfil nómina.json"};
    EXPECT_EQ(Nueva([&] { Ventana.NuevaFichaClick(); }),
              (Args{"contrato-plantilla", "temporal", "<trabajo>", "--modelo",
                    "/srv/modelo sepe.pdf", "--perfil", "/srv/perfil nómina.json"}));
    EXPECT_EQ(Dialogos->Preguntas, Args{"¿Reutilizar los datos de una nómina?"});
    EXPECT_EQ(Dialogos->DialogosArchivo.back(),
              "Seleccionar el perfil de nómina|JSON (*.json)|*.json|json||abrir");
    // Now the tab has a ficha: first the replacement question, then No to reuse.
    Dialogos->Respuestas = {true, false};
    EXPECT_EQ(
        Nueva([&] { Ventana.NuevaFichaClick(); }),
        (Args{"contrato-plantilla", "temporal", "<trabajo>", "--modelo", "/srv/modelo sepe.pdf"}));

    Pestana(2);
    Dialogos->Respuestas = {true};
    Dialogos->Archivos = {"/srv/contrato.json"};
    EXPECT_EQ(Nueva([&] { Ventana.NuevaFichaClick(); }),
              (Args{"confidencialidad-plantilla", "<trabajo>", "--perfil", "/srv/contrato.json"}));
    EXPECT_EQ(Dialogos->Preguntas.back(), "¿Reutilizar los datos de un contrato?");
    EXPECT_EQ(Dialogos->DialogosArchivo.back(),
              "Seleccionar la ficha del contrato|JSON (*.json)|*.json|json||abrir");

    Pestana(3);
    Dialogos->Multiples = {{"/n/enero.json", "/n/febrero.json", "/n/marzo.json"}};
    EXPECT_EQ(Nueva([&] { Ventana.NuevaFichaClick(); }),
              (Args{"red-plantilla", "<trabajo>", "--nomina", "/n/enero.json", "--nomina",
                    "/n/febrero.json", "--nomina", "/n/marzo.json"}));
    EXPECT_EQ(Dialogos->DialogosArchivo.back(),
              "Intercambios de nóminas del mismo CCC (opcional)|Nóminas exportadas "
              "(*.json)|*.json|varios");
    Dialogos->Respuestas = {true};
    EXPECT_EQ(Nueva([&] { Ventana.NuevaFichaClick(); }), (Args{"red-plantilla", "<trabajo>"}));
}

TEST_F(FichasPrueba, NoSustituirLaFichaNoArrancaNada) {
    Abrir(R"({"tipo":"ordinaria"})");
    Dialogos->Respuestas = {false};
    Ventana.NuevaFichaClick();
    EXPECT_FALSE(Ventana.Procesando());
    EXPECT_FALSE(std::filesystem::exists(Registro));
    EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");
    EXPECT_EQ(Estado(), "Ficha cargada.");
}

TEST_F(FichasPrueba, UnaPlantillaFallidaConservaLaFichaAnterior) {
    Abrir(R"({"tipo":"ordinaria"})");
    ConfigurarMotor("ALMACORA_MOTOR_FALLO", "Tipo de nómina desconocido.");
    Dialogos->Respuestas = {true};
    Nueva([&] { Ventana.NuevaFichaClick(); });
    EXPECT_EQ(Estado(), "Revisa los datos de la ficha.");
    EXPECT_EQ(Dialogos->Errores, Args{"Tipo de nómina desconocido."});
    EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");

    // An engine that "succeeds" with an exchange file instead of a ficha fails the same way.
    LimpiarMotor();
    ConfigurarMotor("ALMACORA_MOTOR_FICHA",
                    Carpeta.Escribir("i.json", R"({"formato":"SALARIANO"})").string());
    Dialogos->Respuestas = {true};
    Nueva([&] { Ventana.NuevaFichaClick(); });
    EXPECT_EQ(Dialogos->Errores.back(), "Usa este intercambio en Nueva ficha de Seguridad Social.");
    EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");
}

TEST_F(FichasPrueba, GuardarYAbrirDanElMismoContenido) {
    const std::string Original =
        "{\"nombre\":\"Jos\\u00E9\",\"nota\":\"a\\tb\",\"importe\":1500.00,"
        "\"emoji\":\"\\uD83D\\uDE00\",\"lista\":[1,true,null]}";
    Abrir(Original);
    // A pending edit is applied before saving.
    Vista(Ventana, "Campos").Elegir(Vista(Ventana, "Campos").Fila(0));
    Control<QPlainTextEdit>(Ventana, "ValorCampo")->setPlainText("José Luis");
    const auto Destino = Carpeta / "guardada.json";
    Dialogos->Archivos = {Destino.string()};
    Ventana.GuardarFichaClick();
    EXPECT_EQ(Dialogos->DialogosArchivo.back(),
              "Guardar ficha editable|JSON (*.json)|*.json|json|ficha.json|guardar");
    EXPECT_EQ(Estado(), "Ficha guardada en guardada.json.");
    struct stat Datos {};
    ASSERT_EQ(stat(Destino.c_str(), &Datos), 0);
    EXPECT_EQ(Datos.st_mode & 0777, 0600u);
    const std::string Esperado =
        "{\"nombre\":\"Jos\\u00E9 Luis\",\"nota\":\"a\\tb\",\"importe\":1500.00,"
        "\"emoji\":\"\\uD83D\\uDE00\",\"lista\":[1,true,null]}";
    EXPECT_EQ(Carpeta.Leer("guardada.json"), "\xEF\xBB\xBF" + Esperado);

    Pestana(2);
    Dialogos->Archivos = {Destino.string()};
    Ventana.AbrirFichaClick();
    EXPECT_EQ(Json(), Esperado);

    // Cancelling the save dialog writes nothing.
    Ventana.GuardarFichaClick();
    EXPECT_EQ(Estado(), "Ficha cargada.");
}

// Whatever path or content the user picks, a refused file gives one Spanish
// message and leaves the visible ficha, its tab and the files on disk as they were.
TEST_F(FichasPrueba, ArchivosInserviblesNoTocanNiLaFichaNiElDisco) {
    Abrir(R"({"tipo":"extra","importe":"1.00"})");
    const std::string Antes = Json();
    const auto Archivo = Carpeta.Escribir("archivo.json", "{\"a\":1}");
    const auto Subcarpeta = Carpeta / "subcarpeta.json";
    std::filesystem::create_directory(Subcarpeta);
    const std::string Hondo = std::string(600, '[') + std::string(600, ']');
    const auto Ficha = [&](const char* ANombre) {
        return "La ficha " + (Carpeta / ANombre).string() + " debe contener un objeto válido.";
    };
    const std::pair<std::string, std::string> Lecturas[] = {
        {Subcarpeta.string(),
         "No se pudo leer el archivo " + Subcarpeta.string() + ": es una carpeta."},
        {(Archivo / "x.json").string(),
         "No se encuentra el archivo " + (Archivo / "x.json").string() + "."},
        {Carpeta.Escribir("vacia.json", "").string(), Ficha("vacia.json")},
        {Carpeta.Escribir("latin1.json", "{\"nombre\":\"Jos\xE9\"}").string(),
         Ficha("latin1.json")},
        {Carpeta.Escribir("cortada.json", "{\"a\":[1,2").string(), Ficha("cortada.json")},
        {Carpeta.Escribir("honda.json", "{\"a\":" + Hondo + "}").string(), Ficha("honda.json")},
    };
    for (const auto& [Ruta, Mensaje] : Lecturas) {
        Dialogos->Archivos = {Ruta};
        Dialogos->Respuestas = {true};
        EXPECT_EQ(ErrorDe([&] { Ventana.AbrirFichaClick(); }), Mensaje) << Ruta;
        EXPECT_EQ(Json(), Antes);
        EXPECT_EQ(ModalidadVisible(), "Paga extra");
    }

    const std::pair<std::string, std::string> Escrituras[] = {
        {Subcarpeta.string(), "es una carpeta"},
        {(Carpeta / "falta" / "f.json").string(), "no existe el archivo o la carpeta"},
        {(Archivo / "f.json").string(), "una parte de la ruta no es una carpeta"},
    };
    for (const auto& [Ruta, Causa] : Escrituras) {
        Dialogos->Archivos = {Ruta};
        EXPECT_EQ(ErrorDe([&] { Ventana.GuardarFichaClick(); }),
                  "No se pudo escribir el archivo " + Ruta + ": " + Causa + ".");
        EXPECT_EQ(Json(), Antes);
    }
    EXPECT_EQ(Carpeta.Leer("archivo.json"), "{\"a\":1}");
    EXPECT_TRUE(std::filesystem::is_empty(Subcarpeta));
    EXPECT_FALSE(std::filesystem::exists(Carpeta / "falta"));
    EXPECT_EQ(Estado(), "Ficha cargada.");

    // A number beyond a double's range is still a number of a valid ficha.
    Dialogos->Respuestas = {true};
    Abrir(R"({"tope":1e400})");
    EXPECT_EQ(Json(), R"({"tope":1e400})");
}

TEST_F(FichasPrueba, LeerRespuestaTgssPideAntesLaCarpetaXsd) {
    Pestana(3);
    Ventana.LeerTramosClick(); // no folder chosen: the folder dialog only
    EXPECT_EQ(Dialogos->DialogosArchivo, Args{"Seleccionar carpeta de esquemas oficiales|carpeta"});
    EXPECT_FALSE(std::filesystem::exists(Registro));

    Dialogos->Carpetas = {"/srv/xsd/"};
    Dialogos->Archivos = {"/srv/respuesta tgss.xml"};
    EXPECT_EQ(Nueva([&] { Ventana.LeerTramosClick(); }),
              (Args{"red-leer-tramos", "/srv/respuesta tgss.xml", "<trabajo>", "--esquemas",
                    "/srv/xsd/"}));
    EXPECT_EQ(Dialogos->DialogosArchivo.back(),
              "Abrir respuesta de trabajadores y tramos|XML (*.xml)|*.xml|xml||abrir");
    EXPECT_EQ(Json(), R"({"plantilla":"nueva"})");
    EXPECT_EQ(Control<QTabBar>(Ventana, "Pestanas")->currentIndex(), 3);
}

// Every action that replaces the visible ficha, and closing the window, asks
// once about edits that no save holds: Guardar saves through the normal path
// and goes on, Descartar goes on, Cancelar leaves ficha and files as they
// were, and a save that fails stops the action with the ficha kept.
TEST_F(FichasPrueba, LosCambiosSinGuardarSePreguntanUnaVez) {
    using escritorio::TRespuestaCambios;
    enum class TAccion { Nueva, Abrir, LeerTgss, Cerrar };
    enum class TRespuesta { Guardar, Descartar, Cancelar, GuardarFalla };
    const std::string Pregunta = "Hay cambios sin guardar en la ficha. ¿Desea guardarlos?";
    const auto Otra = Carpeta.Escribir("otra.json", R"({"otra":"1"})").string();
    const auto Destino = Carpeta / "guardada.json";
    const auto Imposible = Carpeta / "no-existe" / "guardada.json";
    for (const TAccion Accion :
         {TAccion::Nueva, TAccion::Abrir, TAccion::LeerTgss, TAccion::Cerrar})
        for (const TRespuesta Respuesta : {TRespuesta::Guardar, TRespuesta::Descartar,
                                           TRespuesta::Cancelar, TRespuesta::GuardarFalla}) {
            SCOPED_TRACE(::testing::Message() << "accion " << static_cast<int>(Accion)
                                              << ", respuesta " << static_cast<int>(Respuesta));
            std::filesystem::remove(Destino);
            std::filesystem::remove(Registro);
            auto Preguntas = std::make_shared<TDialogosPrueba>();
            TfrmSalariano Ventana(nullptr, Preguntas, EjecutorRegistro());
            const int Pagina = Accion == TAccion::LeerTgss ? 3 : 0;
            Ventana.SetEsquemas("/srv/xsd/");
            Ventana.CargarDatos(Pagina, Carpeta.Escribir("ficha.json", R"({"a":"1"})").string());
            Control<QPlainTextEdit>(Ventana, "ValorCampo")->setPlainText("2");
            Ventana.AplicarValorClick();
            ASSERT_TRUE(Ventana.HayCambios(Pagina));

            // The dialogs in the order they come: a file to open first, then the save.
            if (Accion == TAccion::Abrir)
                Preguntas->Archivos.push_back(Otra);
            if (Accion == TAccion::LeerTgss)
                Preguntas->Archivos.push_back("/srv/respuesta.xml");
            if (Respuesta == TRespuesta::Guardar)
                Preguntas->Archivos.push_back(Destino.string());
            if (Respuesta == TRespuesta::GuardarFalla)
                Preguntas->Archivos.push_back(Imposible.string());
            Preguntas->RespuestasCambios = {
                Respuesta == TRespuesta::Descartar  ? TRespuestaCambios::rcDescartar
                : Respuesta == TRespuesta::Cancelar ? TRespuestaCambios::rcCancelar
                                                    : TRespuestaCambios::rcGuardar};
            std::string Fallo;
            bool Cerrada = false;
            try {
                switch (Accion) {
                case TAccion::Nueva:
                    Ventana.NuevaFichaClick();
                    break;
                case TAccion::Abrir:
                    Ventana.AbrirFichaClick();
                    break;
                case TAccion::LeerTgss:
                    Ventana.LeerTramosClick();
                    break;
                case TAccion::Cerrar:
                    Cerrada = Ventana.close();
                    break;
                }
            } catch (const EAlmacora& AError) {
                Fallo = AError.what();
            }
            ASSERT_TRUE(EsperarHasta([&] { return !Ventana.Procesando(); }));
            EXPECT_EQ(Preguntas->Preguntas, Args{Pregunta}); // never "¿Sustituir…?" as well

            const bool Sigue =
                Respuesta == TRespuesta::Guardar || Respuesta == TRespuesta::Descartar;
            const std::string Visible = JsonCompacto(*Ventana.FichaActual());
            const std::string Esperada = !Sigue || Accion == TAccion::Cerrar ? R"({"a":"2"})"
                                         : Accion == TAccion::Abrir          ? R"({"otra":"1"})"
                                                                    : R"({"plantilla":"nueva"})";
            EXPECT_EQ(Visible, Esperada);
            EXPECT_EQ(Cerrada, Sigue && Accion == TAccion::Cerrar);
            EXPECT_EQ(std::filesystem::exists(Registro),
                      Sigue && Accion != TAccion::Abrir && Accion != TAccion::Cerrar)
                << "engine started";
            EXPECT_EQ(std::filesystem::exists(Destino), Respuesta == TRespuesta::Guardar);
            EXPECT_EQ(Respuesta == TRespuesta::Guardar ? Carpeta.Leer("guardada.json") : "",
                      Respuesta == TRespuesta::Guardar ? "\xEF\xBB\xBF{\"a\":\"2\"}" : "");
            const std::string Error =
                Accion == TAccion::Cerrar
                    ? (Preguntas->Errores.empty() ? "" : Preguntas->Errores[0])
                    : Fallo;
            EXPECT_EQ(Error, Respuesta == TRespuesta::GuardarFalla
                                 ? "No se pudo escribir el archivo " + Imposible.string() +
                                       ": no existe el archivo o la carpeta."
                                 : "");
            // Nothing saved: the edits are still unsaved.
            EXPECT_EQ(Ventana.HayCambios(Pagina),
                      !Sigue || (Respuesta == TRespuesta::Descartar && Accion == TAccion::Cerrar));
        }
}

// Without edits the usual question stands; an edit typed and not applied counts
// as unsaved too; saving clears the question; a ficha edited while a new one
// is being prepared is asked about before it is replaced.
TEST_F(FichasPrueba, QueCuentaComoCambioSinGuardar) {
    using escritorio::TRespuestaCambios;
    Abrir(R"({"a":"1"})");
    EXPECT_FALSE(Ventana.HayCambios(0));
    Dialogos->Respuestas = {false};
    Ventana.NuevaFichaClick();
    EXPECT_EQ(Dialogos->Preguntas, Args{"¿Sustituir la ficha visible?"});

    Control<QPlainTextEdit>(Ventana, "ValorCampo")->setPlainText("tecleado");
    EXPECT_TRUE(Ventana.HayCambios(0));
    Dialogos->Archivos = {(Carpeta / "g.json").string()};
    Ventana.GuardarFichaClick();
    EXPECT_FALSE(Ventana.HayCambios(0));
    EXPECT_EQ(Json(), R"({"a":"tecleado"})");

    // Edited during the job: asked at its end; Cancelar keeps the edited ficha.
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", (Carpeta / "sigue").string());
    Dialogos->Respuestas = {true};
    Ventana.NuevaFichaClick();
    ASSERT_TRUE(Ventana.Procesando());
    Control<QPlainTextEdit>(Ventana, "ValorCampo")->setPlainText("durante");
    Ventana.AplicarValorClick();
    Dialogos->Preguntas.clear();
    Carpeta.Escribir("sigue", "");
    ASSERT_TRUE(EsperarHasta([&] { return !Ventana.Procesando(); }));
    EXPECT_EQ(Dialogos->Preguntas, Args{"Hay cambios sin guardar en la ficha. ¿Desea guardarlos?"});
    EXPECT_EQ(Json(), R"({"a":"durante"})");
    EXPECT_EQ(Estado(), "Operación cancelada.");
    Dialogos->RespuestasCambios = {TRespuestaCambios::rcDescartar};
    Ventana.CargarDatos(0, (Carpeta / "g.json").string()); // nothing to ask at the end
}

// The list only picks the template of the next "Nueva ficha": when it differs
// from the loaded ficha's own modality the window says so, and offers a new
// ficha of the chosen one.
TEST_F(FichasPrueba, UnaModalidadDistintaDeLaFichaSeAvisaYSeOfreceOtra) {
    EXPECT_EQ(Control<QLabel>(Ventana, "EtiquetaModalidad")->buddy(),
              Control<QComboBox>(Ventana, "Modalidad"));
    auto* Aviso = Control<QWidget>(Ventana, "AvisoModalidad");
    Ventana.CargarDatos(1, Carpeta.Escribir("c.json", R"({"modalidad":"temporal"})").string());
    EXPECT_TRUE(Aviso->isHidden());
    Modalidad(0);
    ASSERT_FALSE(Aviso->isHidden());
    EXPECT_EQ(Control<QLabel>(Ventana, "TextoAvisoModalidad")->text().toStdString(),
              "La ficha visible es «Temporal» y se generará así. «Indefinido» solo se aplica a "
              "la próxima ficha nueva.");
    Pestana(0); // no ficha there
    EXPECT_TRUE(Aviso->isHidden());
    Pestana(1);
    EXPECT_FALSE(Aviso->isHidden());

    Dialogos->Respuestas = {true, false}; // replace the ficha; reuse no payroll
    EXPECT_EQ(Nueva([&] { Control<QPushButton>(Ventana, "NuevaFichaModalidad")->click(); }),
              (Args{"contrato-plantilla", "indefinido", "<trabajo>"}));
    EXPECT_TRUE(Aviso->isHidden()); // the new ficha carries no modality of its own
    Ventana.CargarDatos(1, (Carpeta / "c.json").string());
    EXPECT_EQ(ModalidadVisible(), "Temporal"); // a loaded ficha selects its own
    EXPECT_TRUE(Aviso->isHidden());
}

// An engine that ends well without writing the ficha it was asked for fails,
// naming the file, and the visible ficha stays.
TEST_F(FichasPrueba, UnaPlantillaSinFichaEsUnFallo) {
    Abrir(R"({"tipo":"ordinaria"})");
    for (const char* Contenido : {"", "vacia"}) {
        LimpiarMotor();
        if (*Contenido)
            ConfigurarMotor("ALMACORA_MOTOR_FICHA", Carpeta.Escribir("vacia.json", "").string());
        ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", Registro.string());
        Dialogos->Respuestas = {true};
        Nueva([&] { Ventana.NuevaFichaClick(); });
        const std::string Trabajo = ArgumentosRegistrados(Registro)[2];
        EXPECT_EQ(Dialogos->Errores.back(),
                  *Contenido
                      ? "El motor de generación dejó vacío el archivo " + Trabajo + "."
                      : "El motor de generación terminó sin escribir el archivo " + Trabajo + ".");
        EXPECT_EQ(Estado(), "El motor de generación no entregó su resultado.");
        EXPECT_EQ(Json(), R"({"tipo":"ordinaria"})");
    }
}

// The demonstration engine's templates load into every tab.
TEST(FichasDemostracion, CadaPestanaRecibeSuPlantilla) {
    auto Dialogos = std::make_shared<TDialogosPrueba>();
    TfrmSalariano Ventana(nullptr, Dialogos, EjecutorDemostracion());
    for (int Pagina = 0; Pagina < 4; ++Pagina) {
        Control<QTabBar>(Ventana, "Pestanas")->setCurrentIndex(Pagina);
        Control<QComboBox>(Ventana, "Modalidad")->setCurrentIndex(Pagina == 1 ? 1 : 0);
        Ventana.NuevaFichaClick();
        ASSERT_TRUE(EsperarHasta([&] { return !Ventana.Procesando(); }));
        EXPECT_TRUE(Dialogos->Errores.empty()) << Dialogos->Errores.front();
        ASSERT_NE(Ventana.FichaActual(), nullptr) << Pagina;
        const TVista Arbol = Vista(Ventana, "Secciones");
        EXPECT_EQ(Arbol.Fila(0).Texto(0).toStdString(), "Datos generales");
        EXPECT_GT(Arbol.Fila(0).Hijos(), 0) << Pagina;
        EXPECT_EQ(Control<QLabel>(Ventana, "Estado")->text().toStdString(),
                  "Ficha lista para completar.");
    }
    Control<QTabBar>(Ventana, "Pestanas")->setCurrentIndex(1);
    EXPECT_EQ(Control<QComboBox>(Ventana, "Modalidad")->currentText().toStdString(), "Temporal");
    EXPECT_EQ(Ventana.FichaActual()->Buscar("modalidad")->ComoTexto(), "temporal");

    // Loading a ficha forgets the tab's earlier result: a payroll's output and a
    // contract's annex alike.
    CarpetaTemporal Carpeta;
    const struct {
        int Pestana;
        const char* Salida;
        const char* Boton;
        const char* Ficha;
    } Casos[] = {{0, "enero.json", "AbrirResultado", "ficha.json"},
                 {1, "contrato.pdf", "AbrirAnexoInformativo", "contrato.json"}};
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Boton);
        Control<QTabBar>(Ventana, "Pestanas")->setCurrentIndex(Caso.Pestana);
        Ventana.GenerarEnRuta((Carpeta / Caso.Salida).string());
        ASSERT_TRUE(EsperarHasta([&] { return !Ventana.Procesando(); }));
        auto* Ver = Ventana.findChild<QPushButton*>(Caso.Boton);
        ASSERT_TRUE(Ver->isEnabled());
        Dialogos->Archivos = {(Carpeta / Caso.Ficha).string()};
        Ventana.GuardarFichaClick();
        Dialogos->Archivos = {(Carpeta / Caso.Ficha).string()};
        Dialogos->Respuestas = {true};
        Ventana.AbrirFichaClick();
        EXPECT_FALSE(Ver->isEnabled());
    }
}

} // namespace
} // namespace almacora::pruebas
