// GoogleTest entry for widget tests: one QApplication for the whole run, which
// stays up while the tests open and close their windows.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication Aplicacion(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
