// The tunnel tests' peers: the sshd fixture's facts, extra sshd instances, a small
// stand-in database server and a raw local client.
#pragma once

#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/EscuchaLoopback.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace almacora::pruebas {

// The "sshd" fixture (ALMACORA_PRUEBA_SSHD); throws when it is missing.
struct TEntornoSsh {
    TEntornoSsh();
    std::filesystem::path Carpeta;
    std::string Guion;
    std::string Usuario;
    std::string Clave;
    std::string Huella;
    std::uint16_t Puerto(const std::string& AServidor) const;
    std::string Registro(const std::string& AServidor) const;
    // One more server of its own (ED25519 key, same account); returns its port.
    std::uint16_t Arrancar(const std::string& AServidor) const;
    // Kills the server's per-connection processes: every SSH connection drops.
    void Cortar(const std::string& AServidor) const;
    void Detener(const std::string& AServidor) const;
};

// A suite of tunnel tests: the sshd environment and a throwaway per-user data
// folder (where the SSH runtime is staged), shared by the suite's tests.
class TPruebaConSsh : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static inline CarpetaTemporal* FDatos = nullptr;
    static inline TEntornoSsh* FEntorno = nullptr;
};

// The MySQL SSL request a client sends after the server's greeting.
std::string PeticionTls();

// Test data: byte i is a function of i and ASemilla. And a 64-bit FNV-1a checksum.
std::string Patron(std::size_t ALongitud, int ASemilla);
std::uint64_t Suma(const char* ADatos, std::size_t ALongitud,
                   std::uint64_t ASuma = 1469598103934665603u);
inline std::uint64_t Suma(const std::string& ADatos) {
    return Suma(ADatos.data(), ADatos.size());
}
bool EnviarTodo(int ASocket, const std::string& ABytes);
// Reads exactly ALongitud bytes (fewer when the peer closes or an error comes first).
std::string RecibirExacto(int ASocket, std::size_t ALongitud);

// Accepts connections on 127.0.0.1; each one is sent ASaludo, then either echoes
// what it receives or (ADespedida not empty) sends ADespedida and closes.
class TServidorFalso {
public:
    explicit TServidorFalso(std::string ASaludo, std::string ADespedida = {});
    // Each connection is served by AManejador (given the socket) instead.
    explicit TServidorFalso(std::function<void(int)> AManejador);
    ~TServidorFalso();
    std::uint16_t Puerto() const { return FEscucha.Puerto(); }
    int Conexiones() const;
    // Everything received on connection AIndice so far.
    std::string Recibido(int AIndice) const;

private:
    void Atender(int ASocket, int AIndice);
    void Escuchar();
    std::function<void(int)> FManejador;
    std::string FSaludo;
    std::string FDespedida;
    TEscuchaLoopback FEscucha;
    std::atomic<bool> FParar{false};
    mutable std::mutex FControl;
    std::vector<std::string> FRecibido;
    std::vector<int> FSockets;
    std::vector<std::thread> FHilos;
    std::thread FAceptador;
};

// A blocking client socket with a receive time-out.
class TClienteLocal {
public:
    explicit TClienteLocal(std::uint16_t APuerto, int AEsperaMs = 10000);
    ~TClienteLocal();
    void Enviar(const std::string& ABytes);
    // Reads exactly ALongitud bytes, or fewer when the peer closes or time runs out.
    std::string Leer(std::size_t ALongitud);
    // Reads until the peer closes; false when time ran out first.
    bool LeerHastaCierre(std::string& ABytes);
    // Ends this side's data (half-close); reading goes on.
    void CerrarEscritura();

private:
    int FSocket = -1;
};

} // namespace almacora::pruebas
