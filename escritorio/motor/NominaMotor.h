// Running the payroll engine, the separate program that creates fichas from its
// templates and turns fichas into documents. Each run is one child process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace almacora {

// "motor/motor-salariano" in the folder of the running executable, whatever the
// current directory is.
std::filesystem::path RutaMotor();
// EArchivoNoEncontrado "Falta el motor de Salariano. …" when nothing that
// could be the engine is at ARutaMotor (a folder is no engine either).
void ComprobarMotor(const std::filesystem::path& ARutaMotor);

// The message of a run that was cancelled.
inline constexpr std::string_view OperacionCancelada = "Operación cancelada.";

// Lets another thread end a running engine. The engine runs in a process group
// of its own, so whatever it started goes with it; and when the engine ends,
// whatever is left of it (in its group or gone to a session of its own) is
// ended too. A cancelled run raises
// OperacionCancelada whatever the engine's exit code was; a run whose
// cancellation comes before its start starts nothing.
class TCancelacionMotor {
public:
    // SIGTERM to the engine's group: a polite request to stop.
    void Cancelar();
    // SIGKILL to the group, for an engine that does not heed Cancelar.
    void Forzar();
    bool Cancelada() const;
    // Waits until no engine of this object is running; false when the time ran out.
    bool EsperarFin(std::chrono::milliseconds APlazo);

    // The runner's side. Comenzar is false when the run is cancelled already.
    // Terminado comes once the engine has ended but before it is reaped, so
    // its group number cannot have been reused by then; the rest of a
    // cancelled engine's group gets SIGKILL there.
    bool Comenzar();
    void Iniciado(pid_t AGrupo);
    void Terminado();

private:
    void Senalar(int ASenal);

    mutable std::mutex FCerrojo;
    std::condition_variable FFin;
    pid_t FGrupo = 0;
    bool FEnMarcha = false;
    bool FCancelada = false;
    bool FForzada = false;
};

// Runs the engine at RutaMotor() with the arguments, each passed as exactly one
// argument, and waits for it (without limit unless ACancelacion ends it). Standard input comes from
// /dev/null; standard output and error go to a capture file in the temporary folder, which is
// deleted afterwards in every case. Exit code 0 is success and nothing is read; any other outcome
// raises EAlmacora with LeerErrorMotor of the capture. A missing engine raises EArchivoNoEncontrado
// and starts nothing. Touches no shared state: may run on any thread, but blocks the caller.
void EjecutarMotor(const std::vector<std::string>& AArgumentos,
                   TCancelacionMotor* ACancelacion = nullptr);

// The same with an explicit engine path (tests and tools).
void EjecutarMotorEn(const std::filesystem::path& ARutaMotor,
                     const std::vector<std::string>& AArgumentos,
                     TCancelacionMotor* ACancelacion = nullptr);

// The message for a failed run: the "error" member of the last output line that
// is a JSON object holding one, else the whole output trimmed, else
// "El motor de generación terminó sin un resultado.".
std::string LeerErrorMotor(std::string_view ASalida);

// A new work file path, "salariano-{GUID}.json" in $TMPDIR (else /tmp). Only
// the name: no file is created.
std::filesystem::path NuevaRutaTemporal();

// Temporary folder of the user: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path CarpetaTemporalUsuario();

} // namespace almacora
