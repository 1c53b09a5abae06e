/*
 * Exercises the demonstration engine as a separate executable run through EjecutarMotorEn inside a
 * temporary folder. The tests check the templates the engine writes, the payroll chain from ficha
 * to exchange file to social-security files, contract and agreement generation, and the exact
 * message for each kind of bad input. The last test ties the engine's action table to the desk's
 * tab table in both directions. Fixture helpers turn an engine failure into its message and
 * compare written fichas with the desk's own serialization.
 */
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor-demo/Demo.h"
#include "escritorio/motor/NominaMotor.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <gtest/gtest.h>
#include <map>

using namespace almacora;
namespace fs = std::filesystem;

namespace {

// Each test gets its own CarpetaTemporal, so file names such as "contrato.json" can be reused
// across tests.
class TMotorDemo : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal FCarpeta;

    std::string Ruta(std::string_view ANombre) const { return (FCarpeta / ANombre).string(); }
    void Motor(const std::vector<std::string>& AArgumentos) const {
        // MOTOR_DEMO names the engine executable, and failures surface from EjecutarMotorEn as
        // exceptions.
        EjecutarMotorEn(MOTOR_DEMO, AArgumentos);
    }
    // Only EAlmacora is turned into its message. Any other exception escapes and fails the test.
    // "sin error" lets a test compare a successful run against an expected message.
    std::string Fallo(const std::vector<std::string>& AArgumentos) const {
        try {
            Motor(AArgumentos);
        } catch (const EAlmacora& e) {
            return e.what();
        }
        return "sin error";
    }
    // A template as the desk receives it: one object, never an exchange file,
    // written in the desk's own format.
    TValorJson Plantilla(const std::vector<std::string>& AArgumentos, const std::string& ATrabajo) {
        Motor(AArgumentos);
        const TValorJson ficha = LeerFicha(ATrabajo);
        EXPECT_FALSE(EsIntercambioNominas(ficha));
        // The engine's bytes must equal BytesFicha of what was read back, so the engine writes
        // exactly the desk's format.
        EXPECT_EQ(BytesFicha(ficha), LeerArchivoBinario(ATrabajo));
        return ficha;
    }
    std::string Inicio(const std::string& ARuta, std::size_t ALargo) const {
        // substr clamps, so a file shorter than ALargo returns its whole content.
        return LeerArchivoBinario(ARuta).substr(0, ALargo);
    }
};

} // namespace

TEST_F(TMotorDemo, PlantillasDeNominaPorTipoConTodoLoQueConoceLaFicha) {
    // Iterates the desk's table, so a newly added payroll type is checked without editing this
    // test.
    for (const auto& modalidad : PestanaDeOrden("plantilla").Modalidades) {
        const std::string_view tipo = modalidad.Codigo;
        const std::string trabajo = Ruta("nomina-" + std::string(tipo) + ".json");
        const TValorJson ficha = Plantilla({"plantilla", std::string(tipo), trabajo}, trabajo);
        EXPECT_EQ(ficha.Buscar("tipo")->ComoTexto(), tipo);
        for (const char* clave : {"campos_disponibles", "campos", "tipos_irpf", "datos_meses",
                                  "liquidacion", "devengos", "cotizaciones", "meses_posteriores",
                                  "datos_revisados", "categorias", "id"})
            EXPECT_TRUE(ficha.Contiene(clave)) << tipo << " " << clave;
        // meses_posteriores must be present as null, not missing. The key loop above only checks
        // presence.
        EXPECT_TRUE(ficha.Buscar("meses_posteriores")->EsNulo());
        EXPECT_TRUE(ficha.Buscar("pagas_extra")->EsNumero());
        EXPECT_TRUE(ficha.Buscar("liquidacion")->Contiene("2024-12-31"));
        EXPECT_TRUE(LeerFechaIso(ficha.Buscar("periodo")->Buscar("fecha_pago")->ComoTexto()));
    }
}

