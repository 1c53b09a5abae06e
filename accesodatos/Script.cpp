#include "accesodatos/Script.h"

#include "accesodatos/Conexion.h"
#include "accesodatos/DivisorScript.h"
#include "accesodatos/Enlace.h"

namespace almacora::datos {

TScript::TScript(TConexion& AConexion) : TComponente({}), FConexion(AConexion) {}
TScript::~TScript() = default;

void TScript::Ejecutar() {
    FEjecutadas = 0;
    // Split everything first: a malformed text runs nothing.
    std::vector<std::string> sentencias = DividirScript(SQL);
    for (const std::string& sentencia : sentencias) {
        ++FEjecutadas;
        TConexion::TOperacion op;
        op.Componente = this;
        op.Causa = TCausaPerdida::clScript;
        op.Repetible = SoloLee(sentencia);
        op.Sql = sentencia;
        op.Correr = [&](IEnlace& AEnlace) { AEnlace.Ejecutar(sentencia, nullptr); };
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
