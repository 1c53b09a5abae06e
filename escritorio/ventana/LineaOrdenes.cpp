/*
 * Splits argv into fichas and the Qt options handed to QApplication, stopping early at help,
 * version or the first error. Each argument that starts with "-" and is longer than one character
 * is checked against three tables of Qt option names. ArgumentosQt holds pointers into argv
 * itself, and is closed by a null only when the whole line is read.
 */
#include "escritorio/ventana/LineaOrdenes.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

namespace almacora::escritorio {

namespace {

// Used in messages and as the program name pushed first when AArgc is 0.
constexpr std::string_view Programa = "salariano";

// The options QApplication and QGuiApplication (with the X11 platform's own)
// take from the command line. Those of the first list take the next argument
// as their value; the second list's are flags; the third list's are written
// "-name=value".
constexpr std::string_view QtConValor[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "display",
                                           "geometry",
                                           "title",
                                           "icon",
                                           "name",
                                           "visual",
                                           "style",
                                           "stylesheet",
                                           "qmljsdebugger"};
constexpr std::string_view QtSinValor[] = {"reverse", "widgetcount", "nograb",
                                           "dograb",  "sync",        "testability"};
// Matched as prefixes, so "-style=fusion" is one argument, while a bare "-style" is found in the
// first list and takes the next argument.
constexpr std::string_view QtConIgual[] = {
    "style=", "stylesheet=", "qmljsdebugger=", "fontengine=", "dialogs="};

bool Esta(std::span<const std::string_view> ALista, std::string_view ANombre) {
    return std::find(ALista.begin(), ALista.end(), ANombre) != ALista.end();
}

std::string Sugerencia() {
    return "Pruebe «" + std::string(Programa) + " --help» para más información.\n";
}

} // namespace

TLineaOrdenes LeerLineaOrdenes(int AArgc, char** AArgv) {
    TLineaOrdenes linea;
    // Qt expects the program name first; with no argv it comes from Programa, with const cast
    // away.
    linea.ArgumentosQt.push_back(AArgc > 0 ? AArgv[0] : const_cast<char*>(Programa.data()));
    // Sets Accion and Error and returns the partly filled linea for the caller to return at once,
    // e.g. "salariano: opción no reconocida: «-x»" followed by the hint line.
    const auto fallar = [&linea](const std::string& AMensaje) {
        linea.Accion = TAccionArranque::aaError;
        linea.Error = std::string(Programa) + ": " + AMensaje + "\n" + Sugerencia();
        return linea;
    };
    bool soloFichas = false;
    for (int i = 1; i < AArgc; ++i) {
        const std::string_view argumento = AArgv[i];
        // A lone "-" or an empty argument (size under 2) is a ficha, as is every argument after
        // "--".
        if (soloFichas || argumento.size() < 2 || argumento[0] != '-') {
            linea.Fichas.emplace_back(argumento);
            continue;
        }
        if (argumento == "--") {
            soloFichas = true;
            continue;
        }
        // Whatever is met first decides: "a.json --help -x" gives aaAyuda before "-x" is seen,
        // while "-x --help" is an error.
        if (argumento == "--help" || argumento == "-h") {
            linea.Accion = TAccionArranque::aaAyuda;
            return linea;
        }
        if (argumento == "--version") {
            linea.Accion = TAccionArranque::aaVersion;
            return linea;
        }
        // Qt reads "--platform" as "-platform".
        const std::string_view nombre = argumento.substr(argumento.starts_with("--") ? 2 : 1);
        if (Esta(QtSinValor, nombre) ||
            std::any_of(std::begin(QtConIgual), std::end(QtConIgual),
                        [&](std::string_view AInicio) { return nombre.starts_with(AInicio); })) {
            linea.ArgumentosQt.push_back(AArgv[i]);
        } else if (Esta(QtConValor, nombre)) {
            // An option of the first list given as the last argument has no value to take, so the
            // reading fails rather than going past argv.
            if (i + 1 >= AArgc)
                return fallar("la opción «" + std::string(argumento) + "» necesita un valor");
            linea.ArgumentosQt.push_back(AArgv[i]);
            // ++i consumes the value, as in "-platform offscreen", so it is not read again as a
            // ficha or an option.
            linea.ArgumentosQt.push_back(AArgv[++i]);
        } else {
            return fallar("opción no reconocida: «" + std::string(argumento) + "»");
        }
    }
    // Closing null: the count of arguments for Qt is ArgumentosQt.size() minus one.
    linea.ArgumentosQt.push_back(nullptr);
    return linea;
}

std::string TextoAyuda() {
    return "Uso: salariano [OPCIÓN]... [FICHA]...\n"
           "Nóminas, contratos del SEPE, acuerdos de confidencialidad y ficheros RED/SILTRA.\n"
           "\n"
           "Abre cada FICHA (un archivo JSON) en la pestaña de su clase cuando la ficha la\n"
           "indica, si no en la pestaña visible; una sola ficha por pestaña.\n"
           "\n"
           "  -h, --help     muestra esta ayuda y termina\n"
           "      --version  muestra la versión y termina\n"
           "  --             lo que sigue son fichas, aunque empiece por «-»\n"
           "\n"
           "Admite también las opciones estándar de Qt, como -platform, -style o -display.\n"
           "Más información: man salariano\n";
}

std::string TextoVersion() {
    // ALMACORA_VERSION must expand to a string literal, joined to its neighbours at compile time.
    return "salariano (Almacora) " ALMACORA_VERSION "\n";
}

} // namespace almacora::escritorio
