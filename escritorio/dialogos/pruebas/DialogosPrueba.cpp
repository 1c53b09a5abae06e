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

TEST(DialogoArchivos, LaVistaDeDetallesEnEspanol) {
    escritorio::InstalarIdiomaEspanol();
    CarpetaTemporal Carpeta;
    Carpeta.Escribir("datos.json", std::string(2160, 'x'));
    std::filesystem::create_directory(Carpeta / "subcarpeta");
    QFile Archivo(QString::fromStdString((Carpeta / "datos.json").string()));
    ASSERT_TRUE(Archivo.open(QIODevice::ReadWrite));
    ASSERT_TRUE(Archivo.setFileTime(QDateTime(QDate(2026, 3, 9), QTime(9, 5)),
                                    QFileDevice::FileModificationTime));
    Archivo.close();

    QFileDialog Dialogo(nullptr, QStringLiteral("Abrir ficha"),
                        QString::fromStdString(Carpeta.Ruta().string()));
    escritorio::PrepararDialogoArchivos(Dialogo);
    Dialogo.setViewMode(QFileDialog::Detail);
    Dialogo.show();
    auto* Vista = Dialogo.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(Vista, nullptr);
    QAbstractItemModel* Modelo = Vista->model();
    const auto Fila = [&](const char* ANombre) -> QStringList {
        const QModelIndex Raiz = Vista->rootIndex();
        for (int I = 0; I < Modelo->rowCount(Raiz); ++I)
            if (Modelo->index(I, 0, Raiz).data().toString() == QLatin1String(ANombre)) {
                QStringList Columnas;
                for (int C = 0; C < 4; ++C)
                    Columnas << Modelo->index(I, C, Raiz).data().toString();
                return Columnas;
            }
        return {};
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Fila("datos.json").size() == 4 && Fila("subcarpeta").size() == 4; }));
    EXPECT_EQ(Fila("datos.json")[1].toStdString(), "2,11 KiB");
    EXPECT_EQ(Fila("datos.json")[3].toStdString(), "9/3/26 9:05");
    EXPECT_EQ(Fila("subcarpeta")[2].toStdString(), "Carpeta");
    EXPECT_EQ(Fila("datos.json")[2].toStdString(), "Archivo json");
    EXPECT_EQ(Fila("subcarpeta")[1].toStdString(), "");
    EXPECT_EQ(Modelo->headerData(1, Qt::Horizontal).toString().toStdString(), "Tamaño");
}

// A document the desktop could not open is named, with the reason: the
// file itself, or nothing on the system to hand it to.
TEST(AbrirDocumento, NombraElArchivoYLaCausa) {
    CarpetaTemporal Carpeta;
    const auto Dialogos = escritorio::CrearDialogosQt();
    const auto Mensaje = [&](const std::string& ARuta) -> std::string {
        try {
            Dialogos->AbrirDocumento(ARuta);
        } catch (const EOperacionNoValida& AError) {
            return AError.what();
        }
        return "abierto";
    };
    const std::string Falta = (Carpeta / "enero.html").string();
    EXPECT_EQ(Mensaje(Falta), "El sistema no pudo abrir el documento " + Falta +
                                  ": no existe el archivo o la carpeta.");

    const std::string Recibo = Carpeta.Escribir("febrero.html", "<p>recibo</p>").string();
    const QByteArray Camino = qgetenv("PATH");
    qputenv("PATH", (Carpeta / "sin-programas").c_str());
    EXPECT_EQ(Mensaje(Recibo), "El sistema no pudo abrir el documento " + Recibo +
                                   ": no hay ningún programa para abrir documentos en el sistema "
                                   "(xdg-open, del paquete xdg-utils).");
    qputenv("PATH", Camino);
}

} // namespace
} // namespace almacora::pruebas
