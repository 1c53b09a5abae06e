// The three SQL dialects and their factory. Dialects hold only their engine and
// never change after construction; any thread may use them.
#pragma once

#include "conexiones/DialectoSqlIntf.h"

#include <memory>

namespace almacora {

// What the engines share; each engine supplies its quoting and its own forms.
class TDialectoSqlBase : public IDialectoSql {
public:
    // Stores the engine; GetMotor returns it unchanged for the whole life of the object.
    explicit TDialectoSqlBase(TMotorBBDD AMotor) : FMotor(AMotor) {}

    // Marked final, like the quoting and current-timestamp members after it: these forms are the
    // same for every engine, and subclasses change quoting only through the three protected hooks.
    TMotorBBDD GetMotor() const final { return FMotor; }
    std::string DelimitarIdentificador(std::string_view AIdentificador) const final;
    std::string DelimitarNombreCompuesto(std::string_view ANombre) const final;
    std::string ExpresionFechaHoraActual() const final;
    std::string ExpresionIgualdadNulaSegura(std::string_view AIzquierda,
                                            std::string_view ADerecha) const final;

    // Overridable defaults: CURRENT_DATE, CALL with parentheses, FOR UPDATE, no session commands,
    // LIMIT/OFFSET and LPAD; SQL Server replaces most of them.
    std::string ExpresionFechaActual() const override;
    std::string SentenciaLlamarProcedimiento(std::string_view ANombre,
                                             std::string_view AParametros) const override;
    std::string TablaConBloqueoActualizacion(std::string_view ATabla) const override;
    std::string ClausulaBloqueoActualizacion() const override;
    TComandosInicializacionSesionSql ComandosInicializacionSesion() const override;
    std::string AplicarLimiteOrdenado(std::string_view ASql, std::string_view AOrdenPor,
                                      int ACantidad, int ADesplazamiento) const override;
    std::string ExpresionRellenarIzquierda(std::string_view AExpresion, int ALongitud,
                                           std::string_view ARelleno) const override;

protected:
    // Hooks used by DelimitarIdentificador to wrap and escape each identifier; each engine must
    // supply all three.
    virtual std::string ComillaApertura() const = 0;
    virtual std::string ComillaCierre() const = 0;
    virtual std::string EscaparIdentificador(std::string_view AIdentificador) const = 0;

    // Checks shared by every engine before it composes its limit.
    static void ValidarLimiteOrdenado(std::string_view ASql, std::string_view AOrdenPor,
                                      int ACantidad, int ADesplazamiento);
    // Static helpers with no engine state, shared by the base class and its subclasses.
    static std::string QuitarPuntoYComaFinal(std::string_view ASql);
    // Raises EFueraDeRango for a value outside TUnidadIntervaloSql.
    static std::string NombreUnidadIntervalo(TUnidadIntervaloSql AUnidad);
    // Raises EFueraDeRango for a length of zero or less.
    static void ValidarLongitudRelleno(int ALongitud);

private:
    // The only state; it is set in the constructor and never changed afterwards.
    TMotorBBDD FMotor;
};

// Uses the base limit and LPAD forms, and adds its own date, search, aggregation, cast and
// session-command forms.
class TDialectoMariaDB : public TDialectoSqlBase {
public:
    using TDialectoSqlBase::TDialectoSqlBase;
    std::string ExpresionSumarFecha(std::string_view AFecha, std::string_view AIncremento,
                                    TUnidadIntervaloSql AUnidad) const override;
    std::string ExpresionPosicionCadena(std::string_view ABuscado,
                                        std::string_view ATexto) const override;
    std::string ExpresionAgregacionTexto(std::string_view AExpresion, std::string_view ASeparador,
                                         std::string_view AOrdenPor, bool ADistinct) const override;
    std::string ExpresionEntero64(std::string_view AExpresion) const override;
    TComandosInicializacionSesionSql ComandosInicializacionSesion() const override;

protected:
    std::string ComillaApertura() const override;
    std::string ComillaCierre() const override;
    std::string EscaparIdentificador(std::string_view AIdentificador) const override;
};

// Uses the base limit, LPAD, CALL, locking and empty session-command forms, and overrides the
// rest.
class TDialectoPostgreSQL : public TDialectoSqlBase {
public:
    using TDialectoSqlBase::TDialectoSqlBase;
    std::string ExpresionSumarFecha(std::string_view AFecha, std::string_view AIncremento,
                                    TUnidadIntervaloSql AUnidad) const override;
    std::string ExpresionPosicionCadena(std::string_view ABuscado,
                                        std::string_view ATexto) const override;
    std::string ExpresionAgregacionTexto(std::string_view AExpresion, std::string_view ASeparador,
                                         std::string_view AOrdenPor, bool ADistinct) const override;
    std::string ExpresionEntero64(std::string_view AExpresion) const override;

protected:
    std::string ComillaApertura() const override;
    std::string ComillaCierre() const override;
    std::string EscaparIdentificador(std::string_view AIdentificador) const override;
};

// Overrides nearly every overridable form: OFFSET/FETCH limits, RIGHT/REPLICATE padding, EXEC
// calls and table-hint locks.
class TDialectoSqlServer : public TDialectoSqlBase {
public:
    using TDialectoSqlBase::TDialectoSqlBase;
    // Raises the same exceptions as the base version for a blank statement, a blank ordering or a
    // bad count or offset.
    std::string AplicarLimiteOrdenado(std::string_view ASql, std::string_view AOrdenPor,
                                      int ACantidad, int ADesplazamiento) const override;
    std::string ExpresionFechaActual() const override;
    std::string ExpresionSumarFecha(std::string_view AFecha, std::string_view AIncremento,
                                    TUnidadIntervaloSql AUnidad) const override;
    std::string ExpresionPosicionCadena(std::string_view ABuscado,
                                        std::string_view ATexto) const override;
    std::string ExpresionRellenarIzquierda(std::string_view AExpresion, int ALongitud,
                                           std::string_view ARelleno) const override;
    std::string ExpresionAgregacionTexto(std::string_view AExpresion, std::string_view ASeparador,
                                         std::string_view AOrdenPor, bool ADistinct) const override;
    std::string ExpresionEntero64(std::string_view AExpresion) const override;
    std::string SentenciaLlamarProcedimiento(std::string_view ANombre,
                                             std::string_view AParametros) const override;
    std::string TablaConBloqueoActualizacion(std::string_view ATabla) const override;
    std::string ClausulaBloqueoActualizacion() const override;

protected:
    std::string ComillaApertura() const override;
    std::string ComillaCierre() const override;
    std::string EscaparIdentificador(std::string_view AIdentificador) const override;
};

// A new dialect for the engine; EFueraDeRango for a value outside TMotorBBDD.
std::shared_ptr<IDialectoSql> CrearDialectoSql(TMotorBBDD AMotor);

} // namespace almacora