TEST_F(TMotorDemo, PlantillasDeContratoConFormularioYPerfil) {
    // The profile has only a worker, so the generated fichas keep the template company.
    const std::string perfil = Ruta("perfil.json");
    EscribirFicha(perfil,
                  AnalizarJson(R"({"trabajador":{"nombre":"Íñigo Ruiz","nif":"00000000T"}})"));
    // A stub file with a PDF header is enough, because the engine only checks that the form
    // exists.
    const std::string modelo = FCarpeta.Escribir("modelo oficial.pdf", "%PDF-1.4\n").string();

    for (const auto& fila : PestanaDeOrden("contrato-plantilla").Modalidades) {
        const std::string_view modalidad = fila.Codigo;
        const std::string trabajo = Ruta("contrato.json");
        const TValorJson ficha =
            Plantilla({"contrato-plantilla", std::string(modalidad), trabajo}, trabajo);
        EXPECT_EQ(ficha.Buscar("modalidad")->ComoTexto(), modalidad);
        // The template dates (or a blank end for "indefinido") must make every modalidad last more
        // than four weeks.
        EXPECT_EQ(SuperaCuatroSemanas(ficha), TCuatroSemanas::csSi) << modalidad;
        EXPECT_EQ(ficha.Buscar("modelo")->ComoTexto(), "oficial SEPE");
    }
    const std::string trabajo = Ruta("contrato-perfil.json");
    const TValorJson ficha = Plantilla(
        {"contrato-plantilla", "temporal", trabajo, "--modelo", modelo, "--perfil", perfil},
        trabajo);
    EXPECT_EQ(ficha.Buscar("modelo")->ComoTexto(), modelo);
    EXPECT_EQ(TextoValor(*ficha.Buscar("trabajador")->Buscar("nombre")), "Íñigo Ruiz");

    const std::string acuerdo = Ruta("acuerdo.json");
    const TValorJson confidencial =
        Plantilla({"confidencialidad-plantilla", acuerdo, "--perfil", perfil}, acuerdo);
    // The same profile also applies to the agreement template.
    EXPECT_EQ(TextoValor(*confidencial.Buscar("trabajador")->Buscar("nif")), "00000000T");
}

TEST_F(TMotorDemo, CadenaDeNominaAIntercambioYSeguridadSocial) {
    const std::string ficha = Ruta("ficha.json");
    Motor({"plantilla", "ordinaria", ficha});
    const std::string nomina = Ruta("enero.json"), recibo = Ruta("enero.html");
    Motor({"calcular", ficha, nomina, "--recibo", recibo});
    const TValorJson intercambio = LeerFicha(nomina);
    EXPECT_TRUE(EsIntercambioNominas(intercambio));
    // 1808.34 earned, 53.34 exempt, 6.47 % contributions and 14.5 % IRPF on 1755.00.
    EXPECT_EQ(intercambio.Buscar("liquido")->ComoTexto(), "1440.32");
    EXPECT_EQ(Inicio(recibo, 15), "<!DOCTYPE html>");

    const std::string red = Ruta("red.json");
    const TValorJson ss =
        Plantilla({"red-plantilla", red, "--nomina", nomina, "--nomina", nomina}, red);
    EXPECT_EQ(ss.Buscar("trabajadores")->Cantidad(), 2u);
    EXPECT_EQ(ss.Buscar("referencia")->ComoTexto(), "CRA202412001");

    const std::string xsd = (FCarpeta / "xsd").string();
    // The schema folder must exist; it may be empty.
    fs::create_directory(xsd);
    Motor({"red-tramos", red, Ruta("tramos.xml"), "--esquemas", xsd});
    Motor({"red-bases", red, Ruta("bases.xml"), "--esquemas", xsd});
    Motor({"red-cra", red, Ruta("CRA202412001.CRA")});
    EXPECT_EQ(Inicio(Ruta("tramos.xml"), 5), "<?xml");
    EXPECT_NE(LeerArchivoBinario(Ruta("bases.xml")).find("<Dato tipo=\"C\" codigo=\"BASE_CC\">"),
              std::string::npos);
    // The CCC comes from the exchange file, which kept the template company's CCC.
    EXPECT_EQ(Inicio(Ruta("CRA202412001.CRA"), 14), "CAB28123456789");

    // A minimal response with one well-formed twelve-digit NAF.
    const std::string respuesta =
        FCarpeta
            .Escribir("respuesta.xml",
                      "<Respuesta><Trabajador><NAF>281234567840</NAF></Trabajador></Respuesta>")
            .string();
    const std::string leida = Ruta("leida.json");
    const TValorJson tramos =
        Plantilla({"red-leer-tramos", respuesta, leida, "--esquemas", xsd}, leida);
    EXPECT_EQ(TextoValor(*tramos.Buscar("trabajadores")->Elementos().at(0).Buscar("naf")),
              "281234567840");
}

