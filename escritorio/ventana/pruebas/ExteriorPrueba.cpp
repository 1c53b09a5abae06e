// Fichas from outside the window (command line, drop), the title that names
// the visible ficha, and the copies of unsaved fichas on a closing signal.
#include "SoporteVentana.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ventana/SenalesCierre.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>

namespace almacora::pruebas {
namespace {

namespace fs = std::filesystem;
using escritorio::TfrmSalariano;

class TExteriorPrueba : public ::testing::Test {
protected:
    void SetUp() override {
        LimpiarMotor();
        setenv("TMPDIR", FTemporal.Ruta().c_str(), 1);
        ConfigurarMotor("ALMACORA_REGISTRO_MOTOR", (FTemporal / "registro").string());
        ConfigurarMotor("ALMACORA_MOTOR_FICHA",
                        FCarpeta.Escribir("plantilla.json", R"({"nombre":"plantilla"})").string());
    }
    void TearDown() override {
        LimpiarMotor();
        unsetenv("TMPDIR");
    }

    std::string Ficha(std::string_view ANombre, std::string_view AJson) {
        return FCarpeta.Escribir(ANombre, AJson).string();
    }
    // Each tab's ficha file ("-" for none), the visible tab and the title.
    std::string Estado() {
        std::string resultado;
        for (int i = 0; i < Pestanas()->count(); ++i)
            resultado += (FVentana.ArchivoDePestana(i).empty() ? std::string("-")
                                                               : FVentana.ArchivoDePestana(i)) +
                         "|";
        return resultado + std::to_string(Pestanas()->currentIndex()) + "|" + Titulo();
    }
    std::string Titulo() {
        return FVentana.windowTitle().toStdString() + (FVentana.isWindowModified() ? " (*)" : "");
    }
    QTabBar* Pestanas() { return Control<QTabBar>(FVentana, "Pestanas"); }
    TVista Lista() { return Vista(FVentana, "Campos"); }
    QPlainTextEdit* Valor() { return Control<QPlainTextEdit>(FVentana, "ValorCampo"); }
    void Escribir(const char* ACampo, const char* ATexto) {
        const auto filas = Lista().Buscar(QString::fromUtf8(ACampo));
        ASSERT_EQ(filas.size(), 1) << ACampo;
        Lista().Elegir(filas.front());
        Valor()->setPlainText(QString::fromUtf8(ATexto));
    }
    void Soltar(const std::vector<std::string>& ARutas) {
        QMimeData datos;
        QList<QUrl> direcciones;
        for (const std::string& ruta : ARutas)
            direcciones << QUrl::fromLocalFile(QString::fromStdString(ruta));
        datos.setUrls(direcciones);
        QDragEnterEvent entrar(QPoint(10, 10), Qt::CopyAction, &datos, Qt::LeftButton,
                               Qt::NoModifier);
        QApplication::sendEvent(&FVentana, &entrar);
        EXPECT_TRUE(entrar.isAccepted());
        QDropEvent caer(QPointF(10, 10), Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&FVentana, &caer);
    }

