// Bounded reconnection: lets a connection's local failover retry only within a time
// window from the first loss of an episode, and never while the worker thread using
// it is being stopped.
#pragma once

#include "accesodatos/Componente.h"
#include "accesodatos/Conexion.h"

#include <cstdint>
#include <functional>
#include <stop_token>

namespace almacora {

// The connection's component "ReconexionAcotada", handler of its connection-lost event.
class TReconexionAcotada : public datos::TComponente {
public:
    static constexpr const char* NombreComponente = "ReconexionAcotada";
    using TReloj = std::function<std::uint64_t()>; // milliseconds, monotonic

    TReconexionAcotada();

    // The connection-lost handler: only ever lowers the retry mode to rmRaise.
    void ConexionPerdida(datos::TConexion& AConexion, datos::TComponente* AComponente,
                         datos::TCausaPerdida ACausa, datos::TModoReintento& AModo);

    // Replaces the tick source (tests drive the window with it; no sleeping).
    void AsignarReloj(TReloj AReloj) { FReloj = std::move(AReloj); }

    std::uint64_t VentanaMs() const { return FVentanaMs; }
    std::uint64_t Inicio() const { return FInicio; } // 0: no episode running
    std::uint64_t Ultimo() const { return FUltimo; }

private:
    friend TReconexionAcotada& InstalarReconexionAcotada(datos::TConexion*, std::uint32_t);

    TReloj FReloj;
    std::uint64_t FVentanaMs = 0;
    std::uint64_t FInicio = 0;
    std::uint64_t FUltimo = 0;
};

// Attaches bounded reconnection to AConexion (reusing its "ReconexionAcotada" component
// when it has one: only the window length changes) and makes the component's handler
// the connection's connection-lost handler. A null connection fails with an argument error.
TReconexionAcotada& InstalarReconexionAcotada(datos::TConexion* AConexion,
                                              std::uint32_t AVentanaMs);

// True when the calling thread is one of the program's own worker threads (registered
// with TRegistroHiloTrabajador, never the main thread) and it has been asked to stop.
bool DetencionSolicitada();

// Marks the current thread, for its lifetime, as a worker thread stopped through AParada
// (e.g. a std::jthread's stop token).
class TRegistroHiloTrabajador {
public:
    explicit TRegistroHiloTrabajador(std::stop_token AParada);
    ~TRegistroHiloTrabajador();
    TRegistroHiloTrabajador(const TRegistroHiloTrabajador&) = delete;
    TRegistroHiloTrabajador& operator=(const TRegistroHiloTrabajador&) = delete;

private:
    std::stop_token FParada;
    const std::stop_token* FAnterior;
};

} // namespace almacora
