// pasarelo: prepares the suite's MariaDB databases. Writes "OK" and exits 0, or
// writes one fixed line and exits 1; with PASARELO_DIAGNOSTICO=1 the failure's own
// message (passwords masked, its first line the root cause) also goes to standard
// error; 2 adds, while the run goes, the tunnel's trace of its clients' states.
#include "comun/Errores.h"
#include "preparador/PreparadorSuite.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* LineaFallo =
    "No se pudo preparar la conexión. Revise el perfil y los permisos de MariaDB.";

bool DiagnosticoPedido() {
    const char* valor = std::getenv("PASARELO_DIAGNOSTICO");
    return valor != nullptr && (std::strcmp(valor, "1") == 0 || std::strcmp(valor, "2") == 0);
}

// The running script's progress on standard error, redrawn in place at most four times a
// second, only when standard error is a terminal; cleared when the script ends and
// before any diagnostic line, so that no other line is ever written over.
class TProgreso {
public:
    TProgreso() : FTerminal(isatty(STDERR_FILENO) == 1) {}

    void Notar(const std::string& AScript, std::uint64_t ALeidos, std::uint64_t ATotal, bool AFin) {
        if (!FTerminal)
            return;
        const auto ahora = std::chrono::steady_clock::now();
        if (AFin) {
            Borrar();
            FScript.clear();
            return;
        }
        if (AScript != FScript) {
            FScript = AScript;
            FInicio = ahora;
            FUltimo = {};
        }
        if (ahora - FUltimo < std::chrono::milliseconds(250))
            return;
        FUltimo = ahora;
        const double segundos = std::chrono::duration<double>(ahora - FInicio).count();
        const double mib = static_cast<double>(ALeidos) / (1024.0 * 1024.0);
        const unsigned parte =
            ATotal ? static_cast<unsigned>(std::min<std::uint64_t>(100, ALeidos * 100 / ATotal))
                   : 0;
        std::cerr << "\r\033[K" << AScript << ' ' << parte << " %";
        if (segundos > 0.5)
            std::cerr << ' ' << std::fixed << std::setprecision(1) << mib / segundos << " MiB/s";
        std::cerr << std::flush;
        FVisible = true;
    }

    void Borrar() {
        if (FVisible)
            std::cerr << "\r\033[K" << std::flush;
        FVisible = false;
    }

private:
    bool FTerminal;
    bool FVisible = false;
    std::string FScript;
    std::chrono::steady_clock::time_point FInicio, FUltimo;
};

} // namespace

int main(int argc, char** argv) {
    // The passwords pass through this process in clear, and the client library
    // keeps its own copy: no core file, and no tracing by other users.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    int codigo = 0;
    {
        almacora::TPreparadorSuite preparador(std::move(argumentos), std::cout);
        TProgreso progreso;
        preparador.OnProgreso = [&progreso](const std::string& AScript, std::uint64_t ALeidos,
                                            std::uint64_t ATotal, bool AFin) {
            progreso.Notar(AScript, ALeidos, ATotal, AFin);
        };
        try {
            preparador.Ejecutar();
            std::cout << "OK\n";
        } catch (const std::exception&) {
            // Errors from outside the program's own family end the same way: a
            // caller reads only the line and the exit code.
            std::cout << LineaFallo << '\n';
            codigo = 1;
            progreso.Borrar();
            if (DiagnosticoPedido())
                std::cerr << preparador.MensajeDiagnostico() << '\n';
        }
    }
    std::cout.flush();
    if (!std::cout)
        return 1;
    return codigo;
}
