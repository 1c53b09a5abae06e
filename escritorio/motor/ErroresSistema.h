// Spanish texts for the operating system's error numbers, so a failure the
// user can act on reads the same whatever the session's language is.
#pragma once

#include <filesystem>
#include <string>

namespace almacora {

// "permiso denegado", "no queda espacio en el disco", ... (lower case, no
// final full stop); an unknown number gives "error del sistema número N".
std::string TextoErrorSistema(int ACodigo);

// Raises ESistemaOperativo "AQueFallo ARuta: texto.", e.g. "No se pudo iniciar
// el motor /opt/salariano/motor/motor-salariano: permiso denegado.".
[[noreturn]] void LanzarErrorSistemaEn(const std::string& AQueFallo,
                                       const std::filesystem::path& ARuta, int ACodigo);

} // namespace almacora
