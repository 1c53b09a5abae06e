// Helpers the benchmarks share (header-only: the benchmarks have no library of their own).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace almacora::bench {

// A small text file the test environment wrote (a user name, a fingerprint) or a /proc
// file, without its final line breaks; empty when it cannot be read, for the caller to judge.
inline std::string LeerTexto(const std::string& ARuta) {
    std::ifstream archivo(ARuta);
    std::stringstream contenido;
    contenido << archivo.rdbuf();
    std::string texto = contenido.str();
    while (!texto.empty() && texto.back() == '\n')
        texto.pop_back();
    return texto;
}

} // namespace almacora::bench
