/*
 * Checks that the tab rows decide what the desk sends to the engine. For every tab and modality,
 * the lines built by LineaPlantilla, LineaGeneracion and LineaLectura are read back by
 * LeerLineaMotor into the same parts. Fixed cases pin the exact arguments and their order. The row
 * list sets the bounds for Pestana and PestanaDeOrden, and the README, the manual page and the
 * AppStream metadata must name every command and tab.
 */
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "escritorio/ficha/DocumentosFicha.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace almacora;

namespace {

using TLinea = std::vector<std::string>;

// Labels each row as "tab / modality" for SCOPED_TRACE, so a failure inside the nested loops names
// the row that caused it.
std::string NombreFila(const TPestanaFicha& APestana, const TModalidadFicha& AModalidad) {
    return std::string(APestana.Titulo) + " / " + std::string(AModalidad.Titulo);
}

} // namespace

// Every line the desk builds from a row, with every option the row takes, is
// one the engine side reads back to the same parts.
TEST(DocumentosFicha, CadaLineaConstruidaSeLeeConLasMismasReglas) {
    for (const TPestanaFicha& pestana : Pestanas()) {
        for (const TModalidadFicha& modalidad : pestana.Modalidades) {
            SCOPED_TRACE(NombreFila(pestana, modalidad));
            // "--nomina" repeats; "--perfil" takes one file.
            const bool varios = OpcionReutilizacion(pestana.Reutilizacion) == "--nomina";
            const TLinea reutilizados =
                varios ? TLinea{"/r/uno.json", "/r/dos.json"} : TLinea{"/r/uno.json"};
            // The work file must come back as the last positional. The form path must come back
            // only for tabs with FormularioSepe set, and as an empty string for the others.
            const TLineaMotor plantilla = LeerLineaMotor(LineaPlantilla(
                pestana, modalidad, "/t/trabajo.json", "/f/modelo.pdf", reutilizados));
            EXPECT_EQ(plantilla.Orden, pestana.OrdenPlantilla);
            EXPECT_EQ(plantilla.Posicionales.back(), "/t/trabajo.json");
            EXPECT_EQ(plantilla.FormularioSepe, pestana.FormularioSepe ? "/f/modelo.pdf" : "");

            const TDocumentoFicha& documento = modalidad.Documento;
            // With true, the outputs derived from "/s/mes.json" are "/s/mes.html" for the receipt
            // and "/s/mes-anexo.pdf" for the annex. The checks below expect each one only when the
            // document asks for it.
            const TSalidasDocumento salidas = SalidasDocumento(documento, "/s/mes.json", true);
            const TLineaMotor generacion = LeerLineaMotor(LineaGeneracion(
                pestana, documento, "/t/trabajo.json", salidas, "/f/modelo.pdf", "/x"));
            EXPECT_EQ(generacion.Orden, documento.Orden);
            // The positionals are exactly the work file and then the output. Receipt, annex and
            // schemas must travel as options, never as extra positionals.
            EXPECT_EQ(generacion.Posicionales, (TLinea{"/t/trabajo.json", "/s/mes.json"}));
            EXPECT_EQ(generacion.Recibo, documento.Recibo ? "/s/mes.html" : "");
            EXPECT_EQ(generacion.Anexo, documento.Anexo ? "/s/mes-anexo.pdf" : "");
            EXPECT_EQ(generacion.Esquemas, documento.Esquemas ? "/x" : "");
            // Looking a document's order up again must give the tab that built it.
            EXPECT_EQ(PestanaDeOrden(documento.Orden).Titulo, pestana.Titulo);
        }
        // Only tabs that have an order for reading a response get a reading line. That line must
        // carry the schema folder through to Esquemas.
        if (!pestana.OrdenLeerRespuesta.empty()) {
            EXPECT_EQ(LeerLineaMotor(LineaLectura(pestana, "/r.xml", "/t.json", "/x")).Esquemas,
                      "/x");
        }
    }
}

