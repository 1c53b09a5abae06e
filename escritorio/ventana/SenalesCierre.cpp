#include "escritorio/ventana/SenalesCierre.h"

#include "comun/ErroresSistema.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace almacora::escritorio {

namespace {

constexpr std::array SenalesDeCierre{SIGTERM, SIGINT, SIGHUP};

// The pipe's two ends; -1 while no TSenalesCierre lives. The handler reads
// only the writing end, set before the handler is installed.
volatile sig_atomic_t TuberiaEscritura = -1;
int TuberiaLectura = -1;

extern "C" void AlRecibirSenal(int ASenal) {
    const int guardado = errno;
    const unsigned char numero = static_cast<unsigned char>(ASenal);
    if (TuberiaEscritura >= 0) {
        // A full pipe already holds a signal: this one is not needed.
        const ssize_t escrito = write(TuberiaEscritura, &numero, 1);
        static_cast<void>(escrito);
    }
    errno = guardado;
}

void Instalar(void (*AManejador)(int)) {
    struct sigaction accion {};
    accion.sa_handler = AManejador;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    for (const int senal : SenalesDeCierre)
        sigaction(senal, &accion, nullptr);
}

} // namespace

TSenalesCierre::TSenalesCierre(std::function<void(int)> AReaccion, QObject* APadre)
    : QObject(APadre), FReaccion(std::move(AReaccion)) {
    int extremos[2];
    // Close-on-exec: the engines started later must not hold the pipe.
    if (pipe2(extremos, O_CLOEXEC | O_NONBLOCK) != 0)
        LanzarErrorSistema(errno);
    TuberiaLectura = extremos[0];
    TuberiaEscritura = extremos[1];
    FAviso = new QSocketNotifier(TuberiaLectura, QSocketNotifier::Read, this);
    connect(FAviso, &QSocketNotifier::activated, this, [this] { Leer(); });
    Instalar(AlRecibirSenal);
}

TSenalesCierre::~TSenalesCierre() {
    Instalar(SIG_DFL);
    const int escritura = TuberiaEscritura;
    TuberiaEscritura = -1;
    delete FAviso;
    close(escritura);
    close(TuberiaLectura);
    TuberiaLectura = -1;
}

void TSenalesCierre::Leer() {
    unsigned char numeros[64];
    ssize_t leidos = 0;
    int primera = 0;
    while ((leidos = read(TuberiaLectura, numeros, sizeof numeros)) > 0)
        if (primera == 0)
            primera = numeros[0];
    if (primera == 0 || FRecibida != 0)
        return;
    FRecibida = primera;
    // No exception reaches the loop: whatever fails, the program still closes.
    try {
        FReaccion(primera);
    } catch (...) {
    }
}

[[noreturn]] void TerminarPorSenal(int ASenal) {
    std::fflush(nullptr); // what was said on the way out is not lost with the process
    signal(ASenal, SIG_DFL);
    raise(ASenal);
    std::_Exit(128 + ASenal); // not reached: the default action ends the process
}

} // namespace almacora::escritorio
