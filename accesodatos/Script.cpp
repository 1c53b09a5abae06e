#include "accesodatos/Script.h"

#include "accesodatos/Conexion.h"
#include "accesodatos/DivisorScript.h"
#include "accesodatos/Enlace.h"
#include "comun/Texto.h"

#include <algorithm>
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
// refused before the first statement that may change the mode (within the first
// LecturaPreviaMaxima bytes of a stream) runs nothing; text
// refused after it stops the script there (as the client, which ran what came before).
// Conditional comments are judged as the connected server reads them (its version).
//
// A statement that may change the mode can also leave the status flags stale for the
// one statement after it (SET STATEMENT ... FOR): that one is read with them, as the
// client reads it, and sent alone; the flags are read again after it.
//
// Batches (EnLotes without OnError, MariaDB/MySQL only)
//
// Consecutive statements for which CabeEnLote holds (data and schema changes) are
// joined by ";" into one text and sent in one round trip with multi-statement mode on,
// at most SentenciasPorLote of them and the link's TopeLote bytes. Any other statement
// is sent alone. The server must read a batch's statements where the script does: it
// must return exactly one result per statement, or the batch fails (never reported as
// done), on success and on error alike.
//
// The server runs a batch's statements in order on the same session and stops at the
// first error, so, as one by one: the statements before it are done, none after it runs,
// and the error is that statement's own. The script fails there; nothing of the batch is
// sent again. Results with rows are read and discarded.
//
// A lost link is final once anything of the script was sent: the session held what the
// statements did (variables, the last insert id, temporary tables, the current
// database), which no reconnection gives back.

namespace {

constexpr std::size_t SentenciasPorLote = 1000;
constexpr std::size_t LecturaPreviaMaxima = 16u << 20; // bytes read ahead of a stream

// Other statements on the connection keep one statement per text.
struct TFinScript {
    TConexion& Conexion;
    ~TFinScript() {
        if (!Conexion.Conectada())
            return;
        try {
            Conexion.Enlace().VariasSentencias(false);
        } catch (const EAlmacora&) {
            // A link that cannot answer shows at the next operation.
        }
    }
};

} // namespace

struct TScript::TLeida {
    std::string Texto;
    std::size_t Linea = 0;
};

TScript::TScript(TConexion& AConexion) : TComponente({}), FConexion(AConexion) {}
TScript::~TScript() = default;

void TScript::CorrerSola(const std::string& ASentencia) {
    ++FEnvios;
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = TCausaPerdida::clScript;
    op.Sql = ASentencia;
    op.DejaSesion = ASentencia;
    // Under another delimiter one statement of the script may hold several, which
    // the server then runs in turn, as it does for the mariadb client.
    op.Correr = [&](IEnlace& AEnlace) {
        AEnlace.VariasSentencias(true);
        AEnlace.Ejecutar(ASentencia, nullptr);
    };
    FConexion.EjecutarConRecuperacion(op);
}

void TScript::CorrerLote(const std::deque<TLeida>& ALeidas, std::size_t AHasta,
                         std::size_t& AHechas) {
    std::string texto;
    for (std::size_t k = 0; k < AHasta; ++k) {
        if (k > 0)
            texto += ";\n";
        texto += ALeidas[k].Texto;
    }
    ++FEnvios;
    auto desacuerdo = [&] {
        return EBaseDatos(fmt::format("El servidor no separó un lote de {} sentencias como el "
                                      "script: devolvió {} resultados.",
                                      AHasta, AHechas),
                          0, "HY000");
    };
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = TCausaPerdida::clScript;
    op.DejaSesion = ALeidas[0].Texto;
    op.Correr = [&](IEnlace& AEnlace) {
        AHechas = 0;
        AEnlace.VariasSentencias(true);
        try {
            AEnlace.EjecutarLote(texto, AHechas);
        } catch (const EBaseDatos& e) {
            // An error after as many results as statements: the server read more.
            if (!e.ConexionPerdida() && AHechas >= AHasta)
                throw desacuerdo();
            throw;
        }
        if (AHechas != AHasta)
            throw desacuerdo();
    };
    FConexion.EjecutarConRecuperacion(op);
}

