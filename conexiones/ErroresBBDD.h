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

// Every exact occurrence of the password in the message replaced by "***".
std::string OcultarCredencial(std::string_view AMensaje, std::string_view ACredencial);

// The sentence for an error code and server message. The code table applies only
// when ATablaMariaDB is set (MariaDB and MySQL numbers); other engines always get
// the generic sentence. AEtiquetaMotor names the engine in the detail suffix.
std::string FormatearErrorBBDD(bool ATablaMariaDB, std::string_view AEtiquetaMotor,
                               std::string_view ACredencial, int ACodigo, std::string_view AMensaje,
                               bool AIncluirDetalle);

} // namespace almacora
