// A listening TCP socket on 127.0.0.1 at a port the kernel picks: the one way the
// tests and benchmarks stand up a local peer (a stand-in server, a relay).
#pragma once

#include <atomic>
#include <cstdint>

namespace almacora::pruebas {

class TEscuchaLoopback {
public:
    // Throws std::runtime_error when no port can be had.
    explicit TEscuchaLoopback(int ACola = 64);
    ~TEscuchaLoopback();
    TEscuchaLoopback(const TEscuchaLoopback&) = delete;
    TEscuchaLoopback& operator=(const TEscuchaLoopback&) = delete;

    std::uint16_t Puerto() const { return FPuerto; }
    int Socket() const { return FSocket; }
    // Waits for the next connection and returns its socket (close-on-exec); -1
    // once Cerrar was called, or on a failure.
    int Aceptar();
    // Connections accepted so far.
    int Aceptadas() const { return FAceptadas.load(); }
    // Makes a waiting Aceptar, and every later one, return -1.
    void Cerrar();

private:
    int FSocket = -1;
    std::uint16_t FPuerto = 0;
    std::atomic<bool> FCerrada{false};
    std::atomic<int> FAceptadas{0};
};

} // namespace almacora::pruebas
