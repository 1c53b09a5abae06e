// One engine job at a time, run on the shared thread pool: its start, its
// cancellation, its end, and the files it answers for (the work file, and the
// outputs it was asked for that did not exist when it started).
#pragma once

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace almacora {
class TCancelacionMotor;
}

namespace almacora::escritorio {

// Runs the engine with an argument list and blocks until it ends; raises with
// the message for the user when it fails. The cancellation lets the job end
// the engine from the user-interface thread.
using TEjecutorMotor = std::function<void(const std::vector<std::string>&, TCancelacionMotor&)>;

// How a job ended. Every ending but ftBien has removed the outputs the job
// was asked for that did not exist when it started.
struct TFinTrabajo {
    enum TClase {
        ftBien,
        ftCancelado,
        ftRechazado,   // the engine ran and refused, with its own message
        ftSinArranque, // the engine could not be run (missing, not startable)
        ftSinSalidas,  // the engine ended well without writing every file, or wrote one empty
    };
    TClase Clase = ftBien;
    std::string Mensaje; // what failed, for the failures
};

class TTrabajoMotor final : public QObject {
    Q_OBJECT

public:
    // AEjecutor defaults to the real engine beside the program.
    explicit TTrabajoMotor(TEjecutorMotor AEjecutor = nullptr, QObject* AOwner = nullptr);
    // A job still running is cancelled and waited for; its work file and new
    // outputs go, and nobody hears of its end.
    ~TTrabajoMotor() override;
    TTrabajoMotor(const TTrabajoMotor&) = delete;
    TTrabajoMotor& operator=(const TTrabajoMotor&) = delete;

    bool Ocupado() const { return FOcupado; }
    bool Cancelando() const { return FCancelando; }

    // Starts the engine with AArgs. ATemporal (may be empty) is deleted once
    // the job has ended, after Terminado. ASalidas are the files the engine
    // must write: a run that ends well without one of them, or with one empty,
    // fails naming it; a run that does not succeed deletes those of them that
    // did not exist when it started. Raises "Ya hay un documento en
    // preparación." while busy.
    void Iniciar(std::vector<std::string> AArgs, std::string ATemporal,
                 std::vector<std::string> ASalidas);
    // Ends the running engine: SIGTERM now, SIGKILL three seconds later if it
    // is still there. Nothing happens when idle or already cancelling.
    void Cancelar();
    // Cancels the running job and waits until its engine is gone (SIGKILL
    // after three seconds), then delivers its end at once, as closing needs.
    void Terminar();

signals:
    void Iniciado();
    // The job's end. It still counts as busy and its work file is still there
    // (a template's reaction loads it) until the reactions are done.
    void Terminado(const almacora::escritorio::TFinTrabajo& AFin);
    // Busy or cancelling changed.
    void EstadoCambiado();

private:
    void Completar(const std::optional<TFinTrabajo>& AFallo);
    // Cancels and waits for the engine and the task, without delivering the end.
    void Detener();
    void BorrarSalidasNuevas();

    TEjecutorMotor FEjecutor;
    QFuture<void> FTarea;
    std::shared_ptr<TCancelacionMotor> FCancelacion;
    bool FOcupado = false;
    bool FCancelando = false;
    std::string FTemporal;
    std::vector<std::string> FSalidas;
    std::vector<std::string> FSalidasNuevas; // of FSalidas, those that did not exist
};

} // namespace almacora::escritorio
