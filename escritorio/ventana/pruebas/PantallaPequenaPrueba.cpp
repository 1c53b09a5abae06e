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
    const QRect Donde(AControl->mapTo(&AVentana, QPoint(0, 0)), AControl->size());
    return AVentana.rect().contains(Donde);
}

TEST(PantallaPequena, LaVentanaCabeYSeVeElEstado) {
    ASSERT_EQ(QApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 600));
    LimpiarMotor();
    CarpetaTemporal Carpeta;
    auto Dialogos = std::make_shared<TDialogosPrueba>();
    escritorio::TfrmSalariano Ventana(nullptr, Dialogos, EjecutorRegistro());
    Ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Ventana));
    QTest::qWait(20); // the fitting, once the frame is known
    EXPECT_TRUE(QRect(0, 0, 1024, 600).contains(Ventana.frameGeometry()))
        << Ventana.frameGeometry().x() << "," << Ventana.frameGeometry().y() << " "
        << Ventana.frameGeometry().width() << "x" << Ventana.frameGeometry().height() << " min "
        << Ventana.minimumSizeHint().height();
    EXPECT_LE(Ventana.minimumHeight(), 600);
    // Under a window manager the title bar takes up to this much of the 600 px.
    constexpr int BarraDeTitulo = 40;
    EXPECT_LE(Ventana.minimumHeight() + BarraDeTitulo, 600);

    // Tried on the tallest tab, with a job running and the find bar open.
    ConfigurarMotor("ALMACORA_MOTOR_ESPERA", (Carpeta / "sigue").string());
    Ventana.CargarDatos(1, Carpeta.Escribir("ficha.json", R"({"a":"1"})").string());
    Ventana.BuscarClick();
    Ventana.Ejecutar({"plantilla", "ordinaria", (Carpeta / "x.json").string()}, "",
                     "Preparando ficha…", nullptr);
    QApplication::processEvents();
    for (const char* Nombre : {"Estado", "Progreso", "CancelarTrabajo", "AplicarValor",
                               "QuitarFila", "Campos", "Secciones", "ValorCampo"})
        EXPECT_TRUE(ALaVista(Ventana, Control<QWidget>(Ventana, Nombre))) << Nombre;
    EXPECT_GT(Control<QWidget>(Ventana, "Campos")->height(), 40); // still a usable list
    // What the title bar leaves: everything a job needs still in sight.
    Ventana.resize(1024, 600 - BarraDeTitulo);
    QApplication::processEvents();
    EXPECT_EQ(Ventana.height(), 600 - BarraDeTitulo);
    for (const char* Nombre : {"Estado", "Progreso", "CancelarTrabajo", "AplicarValor",
                               "QuitarFila", "Campos", "Secciones", "ValorCampo"})
        EXPECT_TRUE(ALaVista(Ventana, Control<QWidget>(Ventana, Nombre))) << Nombre;
    Carpeta.Escribir("sigue", "");
    ASSERT_TRUE(EsperarHasta([&] { return !Ventana.Procesando(); }));
    LimpiarMotor();
}

} // namespace
} // namespace almacora::pruebas
