// The tunnel tests' peers: the sshd fixture's facts, extra sshd instances, a small
// stand-in database server and a raw local client.
#pragma once

#include "pruebas/soporte/CarpetaTemporal.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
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

// Accepts connections on 127.0.0.1; each one is sent ASaludo, then either echoes
// what it receives or (ADespedida not empty) sends ADespedida and closes.
class TServidorFalso {
public:
    explicit TServidorFalso(std::string ASaludo, std::string ADespedida = {});
    ~TServidorFalso();
    std::uint16_t Puerto() const { return FPuerto; }
    int Conexiones() const;
    // Everything received on connection AIndice so far.
    std::string Recibido(int AIndice) const;

private:
    void Atender(int ASocket, int AIndice);
    std::string FSaludo;
    std::string FDespedida;
    int FEscucha = -1;
    std::uint16_t FPuerto = 0;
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

private:
    int FSocket = -1;
};

} // namespace almacora::pruebas
