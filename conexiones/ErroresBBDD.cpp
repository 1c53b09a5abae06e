/*
 * Turns a database error code and message into Spanish text for the user, with a password removed
 * from the message. OcultarCredencial replaces each occurrence of the credential with ***, or the
 * whole message when the credential is too short. FormatearErrorBBDD masks first; when the MariaDB
 * table applies, it looks for a fixed sentence for the code, or for code 1644 a user message taken
 * by ExtraerMensajeUsuario. If neither is found it falls back to a generic sentence, and the
 * masked detail is added when asked for.
 */
#include "conexiones/ErroresBBDD.h"

#include "comun/Texto.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

namespace almacora {

namespace {

// Prefix a code-1644 message must start with, after trimming, for its remainder to count as a user
// message.
constexpr std::string_view EstadoUsuario = "#45000";
// Default text that counts as no message at all; it is compared without regard to ASCII case.
constexpr std::string_view SinMensajeUsuario = "Unhandled user-defined exception condition";

// Fixed Spanish sentence for each listed code, several codes sharing one sentence; any other code
// gives nullopt.
std::optional<std::string_view> MensajeTabla(int ACodigo) {
    switch (ACodigo) {
    case 1045:
        return "Acceso denegado: usuario o contraseña incorrectos.";
    case 1048:
    case 1364:
        return "Hay campos obligatorios sin rellenar.";
    case 1050:
        return "La tabla o vista ya existe en la base de datos.";
    case 1054:
        return "La consulta contiene un campo desconocido.";
    case 1062:
        return "Ya existe un registro con ese valor (entrada duplicada).";
    case 1142:
    case 1143:
        return "No tiene permisos suficientes para realizar esta acción en la base de datos.";
    case 1146:
        return "La tabla consultada no existe en la base de datos.";
    case 1205:
        return "El servidor está ocupado (Tiempo de espera de bloqueo). Inténtalo de nuevo.";
    case 1213:
        return "Se ha producido un bloqueo cruzado (Deadlock). Inténtalo de nuevo.";
    case 1216:
    case 1452:
        return "El valor no existe en la tabla relacionada (clave foránea).";
    case 1217:
    case 1451:
        return "No se puede eliminar: existen registros que dependen de este.";
    case 1304:
        return "El procedimiento o función ya existe en la base de datos.";
    case 1406:
        return "El dato introducido es demasiado largo para el campo.";
    case 2003:
        return "No se puede conectar al servidor de base de datos. Compruebe la red y el puerto.";
    case 2006:
        return "La conexión con el servidor de base de datos se ha perdido.";
    case 2013:
        return "Se perdió la conexión durante la ejecución de la consulta.";
    default:
        return std::nullopt;
    }
}

} // namespace

TMensajeUsuario ExtraerMensajeUsuario(int ACodigo, std::string_view AMensaje) {
    TMensajeUsuario resultado;
    const std::string t = Recortar(AMensaje);
    // Both the code and the prefix must match; otherwise Encontrado stays false and Texto stays
    // empty.
    if (ACodigo != 1644 || t.compare(0, EstadoUsuario.size(), EstadoUsuario) != 0)
        return resultado;
    std::string resto = Recortar(std::string_view(t).substr(EstadoUsuario.size()));
    // Example: "  #45000 Stock insuficiente " gives Texto "Stock insuficiente"; "#45000" alone or
    // followed by the default text gives nothing.
    if (resto.empty() || IgualesSinMayusculasAscii(resto, SinMensajeUsuario))
        return resultado;
    resultado.Encontrado = true;
    resultado.Texto = std::move(resto);
    return resultado;
}

std::string OcultarCredencial(std::string_view AMensaje, std::string_view ACredencial) {
    if (ACredencial.empty())
        return std::string(AMensaje);
    // Characters, not bytes: UTF-8 continuation bytes do not count.
    const auto caracteres =
        static_cast<std::size_t>(std::count_if(ACredencial.begin(), ACredencial.end(), [](char c) {
            // Counts every byte that is not a 10xxxxxx continuation byte, so "ñ1" counts as 2
            // characters although it is 3 bytes.
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    // A credential shorter than the minimum is not searched for: the whole message is replaced by
    // the fixed withheld text.
    if (caracteres < LongitudMinimaCredencialOcultable)
        return std::string(TextoRetenidoPorCredencial);
    std::string resultado;
    std::size_t desde = 0;
    // Scans left to right without overlaps, copying the text between matches. Example: "user
    // pw1234 en pw1234" becomes "user *** en ***".
    for (std::size_t pos; (pos = AMensaje.find(ACredencial, desde)) != std::string_view::npos;
         desde = pos + ACredencial.size()) {
        resultado.append(AMensaje.substr(desde, pos - desde));
        resultado.append("***");
    }
    resultado.append(AMensaje.substr(desde));
    return resultado;
}

std::string OcultarCredenciales(std::string_view AMensaje, std::string_view ACredencial,
                                std::string_view AOtraCredencial) {
    // The longer credential is masked first; if the shorter one is inside it, masking the shorter
    // first would turn "clave99" into "***99", and the longer one would no longer be found.
    if (ACredencial.size() < AOtraCredencial.size())
        std::swap(ACredencial, AOtraCredencial);
    return OcultarCredencial(OcultarCredencial(AMensaje, ACredencial), AOtraCredencial);
}

std::string FormatearErrorBBDD(bool ATablaMariaDB, std::string_view AEtiquetaMotor,
                               std::string_view ACredencial, int ACodigo, std::string_view AMensaje,
                               bool AIncluirDetalle) {
    // Masks before anything else, so both detailed forms and any extracted user message carry the
    // masked text.
    const std::string m = OcultarCredencial(AMensaje, ACredencial);

    std::optional<std::string> entrada;
    // Codes are looked up only when the caller asks for the MariaDB table; otherwise every error
    // gets the generic text.
    if (ATablaMariaDB) {
        if (ACodigo == 1644) {
            TMensajeUsuario usuario = ExtraerMensajeUsuario(ACodigo, m);
            if (usuario.Encontrado)
                entrada = std::move(usuario.Texto);
        } else if (auto fijo = MensajeTabla(ACodigo)) {
            entrada = std::string(*fijo);
        }
    }

    // Without a sentence: the detailed form puts the code and the masked message on two lines
    // joined by CRLF, and the short form gives only the code.
    if (!entrada) {
        if (AIncluirDetalle)
            return fmt::format("Error en base de datos [{}]:\r\n{}", ACodigo, m);
        return fmt::format("Se produjo un error en la base de datos (código {}).", ACodigo);
    }
    // Example: code 1062 with detail gives "Ya existe un registro con ese valor (entrada
    // duplicada). Detalle <engine> (1062): <masked message>".
    if (AIncluirDetalle && ACodigo != 0)
        return fmt::format("{} Detalle {} ({}): {}", *entrada, AEtiquetaMotor, ACodigo, m);
    return *entrada;
}

} // namespace almacora
