// On a 1024 x 600 screen the window fits, and while a job runs its status
// line, progress bar and "Cancelar" are all in sight.
#include "SoporteVentana.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace almacora::pruebas {
namespace {

bool ALaVista(const QWidget& AVentana, const QWidget* AControl) {
    if (!AControl->isVisible())
        return false;
    const QRect donde(AControl->mapTo(&AVentana, QPoint(0, 0)), AControl->size());
    return AVentana.rect().contains(donde);
}

TEST(PantallaPequena, LaVentanaCabeYSeVeElEstado) {
    ASSERT_EQ(QApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 600));
    LimpiarMotor();
    CarpetaTemporal carpeta;
    auto dialogos = std::make_shared<TDialogosPrueba>();
    escritorio::TfrmSalariano ventana(nullptr, dialogos, EjecutorRegistro());
    ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
    QTest::qWait(20); // the fitting, once the frame is known
    EXPECT_TRUE(QRect(0, 0, 1024, 600).contains(ventana.frameGeometry()))
        << ventana.frameGeometry().x() << "," << ventana.frameGeometry().y() << " "
        << ventana.frameGeometry().width() << "x" << ventana.frameGeometry().height() << " min "
        << ventana.minimumSizeHint().height();
    EXPECT_LE(ventana.minimumHeight(), 600);
    // Under a window manager the title bar takes up to this much of the 600 px.
    constexpr int BarraDeTitulo = 40;
    EXPECT_LE(ventana.minimumHeight() + BarraDeTitulo, 600);

    // Tried on the tallest tab, with a job running and the find bar open.
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", (carpeta / "sigue").string());
    ventana.CargarDatos(1, carpeta.Escribir("ficha.json", R"({"a":"1"})").string());
    ventana.BuscarClick();
    ventana.Ejecutar({"plantilla", "ordinaria", (carpeta / "x.json").string()}, "",
                     "Preparando ficha…", nullptr);
    QApplication::processEvents();
    for (const char* nombre : {"Estado", "Progreso", "CancelarTrabajo", "AplicarValor",
                               "QuitarFila", "Campos", "Secciones", "ValorCampo"})
        EXPECT_TRUE(ALaVista(ventana, Control<QWidget>(ventana, nombre))) << nombre;
    EXPECT_GT(Control<QWidget>(ventana, "Campos")->height(), 40); // still a usable list
    // What the title bar leaves: everything a job needs still in sight.
    ventana.resize(1024, 600 - BarraDeTitulo);
    QApplication::processEvents();
    EXPECT_EQ(ventana.height(), 600 - BarraDeTitulo);
    for (const char* nombre : {"Estado", "Progreso", "CancelarTrabajo", "AplicarValor",
                               "QuitarFila", "Campos", "Secciones", "ValorCampo"})
        EXPECT_TRUE(ALaVista(ventana, Control<QWidget>(ventana, nombre))) << nombre;
    carpeta.Escribir("sigue", "");
    ASSERT_TRUE(EsperarHasta([&] { return !ventana.Procesando(); }));
    LimpiarMotor();
}

} // namespace
} // namespace almacora::pruebas
