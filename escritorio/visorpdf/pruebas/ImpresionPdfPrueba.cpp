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
    QProcess Proceso;
    Proceso.start("pdftotext", {QString::fromStdString(AArchivo.string()), "-"});
    EXPECT_TRUE(Proceso.waitForFinished(60000)) << "FALTA pdftotext (poppler-utils)";
    EXPECT_EQ(Proceso.exitCode(), 0) << Proceso.readAllStandardError().toStdString();
    return QString::fromUtf8(Proceso.readAllStandardOutput());
}

class ImpresionPdf : public ::testing::Test {
protected:
    void SetUp() override {
        pruebas::CrearPdfConTitulares(Pdf, 4, {{1, 26, 300}, {2, 31, 120}, {3, 40, 200}});
        pruebas::AnadirEnlaces(
            Pdf, {{1, QRectF(60, 400, 100, 20), pruebas::TTipoEnlacePrueba::Destino, 2, 100}});
        Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    }
    void AArchivo(QPrinter& AImpresora, const std::filesystem::path& ASalida, int ADesde,
                  int AHasta) {
        AImpresora.setOutputFormat(QPrinter::PdfFormat);
        AImpresora.setOutputFileName(QString::fromStdString(ASalida.string()));
        AImpresora.setPrintRange(QPrinter::PageRange);
        AImpresora.setFromTo(ADesde, AHasta);
    }

    pruebas::CarpetaTemporal Carpeta;
    std::filesystem::path Pdf = Carpeta / "ley.pdf";
    TfrmNominaVisorPdf Visor{nullptr};
};

TEST_F(ImpresionPdf, UnArchivoRecibeLasPaginasOriginalesConSuTextoYEnlaces) {
    const auto Salida = Carpeta / "impreso.pdf";
    QPrinter Impresora(QPrinter::HighResolution);
    AArchivo(Impresora, Salida, 2, 3);
    ASSERT_TRUE(Visor.ImprimirEn(Impresora));

    const QString Texto = TextoDePdf(Salida);
    for (const char* Esta : {"Página 2", "Artículo 26.", "Página 3", "Artículo 31."})
        EXPECT_TRUE(Texto.contains(Esta)) << Esta << " en:\n" << Texto.toStdString();
    for (const char* Otra : {"Página 1", "Página 4", "Artículo 40."})
        EXPECT_FALSE(Texto.contains(Otra)) << Otra;
    EXPECT_LE(std::filesystem::file_size(Salida), std::filesystem::file_size(Pdf));
    // The link of page 2 to page 3 now joins the copy's first and second pages.
    const TEnlacesPorPagina Enlaces = LeerEnlacesPdf(Salida);
    ASSERT_EQ(Enlaces.size(), 2u);
    ASSERT_EQ(Enlaces[0].size(), 1u);
    EXPECT_EQ(Enlaces[0][0].PaginaDestino, 1);
}

TEST_F(ImpresionPdf, CancelarNoDejaArchivo) {
    const auto Salida = Carpeta / "cancelado.pdf";
    QPrinter Impresora(QPrinter::HighResolution);
    AArchivo(Impresora, Salida, 1, 4);
    int Pasos = 0;
    Visor.AlAvanzarImpresion([&](QProgressDialog& AProgreso) {
        ++Pasos;
        EXPECT_EQ(AProgreso.labelText(), "Imprimiendo…");
        AProgreso.cancel();
    });
    EXPECT_FALSE(Visor.ImprimirEn(Impresora));
    EXPECT_GE(Pasos, 1);
    EXPECT_FALSE(std::filesystem::exists(Salida));
}

// Through a print queue of a throwaway print server on loopback whose device is
// a file: what reaches the file is what the queue was sent.
TEST_F(ImpresionPdf, LaColaDeImpresionRecibeElPdfOriginal) {
    const QString Cola = qEnvironmentVariable("ALMACORA_PRUEBA_CUPS_COLA");
    const std::filesystem::path Salida =
        qEnvironmentVariable("ALMACORA_PRUEBA_CUPS_SALIDA").toStdString();
    ASSERT_FALSE(Cola.isEmpty() || Salida.empty())
        << "FALTA el servidor de impresión de prueba (fixture cups)";
    std::filesystem::remove(Salida);
    QPrinter Impresora(QPrinter::HighResolution);
    Impresora.setOutputFormat(QPrinter::NativeFormat);
    Impresora.setPrinterName(Cola);
    Impresora.setDocName("Ley");
    Impresora.setPrintRange(QPrinter::PageRange);
    Impresora.setFromTo(3, 3);
    ASSERT_TRUE(Visor.ImprimirEn(Impresora));
    // The server writes the job to the file once it has the whole of it.
    QElapsedTimer Reloj;
    Reloj.start();
    while ((!std::filesystem::exists(Salida) || std::filesystem::file_size(Salida) == 0) &&
           Reloj.elapsed() < 20000)
        QTest::qWait(50);
    QTest::qWait(200);
    ASSERT_TRUE(std::filesystem::exists(Salida));
    const QString Texto = TextoDePdf(Salida);
    EXPECT_TRUE(Texto.contains("Artículo 31.")) << Texto.toStdString();
    EXPECT_FALSE(Texto.contains("Artículo 26."));
    EXPECT_LE(std::filesystem::file_size(Salida), std::filesystem::file_size(Pdf));
}

