// pasarelo-cifrar-clave: reads a password from standard input and writes its
// protected form, the text that goes after "PasswordEn=" (or "passh=") in a
// profile file. From a terminal it asks twice without echo; from a pipe or a
// file it reads one line.
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/Secretos.h"
#include "perfiles/Cifrado.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

using almacora::TSecretoTemporal;

constexpr std::string_view TextoUso =
    "Uso: pasarelo-cifrar-clave\n"
    "Lee la contraseña de la entrada estándar (sin mostrarla cuando es un terminal)\n"
    "y escribe su forma protegida para la clave PasswordEn o passh de un perfil.\n";

// The terminal's settings before echo was turned off, for the signal handler.
termios GTerminalOriginal{};
volatile std::sig_atomic_t GEcoApagado = 0;

const int Senales[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal that ends the program while echo is off must not leave the user's
// terminal silent: restore it, then die of the same signal.
extern "C" void RestaurarYTerminar(int ASenal) {
    if (GEcoApagado)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &GTerminalOriginal);
    std::signal(ASenal, SIG_DFL);
    std::raise(ASenal);
}

// Echo off for its lifetime; the line feed the user typed is written on the
// prompt's stream, since the terminal no longer shows it.
class TSinEco {
public:
    TSinEco() {
        if (tcgetattr(STDIN_FILENO, &GTerminalOriginal) != 0)
            almacora::LanzarErrorSistema(errno);
        for (int senal : Senales)
            std::signal(senal, RestaurarYTerminar);
        termios sinEco = GTerminalOriginal;
        sinEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        sinEco.c_lflag |= ECHONL;
        GEcoApagado = 1;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &sinEco) != 0) {
            GEcoApagado = 0;
            almacora::LanzarErrorSistema(errno);
        }
    }
    TSinEco(const TSinEco&) = delete;
    TSinEco& operator=(const TSinEco&) = delete;
    ~TSinEco() {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &GTerminalOriginal);
        GEcoApagado = 0;
        for (int senal : Senales)
            std::signal(senal, SIG_DFL);
    }
};

// One line without its line break (LF or CR LF); false at the end of the input.
bool LeerLinea(TSecretoTemporal& AClave) {
    // Room for any sensible password, so the line is not copied while it grows.
    AClave.Texto().reserve(1024);
    if (!std::getline(std::cin, AClave.Texto()) && AClave.Texto().empty())
        return false;
    if (!AClave.Texto().empty() && AClave.Texto().back() == '\r')
        AClave.Texto().pop_back();
    return true;
}

bool PedirEnTerminal(TSecretoTemporal& AClave) {
    TSinEco sinEco;
    std::cerr << "Contraseña: " << std::flush;
    if (!LeerLinea(AClave) || AClave.Texto().empty())
        return false;
    TSecretoTemporal repetida;
    std::cerr << "Repita la contraseña: " << std::flush;
    LeerLinea(repetida);
    if (repetida.Texto() != AClave.Texto())
        throw almacora::EArgumento("Las contraseñas no coinciden.");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view opcion = argv[1];
        const bool ayuda =
            argc == 2 && (opcion == "--ayuda" || opcion == "--help" || opcion == "-h");
        (ayuda ? std::cout : std::cerr) << TextoUso;
        return ayuda ? 0 : 1;
    }
    try {
        TSecretoTemporal clave;
        const bool leida = isatty(STDIN_FILENO) ? PedirEnTerminal(clave) : LeerLinea(clave);
        if (!leida || clave.Texto().empty()) {
            std::cerr << "Escriba la contraseña en la entrada estándar.\n";
            return 1;
        }
        std::cout << almacora::CifrarClave(clave.Texto()) << '\n';
    } catch (const almacora::EAlmacora& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return std::cout.flush() ? 0 : 1;
}
