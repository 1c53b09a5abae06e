// Event types of the data-access layer: connection loss with its retry modes, and
// the error actions of a script.
#pragma once

#include <functional>
#include <string>

namespace almacora::datos {

class TConexion;
class TComponente;
class EBaseDatos;

// What the connection does after losing its link.
enum class TModoReintento {
    rmRaise,            // give up: the operation fails with the connection error
    rmReconnect,        // reconnect (restoring the session), then still fail with the error
    rmReconnectExecute, // reconnect and run the interrupted operation again
};

// Which kind of operation was interrupted.
enum class TCausaPerdida {
    clConectar, // re-establishing the link itself failed (a later attempt of an episode)
    clEjecutar, // a statement that may change data (TConexion::Ejecutar, TConsulta::Ejecutar)
    clAbrir,    // a query that returns rows (TConsulta::Abrir)
    clScript,   // one statement of a TScript
};

// Connection-lost event. AComponente is the query or script whose operation was
// interrupted (null for TConexion::Ejecutar). AModo comes in with the layer's
// proposal: rmReconnectExecute only when the operation is safe to repeat (a read
// outside a transaction), rmReconnect otherwise. The handler may lower it to
// rmReconnect or rmRaise; asking to repeat an operation that is not safe to repeat
// is treated as rmReconnect.
using TManejadorConexionPerdida = std::function<void(TConexion& AConexion, TComponente* AComponente,
                                                     TCausaPerdida ACausa, TModoReintento& AModo)>;

// What a script does when one of its statements fails.
enum class TAccionError {
    eaAbort,     // stop quietly; Ejecutar returns normally
    eaFail,      // stop and raise the statement's error
    eaException, // stop and raise the statement's error (the default without a handler)
    eaContinue,  // drop the error and run the next statement
};

// Script error event: the error, the statement text that failed, and the action
// (in/out; comes in as eaException).
using TManejadorErrorScript = std::function<void(
    const EBaseDatos& AError, const std::string& ASentencia, TAccionError& AAccion)>;

} // namespace almacora::datos
