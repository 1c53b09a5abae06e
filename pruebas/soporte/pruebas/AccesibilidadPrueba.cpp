#include "pruebas/soporte/Accesibilidad.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace almacora::pruebas {
namespace {

template <typename T> T* Nuevo(QWidget* APadre, const char* ANombre) {
    auto* Control = new T(APadre);
    Control->setObjectName(ANombre);
    return Control;
}

TEST(Accesibilidad, SoloSeListanLosControlesEnfocablesSinNombre) {
    QDialog Ventana;
    auto* Etiqueta = new QLabel("&Nombre", &Ventana); // takes no focus: not walked
    Etiqueta->setBuddy(Nuevo<QLineEdit>(&Ventana, "ConCompanera"));
    Nuevo<QLineEdit>(&Ventana, "Suelta");
    Nuevo<QLineEdit>(&Ventana, "Oculta")->hide();
    Nuevo<QPushButton>(&Ventana, "ConTexto")->setText("&Aceptar");
    Nuevo<QToolButton>(&Ventana, "SoloIcono");
    Nuevo<QListWidget>(&Ventana, "Nombrada")->setAccessibleName("Temas");
    Nuevo<QLineEdit>(&Ventana, "EnBlanco")->setAccessibleName("  ");
    // The spin box hands its focus to its inner edit; its buddy names both.
    auto* Numero = Nuevo<QSpinBox>(&Ventana, "Numero");
    (new QLabel("&Copias", &Ventana))->setBuddy(Numero);
    // The list of a combo box lives in a popup window of its own.
    Nuevo<QComboBox>(&Ventana, "Lista")->addItems({"uno", "dos"});
    Nuevo<QLineEdit>(Nuevo<QWidget>(&Ventana, "Panel"), "Anidada");

    QStringList SinNombre = ControlesSinNombre(Ventana);
    SinNombre.sort();
    EXPECT_EQ(SinNombre.join(", ").toStdString(),
              "QLineEdit Anidada, QLineEdit EnBlanco, QLineEdit Oculta, QLineEdit Suelta, "
              "QToolButton SoloIcono");
}

} // namespace
} // namespace almacora::pruebas
