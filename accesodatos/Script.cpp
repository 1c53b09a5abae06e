#include "accesodatos/Script.h"

#include "accesodatos/Conexion.h"
#include "accesodatos/DivisorScript.h"
#include "accesodatos/Enlace.h"
#include "comun/Texto.h"

namespace almacora::datos {

// Batches (EnLotes, MariaDB/MySQL only)
//
// Consecutive statements for which CabeEnLote holds (data and schema changes) are
// joined by ";" into one text and sent in one round trip with multi-statement mode on,
// at most SentenciasPorLote of them and the link's TopeLote bytes. Any other statement
// is sent alone, as without batches: USE and SET, which the connection follows to
// restore a session; reads, which are run again after a reconnection; CALL; routine
// bodies written under DELIMITER; conditional comments holding none of the above.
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

bool ErrorDeSintaxis(const EBaseDatos& AError) {
    return AError.Codigo() == 1064 || AError.Codigo() == 1149;
}

} // namespace

struct TScript::TLote {
    std::size_t Desde = 0, Hasta = 0; // the statements [Desde, Hasta)
    std::size_t Hechas = 0;           // those whose result arrived
    bool Perdido = false;             // the link was lost with the batch sent
    bool ErrorPropio = false;         // the server failed statement Desde + Hechas
};

TScript::TScript(TConexion& AConexion) : TComponente({}), FConexion(AConexion) {}
TScript::~TScript() = default;

void TScript::CorrerSola(const std::string& ASentencia, bool AMySql) {
    ++FEnvios;
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = TCausaPerdida::clScript;
    op.Repetible = SoloLee(ASentencia, AMySql);
    op.Sql = ASentencia;
    // Under another delimiter one statement of the script may hold several, which
    // the server then runs in turn, as it does for the mariadb client.
    op.Correr = [&](IEnlace& AEnlace) {
        AEnlace.VariasSentencias(true);
        AEnlace.Ejecutar(ASentencia, nullptr);
    };
    FConexion.EjecutarConRecuperacion(op);
}

void TScript::CorrerLote(const std::vector<std::string>& ASentencias, TLote& ALote) {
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
    // Split everything first: a malformed text runs nothing.
    const std::vector<std::string> sentencias = DividirScript(SQL);
    const std::size_t n = sentencias.size();
    const bool mySql = IgualesSinMayusculasAscii(FConexion.ProviderName, "MySQL");
    std::vector<bool> cabe(n, false);
    if (EnLotes && mySql)
        for (std::size_t k = 0; k < n; ++k)
            cabe[k] = CabeEnLote(sentencias[k]);
    std::size_t tope = 0;
    bool topeLeido = false;
    bool sola = false; // the next statement goes alone, to report its own parse error
    TFinScript fin{FConexion};
    std::size_t i = 0;
    while (i < n) {
        TLote lote{i, i + 1};
        try {
            if (!sola && cabe[i] && i + 1 < n && cabe[i + 1]) {
                if (!topeLeido) {
                    tope = TopeLote();
                    topeLeido = true;
                }
                std::size_t bytes = sentencias[i].size();
                while (lote.Hasta < n && lote.Hasta - i < SentenciasPorLote && cabe[lote.Hasta] &&
                       bytes + 2 + sentencias[lote.Hasta].size() <= tope)
                    bytes += 2 + sentencias[lote.Hasta++].size();
            }
            sola = false;
            if (lote.Hasta - lote.Desde == 1)
                CorrerSola(sentencias[i], mySql);
            else
                CorrerLote(sentencias, lote);
            FEjecutadas = i = lote.Hasta;
        } catch (const EBaseDatos& e) {
            std::size_t fallida = i, siguiente = i + 1;
            if (lote.Hasta - lote.Desde > 1) {
                fallida = i + lote.Hechas;
                if (lote.ErrorPropio && ErrorDeSintaxis(e)) {
                    FEjecutadas = i = fallida;
                    sola = true;
                    continue;
                }
                siguiente = lote.Perdido ? lote.Hasta : fallida + 1;
            }
            FEjecutadas = siguiente;
            TAccionError accion = TAccionError::eaException;
            if (OnError)
                OnError(e, sentencias[fallida], accion);
            switch (accion) {
            case TAccionError::eaContinue:
                i = siguiente;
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