std::size_t TScript::TopeLote() {
    std::size_t tope = 0;
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = TCausaPerdida::clScript;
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
    const unsigned long version = abierta && mySql ? FConexion.Lectura().Version : 0;
    auto cambiaModo = [&](const TLeida& ALeida) {
        return mySql && !NoCambiaModo(ALeida.Texto, version);
    };
    const std::string juego = abierta ? FConexion.Enlace().JuegoCaracteres() : "utf8mb4";
    TLectorScript lector = Fuente ? TLectorScript(Fuente, juego) : TLectorScript(SQL, juego);
    // Read and not run yet: each was read in the mode it runs in, as none before it can
    // change the mode.
    std::deque<TLeida> leidas;
    lector.AsignarModo(abierta ? FConexion.Enlace().ModoSql() : TModoSql{});
    std::size_t previos = 0;
    while (std::optional<std::string> s = lector.Siguiente()) {
        previos += s->size();
        leidas.push_back({std::move(*s), lector.Linea()});
        // A stream is never held whole: past this much, text refused further on stops
        // the script there, as the client stops (having run what came before).
        if (cambiaModo(leidas.back()) || (Fuente && previos > LecturaPreviaMaxima))
            break;
    }
    auto leer = [&] {
        lector.AsignarModo(FConexion.Enlace().ModoSql());
        std::optional<std::string> s = lector.Siguiente();
        if (s)
            leidas.push_back({std::move(*s), lector.Linea()});
        if (OnProgreso)
            OnProgreso(lector.Leidos());
        return s.has_value();
    };
    const bool lotes = EnLotes && mySql && !OnError;
    std::size_t tope = 0;
    bool topeLeido = false;
    bool sola = false; // the flags may be stale: the next statement goes alone
    TFinScript fin{FConexion};
    while (!leidas.empty() || leer()) {
        std::size_t hasta = 1, hechas = 0;
        try {
            if (!sola && lotes) {
                const TLecturaSql lectura = FConexion.Lectura();
                if (CabeEnLote(leidas[0].Texto, lectura)) {
                    std::size_t bytes = leidas[0].Texto.size();
                    while (hasta < SentenciasPorLote && (hasta < leidas.size() || leer()) &&
                           CabeEnLote(leidas[hasta].Texto, lectura)) {
                        if (!topeLeido) {
                            tope = TopeLote();
                            topeLeido = true;
                        }
                        if (bytes + 2 + leidas[hasta].Texto.size() > tope)
                            break;
                        bytes += 2 + leidas[hasta++].Texto.size();
                    }
                }
            }
            sola = cambiaModo(leidas[hasta - 1]);
            if (hasta == 1)
                CorrerSola(leidas[0].Texto);
            else
                CorrerLote(leidas, hasta, hechas);
            FEjecutadas += hasta;
            leidas.erase(leidas.begin(), leidas.begin() + static_cast<std::ptrdiff_t>(hasta));
        } catch (const EBaseDatos& e) {
            // The server stopped at this one: those before it are done, none after it ran.
            const std::size_t fallida = std::min(hechas, hasta - 1);
            FEjecutadas += fallida + 1;
            if (e.ConexionPerdida()) {
                const std::string donde = Origen.empty() ? std::string("el script")
                                                         : fmt::format("el script «{}»", Origen);
                throw EBaseDatos(fmt::format("Se perdió la conexión con el servidor en {}, en la "
                                             "sentencia de la línea {}; no se repite ninguna "
                                             "sentencia. {}",
                                             donde, leidas[fallida].Linea, e.what()),
                                 e.Codigo(), e.EstadoSql(), true);
            }
            TAccionError accion = TAccionError::eaException;
            if (OnError)
                OnError(e, leidas[fallida].Texto, accion);
            switch (accion) {
            case TAccionError::eaContinue:
                leidas.erase(leidas.begin(),
                             leidas.begin() + static_cast<std::ptrdiff_t>(fallida + 1));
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
