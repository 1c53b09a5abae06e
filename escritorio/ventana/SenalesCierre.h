// SIGTERM, SIGINT and SIGHUP as events of the Qt loop: the handler only
// writes the signal's number to a pipe, and the loop reads it and runs the
// reaction, where anything may be done (Qt, files, memory), which a signal
// handler itself may not.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace almacora::escritorio {

class TSenalesCierre final : public QObject {
public:
    // From now until it is destroyed (one at a time), the three signals call
    // AReaccion on this thread's event loop with the signal's number; only
    // the first signal does, later ones are ignored (the program is already
    // closing). Raises ESistemaOperativo when the pipe cannot be made.
    explicit TSenalesCierre(std::function<void(int)> AReaccion, QObject* APadre = nullptr);
    // Gives the signals their default action back.
    ~TSenalesCierre() override;
    TSenalesCierre(const TSenalesCierre&) = delete;
    TSenalesCierre& operator=(const TSenalesCierre&) = delete;

    // The first signal received, 0 before any.
    int Recibida() const { return FRecibida; }

private:
    void Leer();

    std::function<void(int)> FReaccion;
    QSocketNotifier* FAviso = nullptr;
    int FRecibida = 0;
};

// Ends the process the way ASenal would have ended it, had nothing caught it,
// so that whoever started it learns that (a shell's 128 + number). Call once
// everything of the run is cleaned up.
[[noreturn]] void TerminarPorSenal(int ASenal);

} // namespace almacora::escritorio
