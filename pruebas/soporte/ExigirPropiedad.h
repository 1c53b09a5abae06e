// What a fuzz target does when a property it checks does not hold: say which one
// and abort, so libFuzzer keeps the input as a finding. Header only, since the fuzz
// tree builds without the test libraries.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace almacora::pruebas {

inline void Exigir(bool ACondicion, const char* AQue) {
    if (!ACondicion) {
        std::fprintf(stderr, "propiedad rota: %s\n", AQue);
        std::abort();
    }
}

} // namespace almacora::pruebas