TEST_F(TMotorDemo, ContratoAnexoYAcuerdo) {
    const std::string contrato = Ruta("contrato.json"), acuerdo = Ruta("acuerdo.json");
    Motor({"contrato-plantilla", "practica", contrato});
    Motor({"contrato", contrato, Ruta("contrato.pdf"), "--anexo", Ruta("contrato-anexo.pdf")});
    // Without --anexo, only the main PDF is written.
    Motor({"contrato", contrato, Ruta("sin anexo.pdf")});
    EXPECT_EQ(Inicio(Ruta("contrato.pdf"), 5), "%PDF-");
    EXPECT_EQ(Inicio(Ruta("contrato-anexo.pdf"), 5), "%PDF-");
    EXPECT_TRUE(fs::exists(Ruta("sin anexo.pdf")));
    // No annex file name is derived from the output name.
    EXPECT_FALSE(fs::exists(Ruta("sin anexo-anexo.pdf")));
    const std::string pdf = LeerArchivoBinario(Ruta("contrato.pdf"));
    EXPECT_TRUE(pdf.ends_with("%%EOF\n"));

    Motor({"confidencialidad-plantilla", acuerdo});
    Motor({"confidencialidad", acuerdo, Ruta("acuerdo.html")});
    EXPECT_NE(LeerArchivoBinario(Ruta("acuerdo.html")).find("Lucía Martínez Peña"),
              std::string::npos);
}

// Each case expects the exact message text, so wording changes in the engine must be mirrored
// here.
TEST_F(TMotorDemo, EntradaNoValidaDaUnaLineaDeErrorYFalla) {
    const std::string ficha = Ruta("ficha.json");
    Motor({"plantilla", "ordinaria", ficha});
    FCarpeta.Escribir("lista.json", "[1]");
    FCarpeta.Escribir(
        "roto.json", R"({"trabajador":{"nif":"1"},"devengos":[{"unidades":"2","precio":"doce"}]})");
    FCarpeta.Escribir("intercambio.json", R"({"formato":"SALARIANO","ccc":"1"})");
    FCarpeta.Escribir("sin-ccc.json", R"({"formato":"SALARIANO","ccc":""})");
    const std::pair<std::vector<std::string>, std::string> casos[] = {
        {{}, "Falta la orden."},
        {{"imprimir"}, "Orden desconocida: imprimir."},
        {{"plantilla", "mensual", Ruta("x.json")}, "Tipo de nómina desconocido: mensual."},
        {{"plantilla", "ordinaria"}, "plantilla espera 2 argumentos y ha recibido 1."},
        {{"contrato-plantilla", "fijo", Ruta("x.json")},
         "Modalidad de contrato desconocida: fijo."},
        {{"contrato-plantilla", "temporal", Ruta("x.json"), "--modelo", Ruta("no.pdf")},
         "No se encuentra el formulario oficial " + Ruta("no.pdf") + "."},
        {{"confidencialidad-plantilla", Ruta("x.json"), "--modelo", ficha},
         "La opción --modelo no vale para confidencialidad-plantilla."},
        {{"calcular", ficha, Ruta("n.json")}, "calcular necesita --recibo."},
        {{"calcular", Ruta("lista.json"), Ruta("n.json"), "--recibo", Ruta("n.html")},
         "No se pudo leer la ficha: La ficha " + Ruta("lista.json") +
             " debe contener un objeto válido."},
        {{"calcular", Ruta("roto.json"), Ruta("n.json"), "--recibo", Ruta("n.html")},
         "El devengo 1 (precio) no es un importe válido: «doce»."},
        {{"red-plantilla", Ruta("x.json"), "--nomina", ficha},
         ficha + " no es un intercambio de nóminas de Salariano."},
        {{"red-plantilla", Ruta("x.json"), "--nomina", Ruta("sin-ccc.json"), "--nomina",
          Ruta("intercambio.json")},
         "Los intercambios de nóminas son de cuentas de cotización distintas."},
        {{"red-cra", Ruta("intercambio.json"), Ruta("x.CRA")},
         "La ficha es un intercambio de nóminas, no una ficha editable."},
        {{"red-tramos", ficha, Ruta("x.xml"), "--esquemas", Ruta("no-hay")},
         "No existe la carpeta de esquemas XSD " + Ruta("no-hay") + "."},
        {{"contrato", ficha, Ruta("x.pdf")},
         "La ficha no es de un contrato: falta una modalidad válida."},
    };
    // The first argument is streamed so a failing case can be identified.
    for (const auto& [argumentos, mensaje] : casos)
        EXPECT_EQ(Fallo(argumentos), mensaje) << (argumentos.empty() ? "" : argumentos[0]);
    // Failing commands must not leave their output files behind.
    EXPECT_FALSE(fs::exists(Ruta("x.json")));
    EXPECT_FALSE(fs::exists(Ruta("n.json")));
}

