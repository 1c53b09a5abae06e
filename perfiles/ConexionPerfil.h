// Operations on connection profiles: defaults, engine and SSL-mode names, validation
// and engine capabilities. Stateless; any thread may call them.
#pragma once

#include "perfiles/RegistrosPerfil.h"

#include <string>
#include <string_view>

namespace almacora {

// Callers that turn a failed validation into an error use this format.
inline constexpr const char* FormatoPerfilNoValido = "El perfil de conexión no es válido: {}.";

// Defaults of a fresh profile for the engine; EFueraDeRango for an unknown engine.
TPerfilConexion PerfilPredeterminado(TMotorBBDD AMotor);

// Comparison form of an engine or SSL-mode name: trimmed, ASCII lower case,
// without tabs, spaces, hyphens and underscores.
std::string NormalizarAlias(std::string_view ATexto);

// True and the engine when the text names one; false and AMotor untouched otherwise.
bool IntentarLeerMotorBBDD(std::string_view ATexto, TMotorBBDD& AMotor);
// Display label, also the form written to the profile file ("Desconocido" if unknown).
std::string EtiquetaMotorBBDD(TMotorBBDD AMotor);

// True and the mode when the text names one; false and AModo untouched otherwise.
bool IntentarLeerModoSSL(std::string_view ATexto, TModoSSLConexion& AModo);
// Form written to the profile file and used in messages ("desconocido" if unknown).
std::string NombreModoSSL(TModoSSLConexion AModo);

// True and an empty message when valid; false and the message of the first rule broken.
bool ValidarPerfilConexion(const TPerfilConexion& APerfil, std::string& AMensaje);

// EFueraDeRango for an unknown engine.
TCapacidadesMotorBBDD CapacidadesMotorBBDD(TMotorBBDD AMotor);

} // namespace almacora
