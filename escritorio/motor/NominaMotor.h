// Running the payroll engine, the separate program that creates fichas from its
// templates and turns fichas into documents. Each run is one child process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace almacora {

// "motor/motor-salariano" in the folder of the running executable, whatever the
// current directory is.
std::filesystem::path RutaMotor();

// Runs the engine at RutaMotor() with the arguments, each passed as exactly one
// argument, and waits for it without limit. Standard input comes from /dev/null;
// standard output and error go to a capture file in the temporary folder, which
// is deleted afterwards in every case. Exit code 0 is success and nothing is
// read; any other outcome raises EAlmacora with LeerErrorMotor of the capture.
// A missing engine raises EArchivoNoEncontrado and starts nothing. Touches no
// shared state: may run on any thread, but blocks the caller.
void EjecutarMotor(const std::vector<std::string>& AArgumentos);

// The same with an explicit engine path (tests and tools).
void EjecutarMotorEn(const std::filesystem::path& ARutaMotor,
                     const std::vector<std::string>& AArgumentos);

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
