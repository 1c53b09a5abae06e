#include "accesodatos/Script.h"

#include "accesodatos/Conexion.h"
#include "accesodatos/DivisorScript.h"
#include "accesodatos/Enlace.h"
#include "comun/Texto.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fmt/format.h>
#include <optional>

namespace almacora::datos {

// Reading (see DivisorScript.h)
//
// The script is read one statement at a time, each in the mode (NO_BACKSLASH_ESCAPES,
// ANSI_QUOTES) that the server's status reported after the last round trip, as the
// client reads it. Statements are read ahead only while they join a batch, and a batch
// holds none that can change the mode, so each is read in the mode it runs in. Text
// refused before the first statement that may change the mode runs nothing; text
// refused after it stops the script there (as the client, which ran what came before).
//
// Batches (EnLotes, MariaDB/MySQL only)
//
// Consecutive statements for which CabeEnLote holds (data and schema changes) and that
// leave nothing in the session (ClasificarSesion) are joined by ";" into one text and
// sent in one round trip with multi-statement mode on, at most SentenciasPorLote of
// them and the link's TopeLote bytes. Any other statement is sent alone, as without
// batches: USE and SET, which the connection follows to restore a session and which may
// change the mode; reads, which are run again after a reconnection; CALL, PREPARE and
// EXECUTE; routine bodies written under DELIMITER; conditional comments. The server must
// read a batch's statements where the script does: it must return exactly one result
// per statement, or the batch fails (never reported as done).
//
// The server runs a batch's statements in order on the same session and stops at the
// first error, so, as one by one: the statements before it are done, none after it runs,
// and the error is that statement's own. Results with rows are read and discarded. A
// parse error quotes the text after the error, which in a batch is the next statements':
// the failing statement is then sent alone (it fails again, running nothing) so that its
// own message is reported.
//
// Reconnection rule for a batch: it is sent again after a reconnection only when the
// server cannot have run any of it, that is when the link was found lost before the text
// was sent. A loss after that fails as a lost write does: the statements whose results
// arrived are done, the rest are in doubt and never sent again. The error goes to the
// first statement in doubt, and eaContinue resumes after the whole batch.

namespace {

constexpr std::size_t SentenciasPorLote = 1000;

// Other statements on the connection keep one statement per text.
struct TFinScript {
    TConexion& Conexion;
    ~TFinScript() {
        if (!Conexion.Conectada())
            return;
        try {
            Conexion.Enlace().VariasSentencias(false);
        } catch (const EAlmacora&) {
            // A link that cannot answer is dropped by the next operation's failover.
        }
    }
};

// A statement of a batch's kind (CabeEnLote) leaves something in the session only
// through a user variable ("@", ":="), a named lock, a temporary table or PostgreSQL's
// set_config: without any of these there is nothing to read closer.
bool PuedeDejarEstado(std::string_view ASql) {
    if (ASql.find_first_of("@:") != std::string_view::npos)
        return true;
    for (std::string_view p : {"TEMPORARY", "GET_LOCK", "SET_CONFIG"})
        if (std::search(ASql.begin(), ASql.end(), p.begin(), p.end(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == b;
            }) != ASql.end())
            return true;
    return false;
}

bool ErrorDeSintaxis(const EBaseDatos& AError) {
    return AError.Codigo() == 1064 || AError.Codigo() == 1149;
}

} // namespace

struct TScript::TLote {
    std::size_t Desde = 0, Hasta = 0; // the statements [Desde, Hasta)
    std::size_t Hechas = 0;           // those whose result arrived
    bool Perdido = false;             // the link was lost with the batch sent
    bool ErrorPropio = false;         // the server failed statement Desde + Hechas
    bool Desacuerdo = false;          // the server split it otherwise than the script
};

TScript::TScript(TConexion& AConexion) : TComponente({}), FConexion(AConexion) {}
TScript::~TScript() = default;

void TScript::CorrerSola(const std::string& ASentencia, bool AMySql) {
    ++FEnvios;
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = TCausaPerdida::clScript;
    op.Repetible = SoloLee(ASentencia, AMySql, AMySql && FConexion.Lectura().JuegoAmbiguo);
    op.Sql = ASentencia;
    // Under another delimiter one statement of the script may hold several, which
    // the server then runs in turn, as it does for the mariadb client.
    op.Correr = [&](IEnlace& AEnlace) {
        AEnlace.VariasSentencias(true);
        AEnlace.Ejecutar(ASentencia, nullptr);
    };
    FConexion.EjecutarConRecuperacion(op);
}

void TScript::CorrerLote(const std::deque<std::string>& ASentencias, TLote& ALote) {
    std::string texto;
    for (std::size_t k = ALote.Desde; k < ALote.Hasta; ++k) {
        if (k > ALote.Desde)
            texto += ";\n";
        texto += ASentencias[k];
    }
    ++FEnvios;
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = TCausaPerdida::clScript;
    op.Correr = [&](IEnlace& AEnlace) {
        ALote.Hechas = 0;
        ALote.Perdido = ALote.ErrorPropio = false;
        op.Repetible = true; // nothing sent yet
        AEnlace.VariasSentencias(true);
        op.Repetible = false;
        try {
            AEnlace.EjecutarLote(texto, ALote.Hechas);
        } catch (const EBaseDatos& e) {
            (e.ConexionPerdida() ? ALote.Perdido : ALote.ErrorPropio) = true;
            throw;
        }
        if (const std::size_t n = ALote.Hasta - ALote.Desde; ALote.Hechas != n) {
            ALote.Desacuerdo = true;
            throw EBaseDatos(fmt::format("El servidor no separó un lote de {} sentencias como "
                                         "el script: devolvió {} resultados.",
                                         n, ALote.Hechas),
                             0, "HY000");
        }
    };
    FConexion.EjecutarConRecuperacion(op);
}

std::size_t TScript::TopeLote() {
    std::size_t tope = 0;
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = TCausaPerdida::clScript;
    op.Repetible = true; // a read of a server setting
    op.Correr = [&](IEnlace& AEnlace) { tope = AEnlace.TopeLote(); };
    FConexion.EjecutarConRecuperacion(op);
    return tope;
}

void TScript::Ejecutar() {
    FEjecutadas = 0;
    FEnvios = 0;
    const bool mySql = IgualesSinMayusculasAscii(FConexion.ProviderName, "MySQL");
    // Read ahead up to the first statement that may change the mode (all of them read
    // now as they will run): text refused there runs nothing. A closed connection fails on
    // the first statement.
    const bool abierta = FConexion.Conectada() || FConexion.Options.DisconnectedMode;
    TLectorScript lector(SQL, abierta ? FConexion.Enlace().JuegoCaracteres() : "utf8mb4");
    // Read and not run yet: each was read in the mode it runs in, as none before it can
    // change the mode.
    std::deque<std::string> leidas;
    lector.AsignarModo(abierta ? FConexion.Enlace().ModoSql() : TModoSql{});
    while (std::optional<std::string> s = lector.Siguiente()) {
        leidas.push_back(std::move(*s));
        if (!NoCambiaModo(leidas.back()))
            break;
    }
    auto leer = [&] {
        lector.AsignarModo(FConexion.Enlace().ModoSql());
        std::optional<std::string> s = lector.Siguiente();
        if (s)
            leidas.push_back(std::move(*s));
        return s.has_value();
    };
    std::size_t tope = 0;
    bool topeLeido = false;
    bool sola = false; // the next statement goes alone, to report its own parse error
    TFinScript fin{FConexion};
    while (!leidas.empty() || leer()) {
        TLote lote{0, 1};
        try {
            if (!sola && EnLotes && mySql) {
                const TLecturaSql lectura = FConexion.Lectura();
                auto cabe = [&](const std::string& ASentencia) {
                    return CabeEnLote(ASentencia, lectura.JuegoAmbiguo) &&
                           (!PuedeDejarEstado(ASentencia) ||
                            ClasificarSesion(ASentencia, lectura).Efecto == TEfectoSesion::Ninguno);
                };
                if (cabe(leidas[0])) {
                    std::size_t bytes = leidas[0].size();
                    while (lote.Hasta < SentenciasPorLote &&
                           (lote.Hasta < leidas.size() || leer()) && cabe(leidas[lote.Hasta])) {
                        if (!topeLeido) {
                            tope = TopeLote();
                            topeLeido = true;
                        }
                        if (bytes + 2 + leidas[lote.Hasta].size() > tope)
                            break;
                        bytes += 2 + leidas[lote.Hasta++].size();
                    }
                }
            }
            sola = false;
            if (lote.Hasta == 1)
                CorrerSola(leidas[0], mySql);
            else
                CorrerLote(leidas, lote);
            FEjecutadas += lote.Hasta;
            leidas.erase(leidas.begin(), leidas.begin() + static_cast<std::ptrdiff_t>(lote.Hasta));
        } catch (const EBaseDatos& e) {
            std::size_t fallida = 0, siguiente = 1;
            if (lote.Hasta > 1) {
                fallida = lote.Hechas;
                if (lote.ErrorPropio && ErrorDeSintaxis(e)) {
                    FEjecutadas += fallida;
                    leidas.erase(leidas.begin(),
                                 leidas.begin() + static_cast<std::ptrdiff_t>(fallida));
                    sola = true;
                    continue;
                }
                siguiente = lote.Perdido || lote.Desacuerdo ? lote.Hasta : fallida + 1;
                fallida = std::min(fallida, lote.Hasta - 1);
            }
            FEjecutadas += siguiente;
            TAccionError accion = TAccionError::eaException;
            if (OnError)
                OnError(e, leidas[fallida], accion);
            switch (accion) {
            case TAccionError::eaContinue:
                leidas.erase(leidas.begin(),
                             leidas.begin() + static_cast<std::ptrdiff_t>(siguiente));
                continue;
            case TAccionError::eaAbort:
                return;
            case TAccionError::eaFail:
            case TAccionError::eaException:
                throw;
            }
        }
    }
}

} // namespace almacora::datos
