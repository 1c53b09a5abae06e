/*
 * Runs one SQL text with named parameters on a TConexion and keeps the fields, rows and affected
 * count it returns. Values are stored under the upper-case name, and AnalizarParametros lists the
 * names the text uses. Correr matches each listed name to a stored value, then sends the text
 * through EjecutarConRecuperacion, so a lost link is handled by the connection's failover.
 */
#include "accesodatos/Consulta.h"

#include "accesodatos/Conexion.h"
#include "accesodatos/Enlace.h"
#include "comun/Texto.h"

#include <fmt/format.h>

namespace almacora::datos {

// The component is built with an empty name.
TConsulta::TConsulta(TConexion& AConexion) : TComponente({}), FConexion(AConexion) {}
TConsulta::~TConsulta() = default;

void TConsulta::AsignarSQL(std::string ASql) {
    // Changing the text discards the previous result, but the parameter values are kept.
    Cerrar();
    FSql = std::move(ASql);
}

void TConsulta::AsignarParametro(std::string_view ANombre, TValor AValor) {
    // ":id", "id" and "ID" all name the same parameter.
    if (ANombre.starts_with(':'))
        ANombre.remove_prefix(1);
    if (ANombre.empty())
        throw EArgumento("El nombre del parámetro está vacío.");
    FValores[MayusculasAscii(ANombre)] = std::move(AValor);
}

std::vector<std::string> TConsulta::Parametros() const {
    std::vector<std::string> nombres;
    bool mySql = IgualesSinMayusculasAscii(FConexion.ProviderName, "MySQL");
    // Names are listed in their first order of appearance, each once even when the text repeats
    // it.
    for (auto& n : AnalizarParametros(FSql, mySql).Nombres)
        if (std::find(nombres.begin(), nombres.end(), n) == nombres.end())
            nombres.push_back(n);
    return nombres;
}

void TConsulta::Correr(bool ALeer) {
    Cerrar();
    bool mySql = IgualesSinMayusculasAscii(FConexion.ProviderName, "MySQL");
    TTextoParametrizado texto = AnalizarParametros(FSql, mySql);
    std::vector<const TValor*> valores;
    for (const auto& nombre : texto.Nombres) {
        auto it = FValores.find(nombre);
        // Every parameter must have a value before anything is sent to the server.
        if (it == FValores.end())
            throw EArgumento(fmt::format("Falta el valor del parámetro :{}.", nombre));
        valores.push_back(&it->second);
    }
    TResultado resultado;
    TConexion::TOperacion op;
    op.Componente = this;
    op.Causa = ALeer ? TCausaPerdida::clAbrir : TCausaPerdida::clEjecutar;
    // A read may be run again after a reconnect only if SoloLee confirms the text only reads.
    // Lectura opens the link first in disconnected mode.
    op.Repetible = ALeer && SoloLee(FSql, mySql, mySql && FConexion.Lectura().JuegoAmbiguo);
    op.Sql = FSql;
    op.ConParametros = !valores.empty();
    op.Correr = [&](IEnlace& AEnlace) {
        resultado = {};
        if (valores.empty())
            AEnlace.Ejecutar(FSql, &resultado);
        else
            AEnlace.EjecutarConParametros(texto, valores, &resultado);
    };
    FConexion.EjecutarConRecuperacion(op);
    FCampos = std::move(resultado.Campos);
    FFilas = std::move(resultado.Filas);
    FFilasAfectadas = resultado.Afectadas;
}

void TConsulta::Abrir() {
    Correr(true);
}

std::uint64_t TConsulta::Ejecutar() {
    Correr(false);
    return FFilasAfectadas;
}

void TConsulta::Cerrar() {
    FCampos.clear();
    FFilas.clear();
    FFilasAfectadas = 0;
}

const TCampo& TConsulta::Valor(std::size_t AFila, std::string_view ACampo) const {
    if (AFila >= FFilas.size())
        throw EFueraDeRango(fmt::format("La fila {} no existe (hay {}).", AFila, FFilas.size()));
    // Fields are searched without ASCII case, and the first match wins.
    for (std::size_t i = 0; i < FCampos.size(); ++i)
        if (IgualesSinMayusculasAscii(FCampos[i], ACampo))
            return FFilas[AFila][i];
    throw EArgumento(fmt::format("El campo «{}» no existe en el resultado.", ACampo));
}

} // namespace almacora::datos