    CarpetaTemporal FCarpeta, FTemporal;
    std::shared_ptr<TDialogosPrueba> FDialogos = std::make_shared<TDialogosPrueba>();
    TfrmSalariano FVentana{nullptr, FDialogos, EjecutorRegistro()};
};

// Each ficha goes to the tab its content names without doubt, else to the
// visible tab; one per tab (the rest are named); a file that is no ficha is
// refused and nothing changes.
TEST_F(TExteriorPrueba, CadaFichaASuPestanaYUnaPorPestana) {
    FVentana.show();
    Pestanas()->setCurrentIndex(2);
    const std::string nomina = Ficha("enero.json", R"({"tipo":"extra","nombre":"Ana"})");
    const std::string contrato = Ficha("contrato.json", R"({"modalidad":"practica"})");
    const std::string otra = Ficha("febrero.json", R"({"tipo":"ordinaria"})");
    FVentana.AbrirFichas({nomina, contrato, otra});
    EXPECT_EQ(FVentana.ArchivoDePestana(0), nomina);
    EXPECT_EQ(FVentana.ArchivoDePestana(1), contrato);
    EXPECT_EQ(Pestanas()->currentIndex(), 1);
    EXPECT_EQ(FDialogos->Errores,
              std::vector<std::string>{
                  "Cada pestaña abre una sola ficha a la vez; no se abrieron: febrero.json."});
    EXPECT_EQ(Titulo(), "contrato.json[*] — Salariano");

    // Nothing in it names a tab: the visible one takes it.
    Pestanas()->setCurrentIndex(3);
    const std::string libre = Ficha("tramos.json", R"({"tipo":"mensual","ccc":"1"})");
    FVentana.AbrirFichas({libre});
    EXPECT_EQ(FVentana.ArchivoDePestana(3), libre);

    // Not a ficha, an exchange file, a missing file: the error, and the window as it was.
    FDialogos->Errores.clear();
    const std::string antes = Estado();
    const std::string roto = Ficha("roto.json", "[1,2]");
    const std::string intercambio = Ficha("intercambio.json", R"({"formato":"SALARIANO"})");
    FVentana.AbrirFichas({roto, intercambio, (FCarpeta / "no-esta.json").string()});
    EXPECT_EQ(Estado(), antes);
    ASSERT_EQ(FDialogos->Errores.size(), 3U);
    EXPECT_EQ(FDialogos->Errores[0], "La ficha " + roto + " debe contener un objeto válido.");
    EXPECT_EQ(FDialogos->Errores[1], "Usa este intercambio en Nueva ficha de Seguridad Social.");
    EXPECT_EQ(JsonCompacto(*FVentana.FichaActual()), R"({"tipo":"mensual","ccc":"1"})");

    // Over a ficha, the usual question: No keeps it.
    FVentana.AbrirFichas({Ficha("marzo.json", R"({"tipo":"atrasos"})")});
    EXPECT_EQ(FDialogos->Preguntas.back(), "¿Sustituir la ficha visible?");
    EXPECT_EQ(FVentana.ArchivoDePestana(0), nomina);
    EXPECT_EQ(Pestanas()->currentIndex(), 0);
}

// A drop opens the same way; one on the value box too, never as its text.
TEST_F(TExteriorPrueba, UnaFichaSoltadaEnLaVentana) {
    FVentana.show();
    const std::string contrato = Ficha("contrato.json", R"({"modalidad":"temporal","a":"1"})");
    Soltar({contrato});
    EXPECT_EQ(FVentana.ArchivoDePestana(1), contrato);
    EXPECT_EQ(Pestanas()->currentIndex(), 1);

    const std::string nomina = Ficha("enero.json", R"({"tipo":"extra"})");
    Escribir("A", "escrito");
    QMimeData datos;
    datos.setUrls({QUrl::fromLocalFile(QString::fromStdString(nomina))});
    QDragEnterEvent entrar(QPoint(5, 5), Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Valor()->viewport(), &entrar);
    EXPECT_TRUE(entrar.isAccepted());
    QDropEvent caer(QPointF(5, 5), Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Valor()->viewport(), &caer);
    EXPECT_EQ(FVentana.ArchivoDePestana(0), nomina);
    EXPECT_EQ(Pestanas()->currentIndex(), 0);
    // Leaving the contract applied what was typed, and only that.
    Pestanas()->setCurrentIndex(1);
    EXPECT_EQ(JsonCompacto(*FVentana.FichaActual()), R"({"modalidad":"temporal","a":"escrito"})");
}

// The title names the visible tab's file and marks unsaved edits as the
// unsaved-changes question counts them: typing, applying, undoing back to
// the saved state, saving under another name, changing tab.
TEST_F(TExteriorPrueba, ElTituloSigueArchivoPestanaEdicionGuardadoYDeshacer) {
    FVentana.show();
    EXPECT_EQ(Titulo(), "Salariano");
    const std::string nomina = Ficha("enero.json", R"({"tipo":"extra","nombre":"Ana"})");
    FVentana.AbrirFichas({nomina});
    EXPECT_EQ(Titulo(), "enero.json[*] — Salariano");

    Escribir("Nombre", "Eva");
    EXPECT_EQ(Titulo(), "enero.json[*] — Salariano (*)"); // typed, not applied yet
    FVentana.AplicarValorClick();
    EXPECT_EQ(Titulo(), "enero.json[*] — Salariano (*)");
    Pestanas()->setCurrentIndex(2);
    EXPECT_EQ(Titulo(), "Salariano");
    Pestanas()->setCurrentIndex(0);
    EXPECT_EQ(Titulo(), "enero.json[*] — Salariano (*)");
    FVentana.DeshacerClick();
    EXPECT_EQ(Titulo(), "enero.json[*] — Salariano");
    FVentana.RehacerClick();
    EXPECT_EQ(Titulo(), "enero.json[*] — Salariano (*)");

    const std::string guardada = (FCarpeta / "enero-revisada.json").string();
    FDialogos->Archivos.push_back(guardada);
    FVentana.GuardarFichaClick();
    EXPECT_EQ(Titulo(), "enero-revisada.json[*] — Salariano");
    FVentana.DeshacerClick();
    EXPECT_EQ(Titulo(), "enero-revisada.json[*] — Salariano (*)");

    // A ficha the engine makes has no file yet.
    Pestanas()->setCurrentIndex(2);
    FVentana.NuevaFichaClick();
    ASSERT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
    EXPECT_EQ(Titulo(), "Ficha nueva[*] — Salariano");
}

// On a closing signal each unsaved ficha goes to a new file beside its own
// (a never-saved one to the folder of the last save); the files themselves
// and fichas without edits stay as they were.
TEST_F(TExteriorPrueba, LaSenalDejaCadaFichaSinGuardarEnUnArchivoNuevo) {
    FVentana.show();
    const std::string nomina = Ficha("enero.json", R"({"tipo":"extra","nombre":"Ana"})");
    const std::string contrato = Ficha("contrato.json", R"({"modalidad":"temporal"})");
    FVentana.AbrirFichas({nomina, contrato});
    CarpetaTemporal otra; // where the last save went
    FDialogos->Archivos.push_back((otra / "contrato-firmado.json").string());
    FVentana.GuardarFichaClick();
    Pestanas()->setCurrentIndex(0);
    Escribir("Nombre", "Eva");
    FVentana.AplicarValorClick();
    Pestanas()->setCurrentIndex(2);
    FVentana.NuevaFichaClick();
    ASSERT_TRUE(EsperarHasta([&] { return !FVentana.Procesando(); }));
    Escribir("Nombre", "Luz"); // typed and never applied: it goes too

    std::vector<std::string> lineas;
    {
        escritorio::TSenalesCierre senales(
            [&](int) { lineas = FVentana.GuardarCopiasSinGuardar(); });
        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_TRUE(EsperarHasta([&] { return senales.Recibida() != 0; }, 5000));
    }
    const auto copias = [](const fs::path& ALugar) {
        std::vector<fs::path> halladas;
        for (const auto& entrada : fs::directory_iterator(ALugar))
            if (entrada.path().filename().string().find(".sin-guardar-") != std::string::npos)
                halladas.push_back(entrada.path());
        return halladas;
    };
    const std::vector<fs::path> junto = copias(FCarpeta.Ruta()), nueva = copias(otra.Ruta());
    ASSERT_EQ(junto.size(), 1U);
    ASSERT_EQ(nueva.size(), 1U);
    EXPECT_TRUE(junto[0].filename().string().starts_with("enero.sin-guardar-"));
    EXPECT_EQ(JsonCompacto(LeerFicha(junto[0])), R"({"tipo":"extra","nombre":"Eva"})");
    EXPECT_TRUE(nueva[0].filename().string().starts_with("ficha.sin-guardar-"));
    EXPECT_EQ(JsonCompacto(LeerFicha(nueva[0])), R"({"nombre":"Luz"})");
    EXPECT_EQ(FCarpeta.Leer("enero.json"), R"({"tipo":"extra","nombre":"Ana"})");
    EXPECT_EQ(lineas,
              (std::vector<std::string>{
                  "la ficha sin guardar de «Nóminas» está en " + junto[0].string(),
                  "la ficha sin guardar de «Confidencialidad» está en " + nueva[0].string()}));
}

} // namespace
} // namespace almacora::pruebas
