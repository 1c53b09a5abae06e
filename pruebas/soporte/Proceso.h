// Runs a program (the built pasarelo, an engine) as a child process and gathers what
// a caller sees.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace almacora::pruebas {

struct TResultadoProceso {
    std::string Salida; // standard output
    std::string Error;  // standard error
    int Codigo = -1;    // exit code; -1 when the process did not end normally
};

// AEntorno: extra "NAME=value" entries added to (or replacing in) the current
// environment. AEntrada: the file read as standard input. The program is looked
// up in PATH when its name has no "/".
TResultadoProceso EjecutarProceso(const std::string& APrograma,
                                  const std::vector<std::string>& AArgumentos,
                                  const std::vector<std::string>& AEntorno = {},
                                  const std::string& AEntrada = "/dev/null");

// Runs AAccion in a forked child of the test process and gives back the text it
// returns ("excepción: " and the message when it throws), or nothing when the
// child has not finished within ASegundos: it is then killed. For an action
// that might hang for ever, or that must run as another user.
std::optional<std::string> EjecutarEnHijo(const std::function<std::string()>& AAccion,
                                          int ASegundos);

} // namespace almacora::pruebas
