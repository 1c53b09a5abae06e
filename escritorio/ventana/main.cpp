// Salariano: the payroll desk.
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ventana/LineaOrdenes.h"
#include "escritorio/ventana/NominaVentana.h"
#include "escritorio/ventana/SenalesCierre.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {

using namespace almacora::escritorio;

// Text for the terminal; a failed write (a full disk, a closed pipe) is an error.
int Escribir(std::FILE* ASalida, const std::string& ATexto, int ACodigo) {
    const bool escrito = std::fputs(ATexto.c_str(), ASalida) >= 0;
    return std::fflush(ASalida) == 0 && escrito ? ACodigo : 1;
}

// The window's run. Gives the exit code, and in ASenal the signal that ended
// the run (0 when the window was closed).
int EjecutarVentana(TLineaOrdenes& ALinea, int& ASenal) {
    int argc = static_cast<int>(ALinea.ArgumentosQt.size()) - 1;
    QApplication aplicacion(argc, ALinea.ArgumentosQt.data());
    // From here on SIGTERM, SIGINT and SIGHUP end the loop like closing the
    // window does, so the objects below are destroyed and leave nothing.
    // The clerk cannot be asked: each unsaved ficha goes to a new file first.
    TfrmSalariano* ventana = nullptr;
    TSenalesCierre senales([&ventana](int) {
        if (ventana)
            for (const std::string& linea : ventana->GuardarCopiasSinGuardar())
                std::fprintf(stderr, "salariano: %s\n", linea.c_str());
        QCoreApplication::exit(0);
    });
    // No display name: Qt would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Salariano"));
    // Lets the desktop (Wayland) match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.almacora.salariano"));
    InstalarIdiomaEspanol();
    AislarAjustesDeQt();
    TfrmSalariano principal;
    ventana = &principal;
    principal.show();
    // The fichas of the command line open once the window shows, as "Abrir ficha" would.
    if (!ALinea.Fichas.empty())
        QTimer::singleShot(0, &principal,
                           [&principal, &ALinea] { principal.AbrirFichas(ALinea.Fichas); });
    const int codigo = QApplication::exec();
    ventana = nullptr;
    ASenal = senales.Recibida();
    return codigo;
}

} // namespace

int main(int argc, char** argv) {
    TLineaOrdenes linea = LeerLineaOrdenes(argc, argv);
    switch (linea.Accion) {
    case TAccionArranque::aaAyuda:
        return Escribir(stdout, TextoAyuda(), 0);
    case TAccionArranque::aaVersion:
        return Escribir(stdout, TextoVersion(), 0);
    case TAccionArranque::aaError:
        return Escribir(stderr, linea.Error, 2);
    case TAccionArranque::aaAbrir:
        break;
    }
    int senal = 0;
    const int codigo = EjecutarVentana(linea, senal);
    // Everything of the run is gone now (the settings folder with the
    // application object): end as the signal asked.
    if (senal != 0)
        TerminarPorSenal(senal);
    return codigo;
}
