// SQL fragments that differ between engines. The suite writes its SQL once and
// asks a dialect for identifier quoting, row limits, date arithmetic, string
// functions, text aggregation, 64-bit casts, procedure calls, row locks and the
// session commands. Nothing here talks to a server.
//
// Arguments that are SQL fragments (expressions, orderings, parameter lists,
// table references) are written by the caller and go into the result as they
// are; only identifiers given to the Delimitar* operations are quoted.
#pragma once

#include "perfiles/RegistrosPerfil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace almacora {

enum TUnidadIntervaloSql : std::uint8_t {
    uisSegundo,
    uisMinuto,
    uisHora,
    uisDia,
    uisSemana,
    uisMes,
    uisAnio,
};

struct TComandoInicializacionSesionSql {
    std::string Texto;        // one SQL statement
    bool Obligatorio = false; // a failure of the statement aborts the connection
};

// Run in index order.
using TComandosInicializacionSesionSql = std::vector<TComandoInicializacionSesionSql>;

class IDialectoExpresionesSql {
public:
    virtual ~IDialectoExpresionesSql() = default;

    virtual std::string ExpresionFechaHoraActual() const = 0;
    virtual std::string ExpresionFechaActual() const = 0;
    virtual std::string ExpresionSumarFecha(std::string_view AFecha, std::string_view AIncremento,
                                            TUnidadIntervaloSql AUnidad) const = 0;
    virtual std::string ExpresionPosicionCadena(std::string_view ABuscado,
                                                std::string_view ATexto) const = 0;
    virtual std::string ExpresionRellenarIzquierda(std::string_view AExpresion, int ALongitud,
                                                   std::string_view ARelleno) const = 0;
    virtual std::string ExpresionAgregacionTexto(std::string_view AExpresion,
                                                 std::string_view ASeparador,
                                                 std::string_view AOrdenPor,
                                                 bool ADistinct) const = 0;
    virtual std::string ExpresionIgualdadNulaSegura(std::string_view AIzquierda,
                                                    std::string_view ADerecha) const = 0;
    virtual std::string ExpresionEntero64(std::string_view AExpresion) const = 0;
};

class IDialectoSql : public IDialectoExpresionesSql {
public:
    virtual TMotorBBDD GetMotor() const = 0;
    // One identifier between the engine's quotes, embedded closing quotes doubled.
    virtual std::string DelimitarIdentificador(std::string_view AIdentificador) const = 0;
    // A dotted name ("esquema.tabla", "t.*"), each part trimmed and delimited.
    virtual std::string DelimitarNombreCompuesto(std::string_view ANombre) const = 0;
    // ASql (without an ORDER BY of its own) ordered by AOrdenPor and limited.
    virtual std::string AplicarLimiteOrdenado(std::string_view ASql, std::string_view AOrdenPor,
                                              int ACantidad, int ADesplazamiento) const = 0;
    virtual std::string SentenciaLlamarProcedimiento(std::string_view ANombre,
                                                     std::string_view AParametros) const = 0;
    // Row locks for update: the table reference goes in FROM, the clause at the
    // end of the statement; each engine fills one of the two.
    virtual std::string TablaConBloqueoActualizacion(std::string_view ATabla) const = 0;
    virtual std::string ClausulaBloqueoActualizacion() const = 0;
    virtual TComandosInicializacionSesionSql ComandosInicializacionSesion() const = 0;
};

} // namespace almacora
