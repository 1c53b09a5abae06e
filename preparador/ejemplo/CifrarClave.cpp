// pasarelo-cifrar-clave: reads a password from standard input (one line) and
// writes its protected form, the text that goes after "PasswordEn=" in a profile.
#include "comun/Errores.h"
#include "comun/Secretos.h"
#include "perfiles/Cifrado.h"

#include <iostream>
#include <string>

int main() {
    almacora::TSecretoTemporal clave;
    std::getline(std::cin, clave.Texto());
    if (!clave.Texto().empty() && clave.Texto().back() == '\r')
        clave.Texto().pop_back();
    if (clave.Texto().empty()) {
        std::cerr << "Escriba la contraseña en la entrada estándar.\n";
        return 1;
    }
    try {
        std::cout << almacora::CifrarClave(clave.Texto()) << '\n';
    } catch (const almacora::EAlmacora& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return std::cout ? 0 : 1;
}
