#include "accesodatos/Script.h"

#include "accesodatos/Conexion.h"
#include "accesodatos/DivisorScript.h"
#include "accesodatos/Enlace.h"
#include "comun/Texto.h"

namespace almacora::datos {

TScript::TScript(TConexion& AConexion) : TComponente({}), FConexion(AConexion) {}
TScript::~TScript() = default;

namespace {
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
} // namespace

void TScript::Ejecutar() {
    FEjecutadas = 0;
    // Split everything first: a malformed text runs nothing.
    std::vector<std::string> sentencias = DividirScript(SQL);
    const bool mySql = IgualesSinMayusculasAscii(FConexion.ProviderName, "MySQL");
    TFinScript fin{FConexion};
    for (const std::string& sentencia : sentencias) {
        ++FEjecutadas;
        TConexion::TOperacion op;
        op.Componente = this;
        op.Causa = TCausaPerdida::clScript;
        op.Repetible = SoloLee(sentencia, mySql);
        op.Sql = sentencia;
        // Under another delimiter one statement of the script may hold several, which
        // the server then runs in turn, as it does for the mariadb client.
        op.Correr = [&](IEnlace& AEnlace) {
            AEnlace.VariasSentencias(true);
            AEnlace.Ejecutar(sentencia, nullptr);
        };
        try {
            FConexion.EjecutarConRecuperacion(op);
        } catch (const EBaseDatos& e) {
            TAccionError accion = TAccionError::eaException;
            if (OnError)
                OnError(e, sentencia, accion);
            switch (accion) {
            case TAccionError::eaContinue:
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
