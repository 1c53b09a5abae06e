// Preloaded into a pasarelo under test: when the process ends, writes to the
// file named by ALMACORA_PRUEBA_ESTADO what a test cannot see from outside:
// "volcable=" and what prctl(PR_GET_DUMPABLE) says then (1 dumpable, 0 not),
// then one "biblioteca=" line per shared library loaded.
#include <cstdio>
#include <cstdlib>
#include <link.h>
#include <sys/prctl.h>

namespace {

int AnotarBiblioteca(dl_phdr_info* AInfo, size_t, void* AArchivo) {
    if (AInfo->dlpi_name != nullptr && AInfo->dlpi_name[0] != '\0')
        std::fprintf(static_cast<std::FILE*>(AArchivo), "biblioteca=%s\n", AInfo->dlpi_name);
    return 0;
}

__attribute__((destructor)) void AnotarEstadoProceso() {
    const char* ruta = std::getenv("ALMACORA_PRUEBA_ESTADO");
    if (ruta == nullptr)
        return;
    if (std::FILE* archivo = std::fopen(ruta, "w")) {
        std::fprintf(archivo, "volcable=%d\n", prctl(PR_GET_DUMPABLE));
        dl_iterate_phdr(AnotarBiblioteca, archivo);
        std::fclose(archivo);
    }
}

} // namespace
