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
    const char* Valor = std::getenv(ANombre);
    return Valor && *Valor ? Valor : nullptr;
}

bool EsGeneracion(const std::string& AOrden) {
    const auto& Modalidades = almacora::PestanaDeOrden(AOrden).Modalidades;
    return std::any_of(Modalidades.begin(), Modalidades.end(),
                       [&](const auto& AM) { return AM.Documento.Orden == AOrden; });
}

void EscribirDocumentos(const almacora::TLineaMotor& ALinea) {
    const char* Modo = Variable("ALMACORA_MOTOR_SIN_SALIDA");
    if (ALinea.Orden.empty() || !EsGeneracion(ALinea.Orden) ||
        (Modo && std::string(Modo) == "ninguna"))
        return;
    const std::string& Salida = ALinea.Posicionales[1];
    if (Modo && std::string(Modo) == "parcial") {
        std::ofstream(Salida, std::ios::binary) << "%PDF-1.4\n%parcial";
        return;
    }
    const std::string Contenido = Modo ? "" : "documento";
    std::ofstream(Salida, std::ios::binary) << Contenido;
    for (const std::string& Otra : {ALinea.Recibo, ALinea.Anexo})
        if (!Otra.empty())
            std::ofstream(Otra, std::ios::binary) << Contenido;
}

} // namespace

int main(int argc, char** argv) {
    if (Variable("ALMACORA_MOTOR_SIN_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    if (const char* Pid = Variable("ALMACORA_MOTOR_PID")) {
        const std::string Temporal = std::string(Pid) + ".tmp";
        std::ofstream(Temporal) << getpid();
        std::filesystem::rename(Temporal, Pid);
    }
    if (const char* Registro = Variable("ALMACORA_REGISTRO_MOTOR")) {
        std::ofstream Salida(Registro, std::ios::binary | std::ios::trunc);
        for (int I = 1; I < argc; ++I)
            Salida << argv[I] << '\0';
    }
    almacora::TLineaMotor Linea;
    try {
        Linea = almacora::LeerLineaMotor(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception&) {
        Linea = {};
    }
    // Written before any wait, so a cancelled job has outputs to take away.
    const char* Modo = Variable("ALMACORA_MOTOR_SIN_SALIDA");
    if (!Variable("ALMACORA_MOTOR_FALLO") || (Modo && std::string(Modo) == "parcial"))
        EscribirDocumentos(Linea);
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
