// The dialogs speak Spanish in a session that does not, and say why a document did not open.
#include "comun/Errores.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace almacora::pruebas {
namespace {

// Checks that PrepararDialogoArchivos turns the detail view Spanish: the size, kind and date cells
// come from TModeloArchivosEspanol, and the header from the catalogue InstalarIdiomaEspanol loads.
TEST(DialogoArchivos, LaVistaDeDetallesEnEspanol) {
    escritorio::InstalarIdiomaEspanol();
    CarpetaTemporal carpeta;
    // 2160 bytes are 2160/1024 ≈ 2.109 KiB, which the Spanish locale writes as "2,11 KiB" below.
    carpeta.Escribir("datos.json", std::string(2160, 'x'));
    std::filesystem::create_directory(carpeta / "subcarpeta");
    QFile archivo(QString::fromStdString((carpeta / "datos.json").string()));
    ASSERT_TRUE(archivo.open(QIODevice::ReadWrite));
    // A fixed modification time gives the date column a known value, checked below in the Spanish
    // short day/month/year form.
    ASSERT_TRUE(archivo.setFileTime(QDateTime(QDate(2026, 3, 9), QTime(9, 5)),
                                    QFileDevice::FileModificationTime));
    archivo.close();

    QFileDialog dialogo(nullptr, QStringLiteral("Abrir ficha"),
                        QString::fromStdString(carpeta.Ruta().string()));
    escritorio::PrepararDialogoArchivos(dialogo);
    dialogo.setViewMode(QFileDialog::Detail);
    dialogo.show();
    // The detail view can be found by name because PrepararDialogoArchivos makes the dialog use
    // Qt's own widgets.
    auto* vista = dialogo.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(vista, nullptr);
    QAbstractItemModel* modelo = vista->model();
    // Returns the four cells of the row with that name, read through the view's model (the Spanish
    // proxy), or an empty list while the row is not listed yet.
    const auto fila = [&](const char* ANombre) -> QStringList {
        const QModelIndex raiz = vista->rootIndex();
        for (int i = 0; i < modelo->rowCount(raiz); ++i)
            if (modelo->index(i, 0, raiz).data().toString() == QLatin1String(ANombre)) {
                QStringList columnas;
                for (int c = 0; c < 4; ++c)
                    columnas << modelo->index(i, c, raiz).data().toString();
                return columnas;
            }
        return {};
    };
    // QFileSystemModel fills a folder in the background, so the test waits until both rows are
    // listed before reading them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fila("datos.json").size() == 4 && fila("subcarpeta").size() == 4; }));
    EXPECT_EQ(fila("datos.json")[1].toStdString(), "2,11 KiB");
    EXPECT_EQ(fila("datos.json")[3].toStdString(), "9/3/26 9:05");
    EXPECT_EQ(fila("subcarpeta")[2].toStdString(), "Carpeta");
    EXPECT_EQ(fila("datos.json")[2].toStdString(), "Archivo json");
    EXPECT_EQ(fila("subcarpeta")[1].toStdString(), "");
    EXPECT_EQ(modelo->headerData(1, Qt::Horizontal).toString().toStdString(), "Tamaño");
}

// A document the desktop could not open is named, with the reason: the
// file itself, or nothing on the system to hand it to.
TEST(AbrirDocumento, NombraElArchivoYLaCausa) {
    CarpetaTemporal carpeta;
    const auto dialogos = escritorio::CrearDialogosQt();
    const auto mensaje = [&](const std::string& ARuta) -> std::string {
        try {
            dialogos->AbrirDocumento(ARuta);
        } catch (const EOperacionNoValida& e) {
            return e.what();
        }
        return "abierto";
    };
    // enero.html is never written, so open fails with ENOENT and the cause is the system's text
    // for that error.
    const std::string falta = (carpeta / "enero.html").string();
    EXPECT_EQ(mensaje(falta), "El sistema no pudo abrir el documento " + falta +
                                  ": no existe el archivo o la carpeta.");

    const std::string recibo = carpeta.Escribir("febrero.html", "<p>recibo</p>").string();
    const QByteArray camino = qgetenv("PATH");
    // With PATH set to a folder holding no programs, findExecutable finds no xdg-open, so the
    // expected cause is the first one CausaSinAplicacion gives; PATH is put back afterwards for
    // the tests that follow.
    qputenv("PATH", (carpeta / "sin-programas").c_str());
    EXPECT_EQ(mensaje(recibo), "El sistema no pudo abrir el documento " + recibo +
                                   ": no hay ningún programa para abrir documentos en el sistema "
                                   "(xdg-open, del paquete xdg-utils).");
    qputenv("PATH", camino);
}

} // namespace
} // namespace almacora::pruebas