TEST(DocumentosFicha, LineasQueEnviaElEscritorio) {
    const TPestanaFicha& nominas = PestanaDeOrden("plantilla");
    const TPestanaFicha& contratos = PestanaDeOrden("contrato-plantilla");
    const TPestanaFicha& red = PestanaDeOrden("red-plantilla");
    // The same document serves both annex cases, so the only difference between them is the flag
    // passed to SalidasDocumento.
    const auto& anexo = contratos.Modalidades.at(0).Documento;
    const struct {
        const char* Caso;
        TLinea Linea, Esperada;
    } casos[] = {
        {"paga extra",
         LineaPlantilla(nominas, nominas.Modalidades.at(1), "t.json", "m.pdf", {}),
         {"plantilla", "extra", "t.json"}},
        {"--modelo antes de --perfil",
         LineaPlantilla(contratos, contratos.Modalidades.at(1), "t.json", "m.pdf", {"p.json"}),
         {"contrato-plantilla", "temporal", "t.json", "--modelo", "m.pdf", "--perfil", "p.json"}},
        {"tres intercambios",
         LineaPlantilla(red, red.Modalidades.at(0), "t.json", "", {"a", "b", "c"}),
         {"red-plantilla", "t.json", "--nomina", "a", "--nomina", "b", "--nomina", "c"}},
        {"recibo junto a la salida",
         LineaGeneracion(
             nominas, nominas.Modalidades.at(0).Documento, "t.json",
             SalidasDocumento(nominas.Modalidades.at(0).Documento, "/d/enero.json", true), "", ""),
         {"calcular", "t.json", "/d/enero.json", "--recibo", "/d/enero.html"}},
        {"anexo pedido",
         LineaGeneracion(contratos, anexo, "t.json",
                         SalidasDocumento(anexo, "/d/contrato.pdf", true), "m.pdf", ""),
         {"contrato", "t.json", "/d/contrato.pdf", "--modelo", "m.pdf", "--anexo",
          "/d/contrato-anexo.pdf"}},
        {"sin anexo",
         LineaGeneracion(contratos, anexo, "t.json",
                         SalidasDocumento(anexo, "/d/contrato.pdf", false), "", ""),
         {"contrato", "t.json", "/d/contrato.pdf"}},
        {"respuesta TGSS",
         LineaLectura(red, "r.xml", "t.json", "/xsd"),
         {"red-leer-tramos", "r.xml", "t.json", "--esquemas", "/xsd"}},
    };
    // Each line is compared as a whole vector, so a missing, extra or reordered argument fails. In
    // "paga extra", for example, the form "m.pdf" is given but the expected line has no --modelo.
    for (const auto& caso : casos)
        EXPECT_EQ(caso.Linea, caso.Esperada) << caso.Caso;
}

// No tab count anywhere: the rows are the tabs, and a number past them is refused.
TEST(DocumentosFicha, LasFilasSonLasPestanas) {
    // The count comes from the rows themselves. Index cantidad - 1 is the last valid tab, while
    // cantidad and -1 must throw EArgumento, as must an order that no row has.
    const int cantidad = static_cast<int>(Pestanas().size());
    EXPECT_NO_THROW(Pestana(cantidad - 1));
    EXPECT_THROW(Pestana(cantidad), EArgumento);
    EXPECT_THROW(Pestana(-1), EArgumento);
    EXPECT_THROW(PestanaDeOrden("imprimir"), EArgumento);
    const auto ordenes = OrdenesMotor();
    EXPECT_EQ(ordenes.front(), "plantilla");
    // "contrato" must appear exactly once in the list of engine commands.
    EXPECT_EQ(std::count(ordenes.begin(), ordenes.end(), "contrato"), 1);
}

// What tells a reader about the engine and the tabs follows the rows: the
// README and the manual page name every command, the AppStream metadata every tab.
TEST(DocumentosFicha, LaDocumentacionNombraCadaFila) {
    // Paths are taken from RAIZ_FUENTES, so the test reads the files in the source tree.
    const auto leer = [](const char* ARuta) {
        return LeerArchivoBinario(std::filesystem::path(RAIZ_FUENTES) / ARuta);
    };
    const std::string readme = leer("README.md");
    const std::string manual = leer("empaquetado/man/salariano.1");
    const std::string metadatos = leer("empaquetado/com.almacora.salariano.metainfo.xml");
    for (const std::string& orden : OrdenesMotor()) {
        EXPECT_NE(readme.find("`" + orden + "`"), std::string::npos)
            << "README.md no nombra la orden " << orden;
        // The manual page writes each hyphen as "\-", so the command is escaped to match, e.g.
        // "red-plantilla" becomes "red\-plantilla".
        std::string escapada;
        for (const char letra : orden)
            escapada += letra == '-' ? std::string("\\-") : std::string(1, letra);
        // A command counts as named when it stands alone on a .B line, or when it is the first
        // word of a .BR line followed by a space.
        const bool enManual = manual.find("\n.B " + escapada + "\n") != std::string::npos ||
                              manual.find("\n.BR " + escapada + " ") != std::string::npos;
        EXPECT_TRUE(enManual) << "salariano.1 no nombra la orden " << orden;
    }
    for (const TPestanaFicha& pestana : Pestanas())
        EXPECT_NE(metadatos.find(pestana.Titulo), std::string::npos)
            << "los metadatos no nombran la pestaña " << pestana.Titulo;
}