// A row added to the document table needs the engine's action for each of its
// commands and, here, what its documents look like: each missing piece names
// the row. Then every row runs end to end with the lines the desk builds.
TEST_F(TMotorDemo, CadaFilaTieneAccionYDocumentoEsperado) {
    // The first bytes of a generation's output, and of its receipt or annex.
    const std::map<std::string_view, std::string_view> inicios = {
        {"calcular", "{"},       {"contrato", "%PDF-"},  {"confidencialidad", "<!DOCTYPE html>"},
        {"red-tramos", "<?xml"}, {"red-bases", "<?xml"}, {"red-cra", "CAB"},
    };
    // The form stub and the empty schema folder serve every row.
    const std::string modelo = FCarpeta.Escribir("modelo.pdf", "%PDF-1.4\n").string();
    const std::string xsd = (FCarpeta / "xsd").string();
    fs::create_directory(xsd);
    int numero = 0;
    for (const TPestanaFicha& pestana : Pestanas()) {
        for (const TModalidadFicha& modalidad : pestana.Modalidades) {
            const std::string fila =
                std::string(pestana.Titulo) + " / " + std::string(modalidad.Titulo);
            SCOPED_TRACE(fila);
            const TDocumentoFicha& documento = modalidad.Documento;
            // Both the template command and the document command of each row need an engine
            // action.
            for (const std::string_view orden : {pestana.OrdenPlantilla, documento.Orden})
                if (!demo::Acciones().count(orden))
                    ADD_FAILURE() << "La fila " << fila << " no tiene acción del motor para "
                                  << orden << ".";
            const auto inicio = inicios.find(documento.Orden);
            // A row with no expected prefix is reported and not run, because its output cannot be
            // checked.
            if (inicio == inicios.end()) {
                ADD_FAILURE() << "La fila " << fila << " no dice qué documento espera de "
                              << documento.Orden << ".";
                continue;
            }
            // numero gives each row its own ficha and output files, so rows cannot read each
            // other's outputs.
            const std::string trabajo = Ruta("fila" + std::to_string(++numero) + ".json");
            // The command lines come from the desk's own builders, so the test runs what the desk
            // would run.
            Plantilla(LineaPlantilla(pestana, modalidad, trabajo, modelo, {}), trabajo);
            const TSalidasDocumento salidas = SalidasDocumento(
                documento,
                Ruta("salida" + std::to_string(numero) + "." + std::string(documento.Extension)),
                true);
            Motor(LineaGeneracion(pestana, documento, trabajo, salidas, modelo, xsd));
            EXPECT_EQ(Inicio(salidas.Salida, inicio->second.size()), inicio->second);
            // The receipt, written to salidas.Resultado, must be an HTML page.
            if (documento.Recibo) {
                EXPECT_EQ(Inicio(salidas.Resultado, 15), "<!DOCTYPE html>");
            }
            if (documento.Anexo) {
                EXPECT_EQ(Inicio(salidas.Anexo, 5), "%PDF-");
            }
        }
        // A tab's response-reading command is checked once per tab, outside the modalidad loop.
        if (!pestana.OrdenLeerRespuesta.empty() &&
            !demo::Acciones().count(pestana.OrdenLeerRespuesta))
            ADD_FAILURE() << "La fila " << pestana.Titulo << " no tiene acción del motor para "
                          << pestana.OrdenLeerRespuesta << ".";
    }
    // Nothing the table does not name either.
    for (const auto& [orden, accion] : demo::Acciones())
        EXPECT_NO_THROW(PestanaDeOrden(orden)) << orden;
}
