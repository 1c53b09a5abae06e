// A stand-in engine for the window's tests. It records its argument array and
// behaves as the environment tells it:
//   ALMACORA_REGISTRO_MOTOR  file that receives the arguments, each ended by a NUL byte
//   ALMACORA_MOTOR_ESPERA    wait until this file exists before going on
//   ALMACORA_MOTOR_FALLO     fail: progress text, two "error" lines (the last one holds
//                            this text) and exit code 3
//   ALMACORA_MOTOR_FICHA     file copied to the work file (the argument named salariano-*)
//   ALMACORA_MOTOR_PID       file that receives this process's pid first of all
//   ALMACORA_MOTOR_SIN_TERM  ignore SIGTERM
//   ALMACORA_MOTOR_SIN_SALIDA "ninguna": write no documents; "vacia": empty ones;
//                            "parcial": the first bytes of the output only, also
//                            before failing. Otherwise a generation command
//                            writes a short document to its output and to the
//                            paths after "--recibo" and "--anexo".
// The line is read with the rules of the desk's document rows; a line they do
// not allow (the tests of the job itself send odd ones) is recorded and writes
// no documents.
#include "escritorio/ficha/DocumentosFicha.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char* Variable(const char* ANombre) {
    const char* valor = std::getenv(ANombre);
    return valor && *valor ? valor : nullptr;
}

bool EsGeneracion(const std::string& AOrden) {
    const auto& modalidades = almacora::PestanaDeOrden(AOrden).Modalidades;
    return std::any_of(modalidades.begin(), modalidades.end(),
                       [&](const auto& AM) { return AM.Documento.Orden == AOrden; });
}

void EscribirDocumentos(const almacora::TLineaMotor& ALinea) {
    const char* modo = Variable("ALMACORA_MOTOR_SIN_SALIDA");
    if (ALinea.Orden.empty() || !EsGeneracion(ALinea.Orden) ||
        (modo && std::string(modo) == "ninguna"))
        return;
    const std::string& salida = ALinea.Posicionales[1];
    if (modo && std::string(modo) == "parcial") {
        std::ofstream(salida, std::ios::binary) << "%PDF-1.4\n%parcial";
        return;
    }
    const std::string contenido = modo ? "" : "documento";
    std::ofstream(salida, std::ios::binary) << contenido;
    for (const std::string& otra : {ALinea.Recibo, ALinea.Anexo})
        if (!otra.empty())
            std::ofstream(otra, std::ios::binary) << contenido;
}

} // namespace

int main(int argc, char** argv) {
    if (Variable("ALMACORA_MOTOR_SIN_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    if (const char* pid = Variable("ALMACORA_MOTOR_PID")) {
        const std::string temporal = std::string(pid) + ".tmp";
        std::ofstream(temporal) << getpid();
        std::filesystem::rename(temporal, pid);
    }
    if (const char* registro = Variable("ALMACORA_REGISTRO_MOTOR")) {
        std::ofstream salida(registro, std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            salida << argv[i] << '\0';
    }
    almacora::TLineaMotor linea;
    try {
        linea = almacora::LeerLineaMotor(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception&) {
        linea = {};
    }
    // Written before any wait, so a cancelled job has outputs to take away.
    const char* modo = Variable("ALMACORA_MOTOR_SIN_SALIDA");
    if (!Variable("ALMACORA_MOTOR_FALLO") || (modo && std::string(modo) == "parcial"))
        EscribirDocumentos(linea);
    if (const char* espera = Variable("ALMACORA_MOTOR_ESPERA")) {
        for (int i = 0; i < 6000 && !std::filesystem::exists(espera); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const char* fallo = Variable("ALMACORA_MOTOR_FALLO")) {
        std::cout << "Leyendo la ficha...\n{\"error\":\"primer fallo\"}\n";
        std::cerr << "traza interna\n";
        std::cout << "{\"error\":\"" << fallo << "\"}\n";
        return 3;
    }
    if (const char* ficha = Variable("ALMACORA_MOTOR_FICHA")) {
        for (int i = 1; i < argc; ++i) {
            const std::filesystem::path ruta(argv[i]);
            if (ruta.filename().string().rfind("salariano-", 0) == 0)
                std::filesystem::copy_file(ficha, ruta,
                                           std::filesystem::copy_options::overwrite_existing);
        }
    }
    return 0;
}
