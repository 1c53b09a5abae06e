// Printing from the viewer: the original pages with their text and links, a
// progress window whose Cancelar leaves nothing behind, the print queue fed
// with the PDF itself, and a print dialog wholly in Spanish.
#include "comun/Errores.h"
#include "escritorio/visorpdf/EnlacesPdf.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

namespace almacora::visorpdf {
namespace {

// The text pdftotext reads in a PDF file.
QString TextoDePdf(const std::filesystem::path& AArchivo) {
    QProcess proceso;
    proceso.start("pdftotext", {QString::fromStdString(AArchivo.string()), "-"});
    EXPECT_TRUE(proceso.waitForFinished(60000)) << "FALTA pdftotext (poppler-utils)";
    EXPECT_EQ(proceso.exitCode(), 0) << proceso.readAllStandardError().toStdString();
    return QString::fromUtf8(proceso.readAllStandardOutput());
}

class TImpresionPdf : public ::testing::Test {
protected:
    void SetUp() override {
        pruebas::CrearPdfConTitulares(FPdf, 4, {{1, 26, 300}, {2, 31, 120}, {3, 40, 200}});
        pruebas::AnadirEnlaces(
            FPdf, {{1, QRectF(60, 400, 100, 20), pruebas::TTipoEnlacePrueba::teDestino, 2, 100}});
        FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    }
    void AArchivo(QPrinter& AImpresora, const std::filesystem::path& ASalida, int ADesde,
                  int AHasta) {
        AImpresora.setOutputFormat(QPrinter::PdfFormat);
        AImpresora.setOutputFileName(QString::fromStdString(ASalida.string()));
        AImpresora.setPrintRange(QPrinter::PageRange);
        AImpresora.setFromTo(ADesde, AHasta);
    }

