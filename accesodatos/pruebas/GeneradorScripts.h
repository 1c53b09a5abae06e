// Random scripts for comparing the layer's reading of a script with the mariadb client's.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace almacora::datos::pruebas {

// Each statement of a generated script inserts its own number n into the table
// registro (n INT, texto VARCHAR), directly or through a procedure it creates and calls
// (named p<seed>_<n>).
struct TScriptGenerado {
    std::string Texto;
    // The numbers inserted when every statement runs as written (the client may lose or
    // fail some; that is what the comparison looks at).
    std::set<int> Esperados;
};

// Built from pieces: statements with the delimiter and quotes inside texts (also texts
// holding a "delimiter" line), every comment form, "--" before control bytes,
// DELIMITER and "\d" at and away from line starts, routine bodies, conditional
// comments (some for a version never reached), backslash commands, sql_mode changes
// written every way (literal, computed, a bare word, with SET NAMES, prepared), long
// runs of statements with a failing one inside, CR / CR LF / LF line ends and a
// byte-order mark. ASinEscapes, AComillasAnsi: the server's global mode, which every
// session starts in. The same seed gives the same script.
TScriptGenerado GenerarScript(std::uint64_t ASemilla, bool ASinEscapes = false,
                              bool AComillasAnsi = false);

} // namespace almacora::datos::pruebas
