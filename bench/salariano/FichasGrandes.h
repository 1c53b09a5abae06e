// The large fichas the Salariano benchmarks load and search.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

namespace almacora::bench {

// A social-security ficha of ATrabajadores workers with ATramos brackets each,
// as a UTF-8 file's bytes (byte-order mark included).
inline std::string GenerarFicha(int ATrabajadores, int ATramos) {
    std::ostringstream texto;
    texto << "\xEF\xBB\xBF{\"ccc\":\"28123456789\",\"referencia\":\"CRA-2024-05\",\"campos\":{},"
             "\"trabajadores\":[";
    for (int t = 0; t < ATrabajadores; ++t) {
        texto << (t ? "," : "") << "{\"naf\":\"28" << 100000000 + t << "\",\"nif\":\""
              << 10000000 + t << "Z\",\"nombre\":\"Trabajador n\\u00FAmero " << t + 1
              << "\",\"tramos\":[";
        for (int b = 0; b < ATramos; ++b)
            texto << (b ? "," : "") << "{\"desde\":\"2024-" << (b % 12 < 9 ? "0" : "") << b % 12 + 1
                  << "-01\",\"hasta\":\"2024-" << (b % 12 < 9 ? "0" : "") << b % 12 + 1
                  << "-28\",\"datos\":[{\"tipo\":\"C\",\"codigo\":\"0" << b
                  << "\",\"valor\":\"1523.45\"},{\"tipo\":\"C\",\"codigo\":\"1" << b
                  << "\",\"valor\":\"30\"}]}";
        texto << "],\"cra\":[{\"periodo\":\"2024-05\",\"codigo\":\"0001\",\"inclusion\":\"1\","
                 "\"importe\":\"1523.45\",\"actuacion\":\"A\"}]}";
    }
    texto << "]}";
    return texto.str();
}

// A ficha whose section "campos" holds AMiembros members: keys with their values
// ("c0000001":"1523.45") or, byte for byte as long, strings ("c0000001 - 1523.45").
inline std::string GenerarSeccion(int AMiembros, bool AComoObjeto) {
    std::string texto = "\xEF\xBB\xBF{\"ccc\":\"28123456789\",\"campos\":";
    texto += AComoObjeto ? '{' : '[';
    char miembro[64];
    for (int m = 0; m < AMiembros; ++m) {
        std::snprintf(miembro, sizeof miembro,
                      AComoObjeto ? "%s\"c%07d\":\"1523.45\"" : "%s\"c%07d - 1523.45\"",
                      m ? "," : "", m);
        texto += miembro;
    }
    texto += AComoObjeto ? "}}" : "]}";
    return texto;
}

} // namespace almacora::bench
