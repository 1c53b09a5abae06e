// A script: a text of several statements, split the way the MariaDB command-line
// client splits it (see DivisorScript.h) and run in order on one connection.
#pragma once

#include "accesodatos/Componente.h"
#include "accesodatos/Eventos.h"

#include <deque>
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
    // On MariaDB/MySQL, consecutive statements go to the server in batches, one round
    // trip each (see Script.cpp for which ones and the rules that keep the outcome the
    // same). False sends every statement on its own.
    bool EnLotes = true;

    // Runs every statement in order; one that holds several (written under another
    // delimiter) runs them all, as through the mariadb client. A lost link goes through
    // the connection's local failover; a statement is only run again after a
    // reconnection when it only reads, a batch only when the link was found lost before
    // it was sent.
    void Ejecutar();

    // Statements run by the last Ejecutar (the failed one included; after a link lost
    // during a batch, the whole batch).
    std::size_t SentenciasEjecutadas() const { return FEjecutadas; }
    // Texts the last Ejecutar sent to the server (a batch counts once).
    std::size_t Envios() const { return FEnvios; }

private:
    struct TLote;
    void CorrerSola(const std::string& ASentencia, bool AMySql);
    void CorrerLote(const std::deque<std::string>& ASentencias, TLote& ALote);
    std::size_t TopeLote();

    TConexion& FConexion;
    std::size_t FEjecutadas = 0;
    std::size_t FEnvios = 0;
};

} // namespace almacora::datos
