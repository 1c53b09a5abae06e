// Preloaded into a pasarelo under test: when the process ends, writes what
// prctl(PR_GET_DUMPABLE) says then (1 dumpable, 0 not) to the file named by
// ALMACORA_PRUEBA_VOLCADO, so a test can see the state the program set itself.
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>

namespace {

__attribute__((destructor)) void AnotarEstadoVolcado() {
    const char* ruta = std::getenv("ALMACORA_PRUEBA_VOLCADO");
    if (ruta == nullptr)
        return;
    if (std::FILE* archivo = std::fopen(ruta, "w")) {
        std::fprintf(archivo, "%d", prctl(PR_GET_DUMPABLE));
        std::fclose(archivo);
    }
}

} // namespace
