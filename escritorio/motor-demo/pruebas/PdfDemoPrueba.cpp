// The demonstration engine's PDFs open in a real PDF reader, accents and all.
#include "escritorio/motor-demo/Demo.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QCoreApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <fstream>
#include <gtest/gtest.h>

using namespace almacora;

// Qt's PDF classes are given an application object before use; argc stays 0 and no arguments are
// passed.
TEST(PdfDemo, SeAbreConSusPaginasYSuTexto) {
    int argc = 0;
    QCoreApplication aplicacion(argc, nullptr);
    pruebas::CarpetaTemporal carpeta;
    std::vector<std::string> lineas;
    // Sixty lines are expected to overflow onto a second page, and the parentheses and single
    // backslash are the characters a PDF literal string must escape.
    for (int i = 0; i < 60; ++i)
        lineas.push_back("Línea " + std::to_string(i) + " (paréntesis) \\ barra");
    const auto ruta = carpeta.Escribir("largo.pdf", demo::PdfDeTexto("Título €", lineas));

    QPdfDocument documento;
    ASSERT_EQ(documento.load(QString::fromStdString(ruta.string())), QPdfDocument::Error::None);
    EXPECT_EQ(documento.pageCount(), 2);
    const QString primera = documento.getAllText(0).text();
    // The euro sign is expected to read back as a question mark, while the accented letters come
    // through intact.
    EXPECT_TRUE(primera.contains(QStringLiteral("Título ?"))) << primera.toStdString();
    EXPECT_TRUE(primera.contains(QStringLiteral("Línea 0 (paréntesis) \\ barra")))
        << primera.toStdString();
    // The last line being on the second page confirms the page break.
    EXPECT_TRUE(documento.getAllText(1).text().contains(QStringLiteral("Línea 59")));
}
