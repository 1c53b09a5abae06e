// Runs a program (the built pasarelo, an engine) as a child process and gathers what
// a caller sees.
#pragma once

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

} // namespace almacora::pruebas
