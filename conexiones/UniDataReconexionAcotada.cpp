/*
 * Bounded reconnection remembers, for each connection, the first and last tick of the current loss
 * episode. Once the episode has lasted the window, or the worker thread is being stopped, it
 * lowers the retry mode to rmRaise. Worker threads register their stop token in a thread-local
 * pointer through TRegistroHiloTrabajador. On destruction it restores the previous pointer, so
 * registrations nest.
 */
#include "conexiones/UniDataReconexionAcotada.h"

#include "comun/Errores.h"
#include "comun/Reloj.h"

#include <thread>

namespace almacora {

namespace {
thread_local const std::stop_token* GParadaHilo = nullptr;
// Static initialisation runs on the main thread.
const std::thread::id GHiloPrincipal = std::this_thread::get_id();
} // namespace

// The main thread never counts, even if it registered a stop token.
bool DetencionSolicitada() {
    return GParadaHilo && std::this_thread::get_id() != GHiloPrincipal &&
           GParadaHilo->stop_requested();
}

TRegistroHiloTrabajador::TRegistroHiloTrabajador(std::stop_token AParada)
    : FParada(std::move(AParada)), FAnterior(GParadaHilo) {
    GParadaHilo = &FParada;
}

TRegistroHiloTrabajador::~TRegistroHiloTrabajador() {
    GParadaHilo = FAnterior;
}

TReconexionAcotada::TReconexionAcotada()
    : datos::TComponente(NombreComponente), FReloj(MilisegundosMonotonicos) {}

void TReconexionAcotada::ConexionPerdida(datos::TConexion&, datos::TComponente*,
                                         datos::TCausaPerdida, datos::TModoReintento& AModo) {
    const std::uint64_t a = FReloj();
    // Example with a 15000 ms window: losses at 1000, 9000 and 17000. The gap 17000−9000 = 8000
    // keeps the same episode, but 17000−1000 = 16000 ≥ 15000 raises and resets FInicio.
    if (FInicio == 0 || a - FUltimo > FVentanaMs)
        FInicio = a; // a new episode
    FUltimo = a;
    if (DetencionSolicitada() || a - FInicio >= FVentanaMs) {
        AModo = datos::TModoReintento::rmRaise;
        FInicio = 0;
    }
}

TReconexionAcotada& InstalarReconexionAcotada(datos::TConexion* AConexion,
                                              std::uint32_t AVentanaMs) {
    if (!AConexion)
        throw EArgumento("Falta la conexión a la que se añade la reconexión acotada.");
    auto* componente =
        AConexion->BuscarComponente<TReconexionAcotada>(TReconexionAcotada::NombreComponente);
    if (!componente) {
        if (AConexion->BuscarComponente(TReconexionAcotada::NombreComponente))
            throw EArgumento("La conexión ya tiene otro componente llamado ReconexionAcotada.");
        componente = static_cast<TReconexionAcotada*>(
            &AConexion->AgregarComponente(std::make_unique<TReconexionAcotada>()));
    }
    // Reinstalling only changes the window. The handler is replaced each time and captures the
    // component, which the connection owns.
    componente->FVentanaMs = AVentanaMs;
    AConexion->OnConnectionLost = [componente](datos::TConexion& c, datos::TComponente* o,
                                               datos::TCausaPerdida causa,
                                               datos::TModoReintento& modo) {
        componente->ConexionPerdida(c, o, causa, modo);
    };
    return *componente;
}

} // namespace almacora