    pruebas::CarpetaTemporal FCarpeta;
    std::filesystem::path FPdf = FCarpeta / "ley.pdf";
    TfrmNominaVisorPdf FVisor{nullptr};
};

TEST_F(TImpresionPdf, UnArchivoRecibeLasPaginasOriginalesConSuTextoYEnlaces) {
    const auto salida = FCarpeta / "impreso.pdf";
    QPrinter impresora(QPrinter::HighResolution);
    AArchivo(impresora, salida, 2, 3);
    ASSERT_TRUE(FVisor.ImprimirEn(impresora));

    const QString texto = TextoDePdf(salida);
    for (const char* esta : {"Página 2", "Artículo 26.", "Página 3", "Artículo 31."})
        EXPECT_TRUE(texto.contains(esta)) << esta << " en:\n" << texto.toStdString();
    for (const char* otra : {"Página 1", "Página 4", "Artículo 40."})
        EXPECT_FALSE(texto.contains(otra)) << otra;
    EXPECT_LE(std::filesystem::file_size(salida), std::filesystem::file_size(FPdf));
    // The link of page 2 to page 3 now joins the copy's first and second pages.
    const TEnlacesPorPagina enlaces = LeerEnlacesPdf(salida);
    ASSERT_EQ(enlaces.size(), 2u);
    ASSERT_EQ(enlaces[0].size(), 1u);
    EXPECT_EQ(enlaces[0][0].PaginaDestino, 1);
}

TEST_F(TImpresionPdf, CancelarNoDejaArchivo) {
    const auto salida = FCarpeta / "cancelado.pdf";
    QPrinter impresora(QPrinter::HighResolution);
    AArchivo(impresora, salida, 1, 4);
    int pasos = 0;
    FVisor.AlAvanzarImpresion([&](QProgressDialog& AProgreso) {
        ++pasos;
        EXPECT_EQ(AProgreso.labelText(), "Imprimiendo…");
        AProgreso.cancel();
    });
    EXPECT_FALSE(FVisor.ImprimirEn(impresora));
    EXPECT_GE(pasos, 1);
    EXPECT_FALSE(std::filesystem::exists(salida));
}

// Through a print queue of a throwaway print server on loopback whose device is
// a file: what reaches the file is what the queue was sent.
TEST_F(TImpresionPdf, LaColaDeImpresionRecibeElPdfOriginal) {
    const QString cola = qEnvironmentVariable("ALMACORA_PRUEBA_CUPS_COLA");
    const std::filesystem::path salida =
        qEnvironmentVariable("ALMACORA_PRUEBA_CUPS_SALIDA").toStdString();
    ASSERT_FALSE(cola.isEmpty() || salida.empty())
        << "FALTA el servidor de impresión de prueba (fixture cups)";
    std::filesystem::remove(salida);
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setOutputFormat(QPrinter::NativeFormat);
    impresora.setPrinterName(cola);
    impresora.setDocName("Ley");
    impresora.setPrintRange(QPrinter::PageRange);
    impresora.setFromTo(3, 3);
    ASSERT_TRUE(FVisor.ImprimirEn(impresora));
    // The server writes the job to the file once it has the whole of it.
    QElapsedTimer reloj;
    reloj.start();
    while ((!std::filesystem::exists(salida) || std::filesystem::file_size(salida) == 0) &&
           reloj.elapsed() < 20000)
        QTest::qWait(50);
    QTest::qWait(200);
    ASSERT_TRUE(std::filesystem::exists(salida));
    const QString texto = TextoDePdf(salida);
    EXPECT_TRUE(texto.contains("Artículo 31.")) << texto.toStdString();
    EXPECT_FALSE(texto.contains("Artículo 26."));
    EXPECT_LE(std::filesystem::file_size(salida), std::filesystem::file_size(FPdf));
}

// Every text of the open print dialog (and of its properties window), in the
// order of its widgets.
QStringList TextosDe(QWidget& AVentana) {
    QStringList textos{AVentana.windowTitle()};
    for (QWidget* w : AVentana.findChildren<QWidget*>()) {
        // The printer's own description and place come from the print server.
        if (auto* l = qobject_cast<QLabel*>(w);
            l && l->objectName() != "type" && l->objectName() != "location")
            textos << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            textos << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            textos << g->title();
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                textos << t->tabText(i);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            textos << e->placeholderText();
        // Paper sizes, units and printer names are names in any language.
        static const QStringList Nombres{"pageSizeCombo", "unitCombo", "pagesPerSheetCombo",
                                         "printers", "paperSource"};
        if (auto* c = qobject_cast<QComboBox*>(w); c && !Nombres.contains(c->objectName()))
            for (int i = 0; i < c->count(); ++i)
                textos << c->itemText(i);
        textos << w->toolTip();
    }
    return textos;
}

// Opens the dialog ALanzar shows, reads it and its properties window, closes both.
QStringList TextosDelDialogo(const std::function<void()>& ALanzar) {
    QStringList textos;
    QTimer::singleShot(100, [&] {
        auto* dialogo = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialogo)
            return;
        textos = TextosDe(*dialogo);
        if (auto* propiedades = dialogo->findChild<QAbstractButton*>("properties")) {
            QTimer::singleShot(100, [&] {
                if (QWidget* ventana = QApplication::activeModalWidget(); ventana != dialogo) {
                    textos += TextosDe(*ventana);
                    ventana->close();
                }
            });
            propiedades->click();
        }
        dialogo->reject();
    });
    ALanzar();
    return textos;
}

TEST_F(TImpresionPdf, ElDialogoDeImpresionEstaEnCastellano) {
    // Qt's own texts, before any catalogue is installed.
    QPrinter impresora;
    const QStringList ingles = TextosDelDialogo([&] {
        QPrintDialog dialogo(&impresora);
        dialogo.setOptions(
            QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
            QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        dialogo.exec();
    });
    ASSERT_GT(ingles.size(), 30);
    ASSERT_TRUE(ingles.contains("Double Sided Printing")) << "el diálogo ya no es el de Qt 6.4";

    // Salariano's catalogue, as it installs it at start.
    QTranslator qt;
    ASSERT_TRUE(qt.load(QLocale(QLocale::Spanish, QLocale::Spain), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        << "FALTA qt6-translations-l10n";
    QCoreApplication::installTranslator(&qt);
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    const QStringList espanol = TextosDelDialogo([&] { FVisor.Imprimir(); });
    QCoreApplication::removeTranslator(&qt);

    ASSERT_EQ(espanol.size(), ingles.size());
    // Names and symbols read the same in both languages.
    static const QStringList IgualesEnCastellano{"Color", "...", "PDF"};
    QStringList enIngles;
    for (int i = 0; i < ingles.size(); ++i)
        if (ingles[i] == espanol[i] && ingles[i].contains(QRegularExpression("[A-Za-z]{2}")) &&
            !IgualesEnCastellano.contains(ingles[i]))
            enIngles << ingles[i];
    EXPECT_TRUE(enIngles.isEmpty()) << enIngles.join(" | ").toStdString();
    for (const char* texto :
         {"Páginas", "Impresión a doble cara", "Encuadernado por el lado largo"})
        EXPECT_TRUE(espanol.contains(texto)) << texto;
}

} // namespace
} // namespace almacora::visorpdf
