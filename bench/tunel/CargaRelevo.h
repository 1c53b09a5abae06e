// Bulk traffic both ways at once through a forward, for the relay benchmark: a
// stand-in server that takes and sends at once, a client that does the same,
// and an "ssh -L" forward started for a given destination.
#pragma once

#include "pruebas/soporte/EscuchaLoopback.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace almacora::bench {

// Accepts connections on 127.0.0.1. Each: a short greeting, then a 52-byte header
// (36 bytes of TLS request, bytes to take, bytes to send), then taking and
// sending at once; what it took is checked against the pattern.
class TServidorCarga {
public:
    TServidorCarga();
    ~TServidorCarga();
    std::uint16_t Puerto() const { return FEscucha.Puerto(); }

private:
    void Atender(int ASocket);
    pruebas::TEscuchaLoopback FEscucha{16};
    std::vector<std::thread> FHilos;
    std::thread FAceptador;
};

// Sends ASubida bytes while receiving ABajada through APuerto. Returns the
// seconds taken, or a negative value when a byte count or checksum differs.
double Transferir(std::uint16_t APuerto, std::uint64_t ASubida, std::uint64_t ABajada);

// "ssh -N -L" from a free local port to ADestino on the server behind
// APuertoSsh; the password comes through SSH_ASKPASS. Stopped with the object.
class TReenvioSshL {
public:
    TReenvioSshL(const std::string& AUsuario, std::uint16_t APuertoSsh, std::uint16_t ADestino);
    ~TReenvioSshL();
    std::uint16_t Puerto() const { return FPuerto; }

private:
    int FPid = -1;
    std::uint16_t FPuerto = 0;
};

} // namespace almacora::bench
