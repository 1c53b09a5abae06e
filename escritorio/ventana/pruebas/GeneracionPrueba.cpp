// Document generation and its results, with the demonstration engine and with
// the recording stand-in.
#include "SoporteVentana.h"
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/motor/NominaMotor.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace almacora::pruebas {
namespace {

namespace fs = std::filesystem;
using escritorio::TfrmSalariano;

class TGeneracionPrueba : public ::testing::Test {
protected:
    void SetUp() override {
        LimpiarMotor();
        FTrabajosPrevios = ArchivosDeTrabajo();
    }
    void TearDown() override {
        LimpiarMotor();
        // Every job, finished or refused, takes its work file with it.
        EXPECT_EQ(ArchivosDeTrabajo(), FTrabajosPrevios);
    }

    static int ArchivosDeTrabajo() {
        int cantidad = 0;
        for (const auto& entrada : fs::directory_iterator(CarpetaTemporalUsuario()))
            cantidad += entrada.path().filename().string().starts_with("salariano-");
        return cantidad;
    }
    std::string Ruta(std::string_view ANombre) const { return (FCarpeta / ANombre).string(); }
    std::string Texto(const char* ANombre) {
        if (auto* boton = Control<QAbstractButton>(*FVentana, ANombre))
            return boton->text().remove(QLatin1Char('&')).toStdString();
        return Control<QLabel>(*FVentana, ANombre)->text().toStdString();
    }
    bool Activo(const char* ANombre) { return Control<QWidget>(*FVentana, ANombre)->isEnabled(); }
    void Pestana(int APagina) { Control<QTabBar>(*FVentana, "Pestanas")->setCurrentIndex(APagina); }
    void Modalidad(int APosicion) {
        Control<QComboBox>(*FVentana, "Modalidad")->setCurrentIndex(APosicion);
    }
    void Esperar() {
        ASSERT_TRUE(EsperarHasta([&] { return !FVentana->Procesando(); }));
    }
    // Runs an action as the window's buttons do: its error goes to the error box.
    std::string Fallo(const std::function<void()>& AAccion) {
        try {
            AAccion();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "sin error";
    }
    // A new ficha from the engine's template for the selected tab.
    void NuevaFicha() {
        FVentana->NuevaFichaClick();
        Esperar();
        ASSERT_NE(FVentana->FichaActual(), nullptr);
    }
    // Saves the file dialog's answer and generates, waiting for the job.
    void Generar(const std::string& ARuta) {
        FDialogos->Archivos.push_back(ARuta);
        FVentana->GenerarFicheroClick();
        Esperar();
    }

    int FTrabajosPrevios = 0;
    CarpetaTemporal FCarpeta;
    std::shared_ptr<TDialogosPrueba> FDialogos = std::make_shared<TDialogosPrueba>();
    std::unique_ptr<TfrmSalariano> FVentana =
        std::make_unique<TfrmSalariano>(nullptr, FDialogos, EjecutorDemostracion());
};

TEST_F(TGeneracionPrueba, NominaConSuReciboYNuncaSobrescribe) {
    NuevaFicha();
    Generar(Ruta("enero.json"));
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Calcular nómina|JSON (*.json)|*.json|json|nomina|nuevo");
    EXPECT_EQ(Texto("Estado"), "Generado enero.json y el recibo HTML.");
    EXPECT_TRUE(fs::exists(Ruta("enero.html")));
    EXPECT_TRUE(FDialogos->Errores.empty());

    // "Abrir resultado" opens the receipt, not the calculation.
    ASSERT_TRUE(Activo("AbrirResultado"));
    FVentana->AbrirResultadoClick();
    EXPECT_EQ(FDialogos->Abiertos, std::vector<std::string>{Ruta("enero.html")});
    FDialogos->AbrirFunciona = false;
    EXPECT_EQ(Fallo([&] { FVentana->AbrirResultadoClick(); }),
              "El sistema no pudo abrir el documento " + Ruta("enero.html") +
                  ": sin aplicación en la prueba.");

    // A taken output or receipt, named; a receipt that would land on the
    // output itself; no name at all.
    FCarpeta.Escribir("febrero.html", "anterior");
    const std::pair<std::string, std::string> rechazos[] = {
        {Ruta("enero.json"), "Ya existe " + Ruta("enero.json") + "."},
        {Ruta("febrero.json"), "Ya existe " + Ruta("febrero.html") + "."},
        {Ruta("marzo.html"),
         "El recibo HTML se llamaría como la salida " + Ruta("marzo.html") + "."},
        {" ", ""},
    };
    for (const auto& [nombre, motivo] : rechazos)
        EXPECT_EQ(Fallo([&] { FVentana->GenerarEnRuta(nombre); }),
                  motivo + (motivo.empty() ? "" : " ") + "Elige un nombre de salida nuevo.")
            << nombre;
    EXPECT_EQ(FCarpeta.Leer("febrero.html"), "anterior");
    EXPECT_FALSE(fs::exists(Ruta("febrero.json")));

    // A result deleted outside the desk: pressing the button says so, and the
    // button follows at once.
    fs::remove(Ruta("enero.html"));
    FDialogos->Abiertos.clear();
    EXPECT_EQ(Fallo([&] { FVentana->AbrirResultadoClick(); }),
              "El documento " + Ruta("enero.html") + " ya no existe: se ha movido o borrado.");
    EXPECT_TRUE(FDialogos->Abiertos.empty());
    EXPECT_FALSE(Activo("AbrirResultado"));
    // Back in its place, it can be opened again without the clerk doing anything.
    FCarpeta.Escribir("enero.html", "de vuelta");
    EXPECT_TRUE(EsperarHasta([&] { return Activo("AbrirResultado"); }, 5000));
    // And gone again, the button follows by itself too.
    fs::remove(Ruta("enero.html"));
    EXPECT_TRUE(EsperarHasta([&] { return !Activo("AbrirResultado"); }, 5000));
}

TEST_F(TGeneracionPrueba, ContratoConYSinAnexoQueLaFichaRecuerda) {
    Pestana(1);
    NuevaFicha();
    auto* anexo = Control<QCheckBox>(*FVentana, "GenerarAnexoInformativo");
    ASSERT_TRUE(anexo->isChecked());
    Generar(Ruta("contrato.pdf"));
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Generar contrato PDF|PDF (*.pdf)|*.pdf|pdf|contrato|nuevo");
    EXPECT_EQ(Texto("Estado"), "Generado contrato.pdf y el anexo informativo.");
    ASSERT_TRUE(Activo("AbrirAnexoInformativo"));
    FVentana->AbrirAnexoInformativoClick();
    EXPECT_EQ(FDialogos->Abiertos, std::vector<std::string>{Ruta("contrato-anexo.pdf")});
    FDialogos->AbrirFunciona = false;
    EXPECT_EQ(Fallo([&] { FVentana->AbrirAnexoInformativoClick(); }),
              "El sistema no pudo abrir el documento " + Ruta("contrato-anexo.pdf") +
                  ": sin aplicación en la prueba.");

    // Unticking by hand stores the choice as the ficha's last member.
    anexo->click();
    ASSERT_FALSE(anexo->isChecked());
    const auto& miembros = FVentana->FichaActual()->Miembros();
    EXPECT_EQ(miembros.back().first, "emitir_anexo");
    EXPECT_EQ(miembros.back().second, TValorJson::Booleano(false));

    Generar(Ruta("sin anexo.pdf"));
    EXPECT_EQ(Texto("Estado"), "Generado sin anexo.pdf.");
    EXPECT_FALSE(fs::exists(Ruta("sin anexo-anexo.pdf")));
    EXPECT_FALSE(Activo("AbrirAnexoInformativo"));

    // Saved and opened again, the ficha keeps the box unticked.
    FDialogos->Archivos.push_back(Ruta("guardada.json"));
    FVentana->GuardarFichaClick();
    Pestana(0);
    FVentana->CargarDatos(1, Ruta("guardada.json"));
    EXPECT_FALSE(anexo->isChecked());
    // An annex already on disk blocks an output that would produce it again.
    anexo->setChecked(true);
    FCarpeta.Escribir("contrato3-anexo.pdf", "x");
    EXPECT_EQ(Fallo([&] { FVentana->GenerarEnRuta(Ruta("contrato3.pdf")); }),
              "Ya existe " + Ruta("contrato3-anexo.pdf") + ". Elige un nombre de salida nuevo.");
    EXPECT_FALSE(FVentana->Procesando());
}

TEST_F(TGeneracionPrueba, AcuerdoYFicherosDeSeguridadSocial) {
    Pestana(2);
    NuevaFicha();
    Generar(Ruta("acuerdo.html"));
    EXPECT_EQ(Texto("Estado"), "Generado acuerdo.html.");

    Pestana(3);
    NuevaFicha();
    // Brackets need the XSD folder: refused before the save dialog asks for a name.
    const auto dialogosAntes = FDialogos->DialogosArchivo.size();
    EXPECT_EQ(Fallo([&] { FVentana->GenerarFicheroClick(); }),
              "Selecciona la carpeta XSD de SILTRA.");
    EXPECT_EQ(FDialogos->DialogosArchivo.size(), dialogosAntes);

    FVentana->SetEsquemas(FCarpeta.Ruta().string());
    Generar(Ruta("siltra.xml"));
    EXPECT_EQ(Texto("Estado"), "Generado siltra.xml.");

    // CRA needs no folder and proposes the ficha's reference.
    FVentana->SetEsquemas("");
    Modalidad(2);
    Generar(Ruta("CRA202412001.CRA"));
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Generar fichero CRA|CRA (*.CRA)|*.CRA|CRA|CRA202412001|nuevo");
    EXPECT_EQ(Texto("Estado"), "Generado CRA202412001.CRA.");
    FVentana->AbrirResultadoClick();
    EXPECT_EQ(FDialogos->Abiertos.back(), Ruta("CRA202412001.CRA"));
}

TEST_F(TGeneracionPrueba, SinFichaNoHayNadaQueGenerar) {
    for (const auto& accion :
         std::vector<std::function<void()>>{[&] { FVentana->GenerarEnRuta(Ruta("x.json")); },
                                            [&] { FVentana->GenerarFicheroClick(); }})
        EXPECT_EQ(Fallo(accion), "Crea o abre una ficha antes de generar.");
    EXPECT_TRUE(FDialogos->DialogosArchivo.empty()); // refused before a name is asked for
}

// Every (tab, modality) with the demonstration engine: "Nueva ficha" and the
// generate button send the contract's command lines, the save dialog proposes
// the document's extension and name, and the job leaves exactly the documents
// asked for. The expectations are written out here rather than read from the
// desk's table, so a row that changes or goes missing fails.
TEST_F(TGeneracionPrueba, CadaPestanaYModalidadConSuDocumento) {
    std::vector<std::vector<std::string>> llamadas;
    FVentana = std::make_unique<TfrmSalariano>(
        nullptr, FDialogos,
        [&llamadas, demo = EjecutorDemostracion()](const std::vector<std::string>& AArgs,
                                                   TCancelacionMotor& ACancelacion) {
            llamadas.push_back(AArgs); // read once the job has ended
            demo(AArgs, ACancelacion);
        });
    const std::string xsd = (FCarpeta / "xsd").string();
    fs::create_directory(xsd);
    FVentana->SetEsquemas(xsd);
    // The work file as "T", each output as its name inside the case's folder.
    const auto normalizar = [](std::vector<std::string> AArgs, const fs::path& ACarpeta) {
        for (std::string& argumento : AArgs)
            if (fs::path(argumento).filename().string().starts_with("salariano-"))
                argumento = "T";
            else if (fs::path(argumento).parent_path() == ACarpeta)
                argumento = fs::path(argumento).filename().string();
        return AArgs;
    };
    using Lista = std::vector<std::string>;
    const struct {
        int Pestana, Modalidad;
        Lista Plantilla;
        std::string Dialogo; // title|filter|extension|proposed name
        std::string Salida;
        Lista Generacion; // "X" stands for the XSD folder
        std::set<std::string> Documentos;
        std::string Estado;
    } casos[] = {
        {0,
         0,
         {"plantilla", "ordinaria", "T"},
         "Calcular nómina|JSON (*.json)|*.json|json|nomina",
         "n.json",
         {"calcular", "T", "n.json", "--recibo", "n.html"},
         {"n.json", "n.html"},
         "Generado n.json y el recibo HTML."},
        {0,
         1,
         {"plantilla", "extra", "T"},
         "Calcular nómina|JSON (*.json)|*.json|json|nomina",
         "n.json",
         {"calcular", "T", "n.json", "--recibo", "n.html"},
         {"n.json", "n.html"},
         "Generado n.json y el recibo HTML."},
        {0,
         2,
         {"plantilla", "atrasos", "T"},
         "Calcular nómina|JSON (*.json)|*.json|json|nomina",
         "n.json",
         {"calcular", "T", "n.json", "--recibo", "n.html"},
         {"n.json", "n.html"},
         "Generado n.json y el recibo HTML."},
        {0,
         3,
         {"plantilla", "finiquito", "T"},
         "Calcular nómina|JSON (*.json)|*.json|json|nomina",
         "n.json",
         {"calcular", "T", "n.json", "--recibo", "n.html"},
         {"n.json", "n.html"},
         "Generado n.json y el recibo HTML."},
        {1,
         0,
         {"contrato-plantilla", "indefinido", "T"},
         "Generar contrato PDF|PDF (*.pdf)|*.pdf|pdf|contrato",
         "c.pdf",
         {"contrato", "T", "c.pdf", "--anexo", "c-anexo.pdf"},
         {"c.pdf", "c-anexo.pdf"},
         "Generado c.pdf y el anexo informativo."},
        {1,
         1,
         {"contrato-plantilla", "temporal", "T"},
         "Generar contrato PDF|PDF (*.pdf)|*.pdf|pdf|contrato",
         "c.pdf",
         {"contrato", "T", "c.pdf", "--anexo", "c-anexo.pdf"},
         {"c.pdf", "c-anexo.pdf"},
         "Generado c.pdf y el anexo informativo."},
        {1,
         2,
         {"contrato-plantilla", "alternancia", "T"},
         "Generar contrato PDF|PDF (*.pdf)|*.pdf|pdf|contrato",
         "c.pdf",
         {"contrato", "T", "c.pdf", "--anexo", "c-anexo.pdf"},
         {"c.pdf", "c-anexo.pdf"},
         "Generado c.pdf y el anexo informativo."},
        {1,
         3,
         {"contrato-plantilla", "practica", "T"},
         "Generar contrato PDF|PDF (*.pdf)|*.pdf|pdf|contrato",
         "c.pdf",
         {"contrato", "T", "c.pdf", "--anexo", "c-anexo.pdf"},
         {"c.pdf", "c-anexo.pdf"},
         "Generado c.pdf y el anexo informativo."},
        {2,
         0,
         {"confidencialidad-plantilla", "T"},
         "Generar acuerdo|HTML (*.html)|*.html|html|acuerdo",
         "a.html",
         {"confidencialidad", "T", "a.html"},
         {"a.html"},
         "Generado a.html."},
        {3,
         0,
         {"red-plantilla", "T"},
         "Generar solicitud XML|XML (*.xml)|*.xml|xml|siltra",
         "s.xml",
         {"red-tramos", "T", "s.xml", "--esquemas", "X"},
         {"s.xml"},
         "Generado s.xml."},
        {3,
         1,
         {"red-plantilla", "T"},
         "Generar bases XML|XML (*.xml)|*.xml|xml|siltra",
         "b.xml",
         {"red-bases", "T", "b.xml", "--esquemas", "X"},
         {"b.xml"},
         "Generado b.xml."},
        {3,
         2,
         {"red-plantilla", "T"},
         "Generar fichero CRA|CRA (*.CRA)|*.CRA|CRA|CRA202412001",
         "r.CRA",
         {"red-cra", "T", "r.CRA"},
         {"r.CRA"},
         "Generado r.CRA."},
    };
    std::size_t filas = 0;
    for (const TPestanaFicha& fila : Pestanas())
        filas += fila.Modalidades.size();
    EXPECT_EQ(std::size(casos), filas) << "every (tab, modality) has its case here";

    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Dialogo);
        const fs::path destino = FCarpeta / std::to_string(caso.Pestana * 10 + caso.Modalidad);
        fs::create_directory(destino);
        Pestana(caso.Pestana);
        Modalidad(caso.Modalidad);
        FDialogos->Respuestas.clear();
        if (FVentana->FichaActual())
            FDialogos->Respuestas.push_back(true); // replace the visible ficha; reuse nothing
        FVentana->NuevaFichaClick();
        Esperar();
        ASSERT_TRUE(FDialogos->Errores.empty()) << FDialogos->Errores.front();
        EXPECT_EQ(normalizar(llamadas.back(), destino), caso.Plantilla);

        Generar((destino / caso.Salida).string());
        ASSERT_TRUE(FDialogos->Errores.empty()) << FDialogos->Errores.front();
        EXPECT_EQ(FDialogos->DialogosArchivo.back(), caso.Dialogo + "|nuevo");
        Lista esperados = caso.Generacion;
        std::replace(esperados.begin(), esperados.end(), std::string("X"), xsd);
        EXPECT_EQ(normalizar(llamadas.back(), destino), esperados);
        std::set<std::string> escritos;
        for (const auto& entrada : fs::directory_iterator(destino)) {
            escritos.insert(entrada.path().filename().string());
            EXPECT_GT(fs::file_size(entrada.path()), 0u) << entrada.path();
        }
        EXPECT_EQ(escritos, caso.Documentos);
        EXPECT_EQ(Texto("Estado"), caso.Estado);
    }
}

class TGeneracionRegistrada : public TGeneracionPrueba {
protected:
    void SetUp() override {
        TGeneracionPrueba::SetUp();
        FVentana = std::make_unique<TfrmSalariano>(nullptr, FDialogos, EjecutorRegistro());
        ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", FRegistro.string());
    }
    fs::path FRegistro = FCarpeta / "registro";
};

TEST_F(TGeneracionRegistrada, ArgumentosPorPestanaYFichaPrivadaAntesDelTrabajo) {
    FCarpeta.Escribir("contrato.json", R"({"modalidad":"temporal","nota":"Peña"})");
    FVentana->CargarDatos(1, Ruta("contrato.json"));
    FVentana->SetFormularioSepe(Ruta("modelo.pdf"));
    // The engine waits, so the work file can be looked at while the job runs.
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", Ruta("sigue"));
    FVentana->GenerarEnRuta(Ruta("c.pdf"));
    ASSERT_TRUE(EsperarHasta([&] { return ArgumentosRegistrados(FRegistro).size() == 7; }));
    const auto args = ArgumentosRegistrados(FRegistro);
    EXPECT_EQ(args, (std::vector<std::string>{"contrato", args[1], Ruta("c.pdf"), "--modelo",
                                              Ruta("modelo.pdf"), "--anexo", Ruta("c-anexo.pdf")}));
    struct stat estado {};
    ASSERT_EQ(stat(args[1].c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 0777, 0600u);
    EXPECT_EQ(LeerArchivoBinario(args[1]), BytesFicha(*FVentana->FichaActual()));

    // A second job is refused and leaves no work file of its own.
    EXPECT_EQ(Fallo([&] { FVentana->GenerarEnRuta(Ruta("otro.pdf")); }),
              "Ya hay un documento en preparación.");
    EXPECT_EQ(ArchivosDeTrabajo(), FTrabajosPrevios + 1);
    FCarpeta.Escribir("sigue", "");
    Esperar();
    EXPECT_FALSE(fs::exists(args[1]));

    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", "");
    FCarpeta.Escribir("ss.json", R"({"referencia":"../../etc/x"})");
    FVentana->CargarDatos(3, Ruta("ss.json"));
    FVentana->SetEsquemas(Ruta("xsd/"));
    Modalidad(1);
    FVentana->GenerarEnRuta(Ruta("bases.xml"));
    Esperar();
    EXPECT_EQ(ArgumentosRegistrados(FRegistro),
              (std::vector<std::string>{"red-bases", ArgumentosRegistrados(FRegistro)[1],
                                        Ruta("bases.xml"), "--esquemas", Ruta("xsd/")}));
    // A reference names a file; it never points the dialog at another folder.
    Modalidad(2);
    FVentana->GenerarFicheroClick();
    EXPECT_EQ(FDialogos->DialogosArchivo.back(),
              "Generar fichero CRA|CRA (*.CRA)|*.CRA|CRA|.._.._etc_x|nuevo");
}

TEST_F(TGeneracionRegistrada, UnFalloConservaElResultadoAnterior) {
    FCarpeta.Escribir("nomina.json", R"({"tipo":"extra"})");
    FVentana->CargarDatos(0, Ruta("nomina.json"));
    FVentana->GenerarEnRuta(Ruta("enero"));
    Esperar();
    // Without an extension the receipt gets one added.
    EXPECT_EQ(ArgumentosRegistrados(FRegistro)[4], Ruta("enero.html"));
    FVentana->ActualizarControles();
    ASSERT_TRUE(Activo("AbrirResultado"));

    ConfigurarMotor("ALMACORA_MOTOR_FALLO", "Falta el NIF del trabajador.");
    FVentana->GenerarEnRuta(Ruta("febrero.json"));
    Esperar();
    EXPECT_EQ(Texto("Estado"), "Revisa los datos de la ficha.");
    EXPECT_EQ(FDialogos->Errores.back(), "Falta el NIF del trabajador.");
    EXPECT_FALSE(fs::exists(ArgumentosRegistrados(FRegistro)[1]));
    FVentana->AbrirResultadoClick();
    EXPECT_EQ(FDialogos->Abiertos, std::vector<std::string>{Ruta("enero.html")});
}

// A job that does not succeed leaves no new file under the names it was
// given (output and receipt), keeps what was there before, and its status
// line says what failed: only the engine's own refusal blames the ficha.
TEST_F(TGeneracionRegistrada, UnTrabajoSinExitoNoDejaSalidasNuevas) {
    FCarpeta.Escribir("nomina.json", R"({"tipo":"ordinaria"})");
    FVentana->CargarDatos(0, Ruta("nomina.json"));
    const std::string sinResultado = "El motor de generación no entregó su resultado.";
    const struct {
        const char* Nombre;
        const char* Fallo; // ALMACORA_MOTOR_FALLO
        const char* Modo;  // ALMACORA_MOTOR_SIN_SALIDA
        bool Cancelar;
        std::string Estado, Mensaje;
    } casos[] = {
        {"cancelado", "", "", true, "Operación cancelada.", ""},
        {"sale con 1 tras escribir a medias", "Falta el NIF del trabajador.", "parcial", false,
         "Revisa los datos de la ficha.", "Falta el NIF del trabajador."},
        {"sale con 0 y salidas vacías", "", "vacia", false, sinResultado,
         "El motor de generación dejó vacío el archivo " + Ruta("n.json") + "."},
        {"sale con 0 sin el recibo", "", "parcial", false, sinResultado,
         "El motor de generación terminó sin escribir el archivo " + Ruta("n.html") + "."},
        {"sale con 0 sin nada", "", "ninguna", false, sinResultado,
         "El motor de generación terminó sin escribir el archivo " + Ruta("n.json") + "."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        LimpiarMotor();
        FDialogos->Errores.clear();
        ConfigurarMotor("ALMACORA_MOTOR_FALLO", caso.Fallo);
        ConfigurarMotor("ALMACORA_MOTOR_SIN_SALIDA", caso.Modo);
        if (caso.Cancelar)
            ConfigurarMotor("ALMACORA_MOTOR_ESPERA", Ruta("nunca"));
        const auto antes = FCarpeta.Escribir("previo.txt", "de antes");
        FVentana->GenerarEnRuta(Ruta("n.json"));
        if (caso.Cancelar) {
            // The engine writes its documents before it waits.
            ASSERT_TRUE(EsperarHasta([&] { return fs::exists(Ruta("n.html")); }));
            Control<QPushButton>(*FVentana, "CancelarTrabajo")->click();
        }
        Esperar();
        EXPECT_EQ(Texto("Estado"), caso.Estado);
        EXPECT_EQ(FDialogos->Errores, caso.Mensaje.empty()
                                          ? std::vector<std::string>{}
                                          : std::vector<std::string>{caso.Mensaje});
        EXPECT_FALSE(fs::exists(Ruta("n.json")));
        EXPECT_FALSE(fs::exists(Ruta("n.html")));
        EXPECT_EQ(FCarpeta.Leer("previo.txt"), "de antes");
        EXPECT_FALSE(Activo("AbrirResultado"));
    }
    LimpiarMotor();

    // An engine that cannot be run at all is not the ficha's fault either.
    FVentana = std::make_unique<TfrmSalariano>(
        nullptr, FDialogos, [](const std::vector<std::string>& AArgs, TCancelacionMotor& AC) {
            EjecutarMotorEn("/no/existe/motor-salariano", AArgs, &AC);
        });
    FVentana->CargarDatos(0, Ruta("nomina.json"));
    FVentana->GenerarEnRuta(Ruta("n.json"));
    Esperar();
    EXPECT_EQ(Texto("Estado"), "No se pudo ejecutar el motor de generación.");
    EXPECT_EQ(FDialogos->Errores.back(),
              "Falta el motor de Salariano. Abre la aplicación desde su carpeta completa.");
    ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", FRegistro.string());
    FVentana = std::make_unique<TfrmSalariano>(nullptr, FDialogos, EjecutorRegistro());
    FVentana->CargarDatos(0, Ruta("nomina.json"));
    // With its documents written, the same ficha generates as before.
    ConfigurarMotor("ALMACORA_MOTOR_SIN_SALIDA", "");
    FVentana->GenerarEnRuta(Ruta("marzo.json"));
    Esperar();
    EXPECT_EQ(Texto("Estado"), "Generado marzo.json y el recibo HTML.");
}

// Without the engine beside the program, generating and "Nueva ficha" say so
// before any dialog asks for a name or a choice.
TEST(GeneracionSinMotor, FaltaElMotorAntesDeCualquierDialogo) {
    CarpetaTemporal carpeta;
    auto dialogos = std::make_shared<TDialogosPrueba>();
    escritorio::TfrmSalariano ventana(nullptr, dialogos); // the real engine: none beside the tests
    ventana.CargarDatos(0, carpeta.Escribir("ficha.json", R"({"a":"1"})").string());
    for (const char* boton : {"GenerarFichero", "NuevaFicha"}) {
        dialogos->Errores.clear();
        Control<QPushButton>(ventana, boton)->click();
        EXPECT_EQ(dialogos->Errores,
                  std::vector<std::string>{
                      "Falta el motor de Salariano. Abre la aplicación desde su carpeta completa."})
            << boton;
    }
    EXPECT_TRUE(dialogos->DialogosArchivo.empty());
    EXPECT_TRUE(dialogos->Preguntas.empty());
}

} // namespace
} // namespace almacora::pruebas
