// A script: a text of several statements, split the way the MariaDB command-line
// client splits it (see DivisorScript.h) and run in order on one connection.
#pragma once

#include "accesodatos/Componente.h"
#include "accesodatos/Eventos.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace almacora::datos {

class TConexion;

class TScript : public TComponente {
public:
    explicit TScript(TConexion& AConexion);
    ~TScript() override;

    std::string SQL;
    // Instead of SQL: the text read a piece at a time as the script runs (appends the next
    // piece to its argument, false at the end), so that a large script is never held
    // whole: at most 16 MiB of its statements are read ahead, so text refused beyond that
    // stops the script where it stands (as the client does); check what must be refused
    // up front (encoding) before Ejecutar.
    std::function<bool(std::string&)> Fuente;
    // Called as the text is read, with the bytes read so far.
    std::function<void(std::uint64_t)> OnProgreso;
    // How messages name the script (its file name); empty: not named.
    std::string Origen;
    // Raised when a statement fails; without a handler the action is eaException. A lost
    // link is never handed to it: the script fails then.
    TManejadorErrorScript OnError;
    // On MariaDB/MySQL, consecutive statements go to the server in batches, one round
    // trip each (see Script.cpp for which ones). Only without OnError (a handler that
    // answers eaContinue would need the statements after a failed one of a batch sent
    // again). False sends every statement on its own.
    bool EnLotes = true;

    // Runs every statement in order, each exactly once; one that holds several (written
    // under another delimiter) runs them all, as through the mariadb client. Once a
    // statement has been sent the session holds what it did: a link lost from then on
    // fails the script (naming the statement's line) and nothing is sent again.
    void Ejecutar();

    // Statements run by the last Ejecutar (the failed one included).
    std::size_t SentenciasEjecutadas() const { return FEjecutadas; }
    // Texts the last Ejecutar sent to the server (a batch counts once).
    std::size_t Envios() const { return FEnvios; }

private:
    struct TLeida;
    void CorrerSola(const std::string& ASentencia);
    void CorrerLote(const std::deque<TLeida>& ALeidas, std::size_t AHasta, std::size_t& AHechas);
    std::size_t TopeLote();

    TConexion& FConexion;
    std::size_t FEjecutadas = 0;
    std::size_t FEnvios = 0;
};

} // namespace almacora::datos
