// motor-salariano, demonstration edition: answers every command of the engine
// contract with plausible fichas and documents, and reports bad input as one
// JSON "error" line and exit code 1.
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/ValorJson.h"
#include "escritorio/motor-demo/Demo.h"

#include <cstdio>

using namespace almacora;
using namespace almacora::demo;

int main(int argc, char** argv) {
    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    std::printf("Motor de demostración de Salariano: %s\n",
                argumentos.empty() ? "(sin orden)" : argumentos[0].c_str());
    try {
        Ejecutar(argumentos);
        return 0;
    } catch (const std::exception& e) {
        TValorJson error = TValorJson::Objeto();
        try {
            error.Asignar("error", TValorJson::Texto(e.what()));
            std::printf("%s\n", JsonCompacto(error).c_str());
        } catch (const std::exception&) {
            std::printf("{\"error\":\"Error interno del motor de demostración.\"}\n");
        }
        return 1;
    }
}
