// pasarelo: prepares the suite's MariaDB databases. Writes "OK" and exits 0, or
// writes one fixed line and exits 1; with PASARELO_DIAGNOSTICO=1 the failure's own
// message (passwords masked, its first line the root cause) also goes to standard
// error; 2 adds, while the run goes, the tunnel's trace of its clients' states.
#include "comun/Errores.h"
#include "preparador/PreparadorSuite.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <vector>

namespace {

constexpr const char* LineaFallo =
    "No se pudo preparar la conexión. Revise el perfil y los permisos de MariaDB.";

bool DiagnosticoPedido() {
    const char* valor = std::getenv("PASARELO_DIAGNOSTICO");
    return valor != nullptr && (std::strcmp(valor, "1") == 0 || std::strcmp(valor, "2") == 0);
}

} // namespace

int main(int argc, char** argv) {
    // The passwords pass through this process in clear, and the client library
    // keeps its own copy: no core file, and no tracing by other users.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    int codigo = 0;
    {
        almacora::TPreparadorSuite preparador(std::move(argumentos), std::cout);
        try {
            preparador.Ejecutar();
            std::cout << "OK\n";
        } catch (const std::exception&) {
            // Errors from outside the program's own family end the same way: a
            // caller reads only the line and the exit code.
            std::cout << LineaFallo << '\n';
            codigo = 1;
            if (DiagnosticoPedido())
                std::cerr << preparador.MensajeDiagnostico() << '\n';
        }
    }
    std::cout.flush();
    if (!std::cout)
        return 1;
    return codigo;
}