// Every text of the open print dialog (and of its properties window), in the
// order of its widgets.
QStringList TextosDe(QWidget& AVentana) {
    QStringList Textos{AVentana.windowTitle()};
    for (QWidget* W : AVentana.findChildren<QWidget*>()) {
        // The printer's own description and place come from the print server.
        if (auto* L = qobject_cast<QLabel*>(W);
            L && L->objectName() != "type" && L->objectName() != "location")
            Textos << L->text();
        if (auto* B = qobject_cast<QAbstractButton*>(W))
            Textos << B->text();
        if (auto* G = qobject_cast<QGroupBox*>(W))
            Textos << G->title();
        if (auto* T = qobject_cast<QTabWidget*>(W))
            for (int I = 0; I < T->count(); ++I)
                Textos << T->tabText(I);
        if (auto* E = qobject_cast<QLineEdit*>(W))
            Textos << E->placeholderText();
        // Paper sizes, units and printer names are names in any language.
        static const QStringList Nombres{"pageSizeCombo", "unitCombo", "pagesPerSheetCombo",
                                         "printers", "paperSource"};
        if (auto* C = qobject_cast<QComboBox*>(W); C && !Nombres.contains(C->objectName()))
            for (int I = 0; I < C->count(); ++I)
                Textos << C->itemText(I);
        Textos << W->toolTip();
    }
    return Textos;
}

// Opens the dialog ALanzar shows, reads it and its properties window, closes both.
QStringList TextosDelDialogo(const std::function<void()>& ALanzar) {
    QStringList Textos;
    QTimer::singleShot(100, [&] {
        auto* Dialogo = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!Dialogo)
            return;
        Textos = TextosDe(*Dialogo);
        if (auto* Propiedades = Dialogo->findChild<QAbstractButton*>("properties")) {
            QTimer::singleShot(100, [&] {
                if (QWidget* Ventana = QApplication::activeModalWidget(); Ventana != Dialogo) {
                    Textos += TextosDe(*Ventana);
                    Ventana->close();
                }
            });
            Propiedades->click();
        }
        Dialogo->reject();
    });
    ALanzar();
    return Textos;
}

TEST_F(ImpresionPdf, ElDialogoDeImpresionEstaEnCastellano) {
    // Qt's own texts, before any catalogue is installed.
    QPrinter Impresora;
    const QStringList Ingles = TextosDelDialogo([&] {
        QPrintDialog Dialogo(&Impresora);
        Dialogo.setOptions(
            QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
            QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        Dialogo.exec();
    });
    ASSERT_GT(Ingles.size(), 30);
    ASSERT_TRUE(Ingles.contains("Double Sided Printing")) << "el diálogo ya no es el de Qt 6.4";

    // Salariano's catalogue, as it installs it at start.
    QTranslator Qt;
    ASSERT_TRUE(Qt.load(QLocale(QLocale::Spanish, QLocale::Spain), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        << "FALTA qt6-translations-l10n";
    QCoreApplication::installTranslator(&Qt);
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    const QStringList Espanol = TextosDelDialogo([&] { Visor.Imprimir(); });
    QCoreApplication::removeTranslator(&Qt);

    ASSERT_EQ(Espanol.size(), Ingles.size());
    // Names and symbols read the same in both languages.
    static const QStringList IgualesEnCastellano{"Color", "...", "PDF"};
    QStringList EnIngles;
    for (int I = 0; I < Ingles.size(); ++I)
        if (Ingles[I] == Espanol[I] && Ingles[I].contains(QRegularExpression("[A-Za-z]{2}")) &&
            !IgualesEnCastellano.contains(Ingles[I]))
            EnIngles << Ingles[I];
    EXPECT_TRUE(EnIngles.isEmpty()) << EnIngles.join(" | ").toStdString();
    for (const char* Texto :
         {"Páginas", "Impresión a doble cara", "Encuadernado por el lado largo"})
        EXPECT_TRUE(Espanol.contains(Texto)) << Texto;
}

} // namespace
} // namespace almacora::visorpdf
