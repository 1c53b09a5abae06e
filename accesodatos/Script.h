// A script: a text of several statements, split the way the MariaDB command-line
// client splits it (see DivisorScript.h) and run in order on one connection.
#pragma once

#include "accesodatos/Componente.h"
#include "accesodatos/Eventos.h"

#include <string>

namespace almacora::datos {

class TConexion;

class TScript : public TComponente {
public:
    explicit TScript(TConexion& AConexion);
    ~TScript() override;

    std::string SQL;
    // Raised when a statement fails; without a handler the action is eaException.
    TManejadorErrorScript OnError;

    // Runs every statement in order; one that holds several (written under another
    // delimiter) runs them all, as through the mariadb client. A lost link goes through
    // the connection's local failover; a statement is only run again after a
    // reconnection when it only reads.
    void Ejecutar();

    // Statements run by the last Ejecutar (the failed one included).
    std::size_t SentenciasEjecutadas() const { return FEjecutadas; }

private:
    TConexion& FConexion;
    std::size_t FEjecutadas = 0;
};

} // namespace almacora::datos
