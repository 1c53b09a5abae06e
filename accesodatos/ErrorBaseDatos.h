// The error a database server or client library reports through the data-access layer.
#pragma once

#include "comun/Errores.h"

#include <string>

namespace almacora::datos {

// Carries the server's (or client library's) error number and SQL state. For the
// "MySQL" provider a server error's message is "#" + SQL state + the server text
// (e.g. "#45000Saldo insuficiente"); client-library errors (2000-2999) keep their
// text alone. For "PostgreSQL" the number is 0 and the state is the SQLSTATE.
class EBaseDatos : public EAlmacora {
public:
    EBaseDatos(const std::string& AMensaje, int ACodigo, std::string AEstadoSql = {},
               bool AConexionPerdida = false)
        : EAlmacora(AMensaje, ceBaseDatos, ACodigo), FEstadoSql(std::move(AEstadoSql)),
          FConexionPerdida(AConexionPerdida) {}

    const std::string& EstadoSql() const { return FEstadoSql; }
    // True when the link to the server is gone (server gone away, lost during a
    // query, connection killed): what local failover reacts to.
    bool ConexionPerdida() const { return FConexionPerdida; }

private:
    std::string FEstadoSql;
    bool FConexionPerdida;
};

} // namespace almacora::datos
