// Bounded reconnection with a clock the test drives: no sleeping.
#include "comun/Errores.h"
#include "conexiones/UniDataReconexionAcotada.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace almacora {
namespace {

using datos::TCausaPerdida;
using datos::TConexion;
using datos::TModoReintento;

// Inicio() reads 0 once the component has given up (see SoloBajaARaiseYConservaLaPropuesta), so
// every simulated time is offset from Base to keep a real episode start apart from that value.
constexpr std::uint64_t Base = 1'000'000; // tick counts are never 0 on a running system

// Test-driven clock: the component reads Ahora through the lambda set in Instalar, and each test
// moves it forward before raising a loss.
struct Reloj {
    std::uint64_t Ahora = Base;
};

// Raises the connection's lost event at time ATiempo (ms after Base) and returns the mode.
TModoReintento Perder(TConexion& C, Reloj& R, std::uint64_t ATiempo,
                      TModoReintento APropuesto = TModoReintento::rmReconnectExecute) {
    // The clock moves before the event fires, so the handler sees ATiempo as the moment of the
    // loss.
    R.Ahora = Base + ATiempo;
    TModoReintento modo = APropuesto;
    // modo is passed in and out: the handler may lower the proposed mode, and the caller reads the
    // result back.
    C.OnConnectionLost(C, nullptr, TCausaPerdida::clAbrir, modo);
    return modo;
}

TReconexionAcotada& Instalar(TConexion& C, Reloj& R, std::uint32_t AVentana) {
    auto& r = InstalarReconexionAcotada(&C, AVentana);
    // The lambda captures R by reference, so R must outlive every loss raised on C.
    r.AsignarReloj([&R] { return R.Ahora; });
    return r;
}

TEST(ReconexionAcotada, VentanaDeUnEpisodio) {
    const auto X = TModoReintento::rmRaise;
    const auto E = TModoReintento::rmReconnectExecute;
    struct TCaso {
        const char* Nombre;
        std::uint32_t Ventana;
        std::vector<std::pair<std::uint64_t, TModoReintento>> Perdidas; // (ms, expected mode)
    };
    // Tracing the third case: 16001 is more than 15000 after 0, so it opens a new episode; 31000
    // is 14999 later and is retried; 31001 is 16001 + 15000 and gives up. A zero window gives up
    // at every loss.
    const TCaso casos[] = {
        {"dentro de la ventana y al cumplirse", 15000, {{0, E}, {5000, E}, {14900, E}, {15000, X}}},
        {"tras rendirse empieza otro episodio",
         15000,
         {{0, E}, {15000, X}, {16000, E}, {30999, E}, {31000, X}}},
        {"separadas mas de una ventana", 15000, {{0, E}, {16001, E}, {31000, E}, {31001, X}}},
        // A loss exactly one window after the previous one still belongs to its episode.
        {"exactamente una ventana despues sigue el episodio",
         15000,
         {{0, E}, {10000, E}, {25000, X}}},
        {"ventana cero", 0, {{0, X}, {1, X}, {1, X}}},
    };
    // Each case gets its own connection and clock, so no episode carries over between cases.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        TConexion c;
        Reloj r;
        Instalar(c, r, caso.Ventana);
        for (auto [ms, esperado] : caso.Perdidas)
            EXPECT_EQ(Perder(c, r, ms), esperado) << "a los " << ms << " ms";
    }
}

TEST(ReconexionAcotada, SoloBajaARaiseYConservaLaPropuesta) {
    TConexion c;
    Reloj r;
    auto& componente = Instalar(c, r, 15000);
    // A proposal other than rmReconnectExecute comes back unchanged while inside the window.
    EXPECT_EQ(Perder(c, r, 0, TModoReintento::rmReconnect), TModoReintento::rmReconnect);
    EXPECT_EQ(componente.Inicio(), Base);
    // 20000 ms is more than one window after the loss at 0, so a new episode starts there.
    EXPECT_EQ(Perder(c, r, 20000, TModoReintento::rmReconnect), TModoReintento::rmReconnect);
    EXPECT_EQ(componente.Inicio(), Base + 20000);
    // 35000 − 20000 = 15000 reaches the window: the mode drops to rmRaise, the episode start
    // resets to 0 and Ultimo keeps the time of this loss.
    EXPECT_EQ(Perder(c, r, 35000, TModoReintento::rmReconnect), TModoReintento::rmRaise);
    EXPECT_EQ(componente.Inicio(), 0u);
    EXPECT_EQ(componente.Ultimo(), Base + 35000);
}

TEST(ReconexionAcotada, InstalarDosVecesSoloCambiaLaVentana) {
    TConexion c;
    Reloj r;
    auto& primero = Instalar(c, r, 15000);
    Perder(c, r, 0);
    // Clearing the handler shows that the second installation puts it back.
    c.OnConnectionLost = nullptr;
    auto& segundo = InstalarReconexionAcotada(&c, 5000);
    EXPECT_EQ(&primero, &segundo);
    EXPECT_EQ(c.BuscarComponente(TReconexionAcotada::NombreComponente), &primero);
    EXPECT_EQ(segundo.VentanaMs(), 5000u);
    EXPECT_EQ(segundo.Inicio(), Base);  // the running episode is kept
    ASSERT_TRUE(c.OnConnectionLost);    // and the handler is installed again
    // The new 5000 ms window counts from the kept start Base, so a loss at 5000 gives up.
    EXPECT_EQ(Perder(c, r, 5000), TModoReintento::rmRaise);

    try {
        InstalarReconexionAcotada(nullptr, 1);
        ADD_FAILURE();
    } catch (const EArgumento& e) {
        EXPECT_STREQ(e.what(), "Falta la conexión a la que se añade la reconexión acotada.");
    }
}

// Per these checks, DetencionSolicitada is true only in a registered thread other than the main
// one whose stop token has been requested.
TEST(ReconexionAcotada, DetencionSoloEnHilosPropiosQueSeParan) {
    EXPECT_FALSE(DetencionSolicitada());
    std::stop_source parada;
    {
        // Even registered, the main thread never counts as being stopped.
        TRegistroHiloTrabajador registro(parada.get_token());
        parada.request_stop();
        EXPECT_FALSE(DetencionSolicitada());
    }
    bool ajeno = true, antes = true, despues = false;
    TModoReintento modo = TModoReintento::rmReconnectExecute;
    // A thread that never registered reports no stop.
    std::jthread([&] { ajeno = DetencionSolicitada(); }).join();
    // Handshake: the main thread requests the stop only after the worker has registered and read
    // antes, so antes cannot see the stop.
    std::atomic<bool> registrado{false};
    std::jthread trabajador([&](std::stop_token AParada) {
        TRegistroHiloTrabajador registro(AParada);
        antes = DetencionSolicitada();
        registrado = true;
        while (!AParada.stop_requested())
            std::this_thread::yield();
        despues = DetencionSolicitada();
        // A stopping worker gives up at the first loss, window or not.
        TConexion c;
        Reloj r;
        Instalar(c, r, 15000);
        // A 15000 ms window would retry a first loss at 0, yet rmRaise is expected here.
        modo = Perder(c, r, 0);
    });
    while (!registrado)
        std::this_thread::yield();
    trabajador.request_stop();
    // Joining makes the plain bools the worker wrote visible to the checks below.
    trabajador.join();
    EXPECT_FALSE(ajeno);
    EXPECT_FALSE(antes);
    EXPECT_TRUE(despues);
    EXPECT_EQ(modo, TModoReintento::rmRaise);
}

} // namespace
} // namespace almacora
