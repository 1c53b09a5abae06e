// A stand-in engine for the window's tests. It records its argument array and
// behaves as the environment tells it:
//   ALMACORA_REGISTRO_MOTOR  file that receives the arguments, each ended by a NUL byte
//   ALMACORA_MOTOR_ESPERA    wait until this file exists before going on
//   ALMACORA_MOTOR_FALLO     fail: progress text, two "error" lines (the last one holds
//                            this text) and exit code 3
//   ALMACORA_MOTOR_FICHA     file copied to the work file (the argument named salariano-*)
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

const char* Variable(const char* ANombre) {
    const char* Valor = std::getenv(ANombre);
    return Valor && *Valor ? Valor : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* Registro = Variable("ALMACORA_REGISTRO_MOTOR")) {
        std::ofstream Salida(Registro, std::ios::binary | std::ios::trunc);
        for (int I = 1; I < argc; ++I)
            Salida << argv[I] << '\0';
    }
    if (const char* Espera = Variable("ALMACORA_MOTOR_ESPERA")) {
        for (int I = 0; I < 6000 && !std::filesystem::exists(Espera); ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const char* Fallo = Variable("ALMACORA_MOTOR_FALLO")) {
        std::cout << "Leyendo la ficha...\n{\"error\":\"primer fallo\"}\n";
        std::cerr << "traza interna\n";
        std::cout << "{\"error\":\"" << Fallo << "\"}\n";
        return 3;
    }
    if (const char* Ficha = Variable("ALMACORA_MOTOR_FICHA")) {
        for (int I = 1; I < argc; ++I) {
            const std::filesystem::path Ruta(argv[I]);
            if (Ruta.filename().string().rfind("salariano-", 0) == 0)
                std::filesystem::copy_file(Ficha, Ruta,
                                           std::filesystem::copy_options::overwrite_existing);
        }
    }
    return 0;
}
