// A throttling TCP relay on 127.0.0.1, like a slow real uplink in front of a
// server: each direction of each connection is paced to a byte rate, and the
// relay reads only as fast as it passes bytes on, so the sender's buffers fill.
// Bounded: every wait is short and the relay stops with its owner.
#pragma once

#include "pruebas/soporte/EscuchaLoopback.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace almacora::pruebas {

class TRelevoLento {
public:
    // ABytesPorSegundo per direction and connection. AEnvioPar > 0 shrinks the
    // send buffer of the connecting socket to that many bytes when it belongs
    // to this same process (the tunnel's SSH socket in the tunnel tests).
    // AOrigen: the loopback address the relay connects from (127.0.0.1 when empty),
    // so the server can see the relay as another host.
    TRelevoLento(std::uint16_t ADestino, std::uint64_t ABytesPorSegundo, int AEnvioPar = 0,
                 std::string AOrigen = {});
    ~TRelevoLento();
    TRelevoLento(const TRelevoLento&) = delete;
    TRelevoLento& operator=(const TRelevoLento&) = delete;

    std::uint16_t Puerto() const { return FEscucha.Puerto(); }
    // Bytes passed on so far, client to server and back.
    std::uint64_t Subida() const { return FSubida; }
    std::uint64_t Bajada() const { return FBajada; }

private:
    void Aceptar();
    void Pasar(int AOrigen, int ADestino, std::atomic<std::uint64_t>& ACuenta);

    std::uint16_t FDestino;
    std::uint64_t FRitmo;
    int FEnvioPar;
    std::string FOrigen;
    TEscuchaLoopback FEscucha{16};
    std::atomic<bool> FParar{false};
    std::atomic<std::uint64_t> FSubida{0};
    std::atomic<std::uint64_t> FBajada{0};
    std::mutex FControl;
    std::vector<int> FSockets;
    std::vector<std::thread> FHilos;
    std::thread FAceptador;
};

} // namespace almacora::pruebas
