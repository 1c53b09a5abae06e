// Database errors turned into short Spanish sentences for users, with the
// connection password hidden if the server happens to echo it.
#pragma once

#include <string>
#include <string_view>

namespace almacora {

struct TMensajeUsuario {
    bool Encontrado = false;
    std::string Texto;
};

// The text of an application error signalled with SQL state 45000 (code 1644),
// as the data-access layer writes it: "#45000" and the server's message.
TMensajeUsuario ExtraerMensajeUsuario(int ACodigo, std::string_view AMensaje);

// Shortest password (in characters) whose occurrences can be masked: masking a
// shorter one would show where its characters stand in the text, and a single
// character would be revealed outright.
inline constexpr std::size_t LongitudMinimaCredencialOcultable = 4;
// What a text becomes when a shorter password was in force.
inline constexpr std::string_view TextoRetenidoPorCredencial =
    "El texto se ha retenido porque la contraseña es demasiado corta para ocultarla en él.";

// Every whole occurrence of the password in the message (left to right, never
// overlapping) replaced by "***"; the text unchanged for an empty password; the
// withheld-text sentence, whatever the message, for a password shorter than
// LongitudMinimaCredencialOcultable characters.
std::string OcultarCredencial(std::string_view AMensaje, std::string_view ACredencial);
// Both passwords of a run, the longer first so that neither leaves a piece of
// the other visible.
std::string OcultarCredenciales(std::string_view AMensaje, std::string_view ACredencial,
                                std::string_view AOtraCredencial);

// The sentence for an error code and server message. The code table applies only
// when ATablaMariaDB is set (MariaDB and MySQL numbers); other engines always get
// the generic sentence. AEtiquetaMotor names the engine in the detail suffix.
std::string FormatearErrorBBDD(bool ATablaMariaDB, std::string_view AEtiquetaMotor,
                               std::string_view ACredencial, int ACodigo, std::string_view AMensaje,
                               bool AIncluirDetalle);

} // namespace almacora
