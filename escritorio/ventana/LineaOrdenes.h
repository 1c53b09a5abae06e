// Salariano's command line, read before the Qt application exists, so that
// --help and --version need no desktop session. No user interface here.
#pragma once

#include <string>
#include <vector>

namespace almacora::escritorio {

enum class TAccionArranque {
    aaAbrir,   // start the window, with the fichas given (maybe none)
    aaAyuda,   // print TextoAyuda() and end with 0
    aaVersion, // print TextoVersion() and end with 0
    aaError,   // print Error on standard error and end with 2
};

struct TLineaOrdenes {
    TAccionArranque Accion = TAccionArranque::aaAbrir;
    // The FICHA arguments, in order.
    std::vector<std::string> Fichas;
    // What the Qt application is given: the program's name and Qt's own
    // standard options (-platform, -style, ...) with their values, nothing
    // else, so a ficha named like one of them never reaches Qt; ends in null.
    std::vector<char*> ArgumentosQt;
    // For aaError: the whole message, lines ended by "\n".
    std::string Error;
};

// GNU conventions: "--help" (or "-h") and "--version" end the reading; "--"
// makes every later argument a ficha; any other argument that starts with
// "-" must be one of Qt's standard options (with one dash or two, as Qt takes
// them), else it is an unknown option. A lone "-" is a ficha's name.
TLineaOrdenes LeerLineaOrdenes(int AArgc, char** AArgv);

std::string TextoAyuda();
std::string TextoVersion();

} // namespace almacora::escritorio
