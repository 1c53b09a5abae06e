// The large fichas the Salariano benchmarks load and search.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

namespace almacora::bench {

// A social-security ficha of ATrabajadores workers with ATramos brackets each,
// as a UTF-8 file's bytes (byte-order mark included).
inline std::string GenerarFicha(int ATrabajadores, int ATramos) {
    std::ostringstream Texto;
    Texto << "\xEF\xBB\xBF{\"ccc\":\"28123456789\",\"referencia\":\"CRA-2024-05\",\"campos\":{},"
             "\"trabajadores\":[";
    for (int T = 0; T < ATrabajadores; ++T) {
        Texto << (T ? "," : "") << "{\"naf\":\"28" << 100000000 + T << "\",\"nif\":\""
              << 10000000 + T << "Z\",\"nombre\":\"Trabajador n\\u00FAmero " << T + 1
              << "\",\"tramos\":[";
        for (int B = 0; B < ATramos; ++B)
            Texto << (B ? "," : "") << "{\"desde\":\"2024-" << (B % 12 < 9 ? "0" : "") << B % 12 + 1
                  << "-01\",\"hasta\":\"2024-" << (B % 12 < 9 ? "0" : "") << B % 12 + 1
                  << "-28\",\"datos\":[{\"tipo\":\"C\",\"codigo\":\"0" << B
                  << "\",\"valor\":\"1523.45\"},{\"tipo\":\"C\",\"codigo\":\"1" << B
                  << "\",\"valor\":\"30\"}]}";
        Texto << "],\"cra\":[{\"periodo\":\"2024-05\",\"codigo\":\"0001\",\"inclusion\":\"1\","
                 "\"importe\":\"1523.45\",\"actuacion\":\"A\"}]}";
    }
    Texto << "]}";
    return Texto.str();
}

// A ficha whose section "campos" holds AMiembros members: keys with their values
// ("c0000001":"1523.45") or, byte for byte as long, strings ("c0000001 - 1523.45").
inline std::string GenerarSeccion(int AMiembros, bool AComoObjeto) {
    std::string Texto = "\xEF\xBB\xBF{\"ccc\":\"28123456789\",\"campos\":";
    Texto += AComoObjeto ? '{' : '[';
    char Miembro[64];
    for (int M = 0; M < AMiembros; ++M) {
        std::snprintf(Miembro, sizeof Miembro,
                      AComoObjeto ? "%s\"c%07d\":\"1523.45\"" : "%s\"c%07d - 1523.45\"",
                      M ? "," : "", M);
        Texto += Miembro;
    }
    Texto += AComoObjeto ? "}}" : "]}";
    return Texto;
}

} // namespace almacora::bench
