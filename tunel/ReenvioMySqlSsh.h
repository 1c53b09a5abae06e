// The forwarding thread of a tunnel: accepts local database clients on the
// tunnel's listener and copies each one's bytes through its own SSH direct-tcpip
// channel. A client must open with a MySQL TLS request before a byte of it
// reaches the server.
#pragma once

#include "tunel/ApiSsh2.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace almacora {

inline constexpr int32_t CTamanoBufferTunel = 16384;
// The MySQL SSL request: a 32-byte packet, sequence 1, CLIENT_SSL set.
inline constexpr int32_t CLongitudPeticionTls = 36;

struct TBufferTunel {
    std::array<char, CTamanoBufferTunel> Datos;
    int32_t Posicion = 0;
    int32_t Longitud = 0;
    bool Vacio() const { return Posicion == Longitud; }
};

// One accepted local connection and its channel.
class TConexionMySql {
public:
    // Takes ASocket over (closed even when this raises).
    TConexionMySql(TApiSsh2& AApi, int ASocket);
    ~TConexionMySql();
    TConexionMySql(const TConexionMySql&) = delete;
    TConexionMySql& operator=(const TConexionMySql&) = delete;

    void LeerDeMySql();
    bool EscribirEnSsh();
    void LeerDeSsh();
    void EscribirEnMySql();

    TApiSsh2& FApi;
    int FSocket;
    LIBSSH2_CHANNEL* FCanal = nullptr;
    TBufferTunel FDesdeMySql;
    TBufferTunel FDesdeSsh;
    bool FVerificoTls = false;
    bool FCerrada = false;
    std::uint64_t FInicio;
    // Set whenever bytes moved or the state changed; the thread clears it each pass.
    bool FActividad = false;

private:
    void Cerrar() {
        FCerrada = true;
        FActividad = true;
    }
};

class TReenvioMySqlSsh {
public:
    // ASocketSsh is the session's socket, only waited on between passes.
    TReenvioMySqlSsh(TApiSsh2& AApi, int AEscucha, LIBSSH2_SESSION* ASesion, std::string ADestino,
                     std::uint16_t APuertoDestino, int32_t AEsperaMs, int ASocketSsh);
    ~TReenvioMySqlSsh();

    void Iniciar();
    // Asks the thread to end and waits for it.
    void Terminar();
    bool Terminado() const { return FTerminado.load(); }

private:
    using TListaConexiones = std::vector<std::unique_ptr<TConexionMySql>>;

    void Ejecutar(std::stop_token AParada);
    void Depurar(TListaConexiones& ALista);
    void Aceptar(TListaConexiones& ALista);
    void Atender(TListaConexiones& ALista, TConexionMySql*& APendiente);
    void Esperar(const TListaConexiones& ALista, const TConexionMySql* APendiente);

    TApiSsh2& FApi;
    int FEscucha;
    LIBSSH2_SESSION* FSesion;
    std::string FDestino;
    std::uint16_t FPuertoDestino;
    int32_t FEsperaMs;
    int FSocketSsh;
    std::atomic<bool> FTerminado{false};
    std::jthread FHilo;
};

} // namespace almacora
