/*
 * Builds SQL text for MariaDB, PostgreSQL and SQL Server from fragments the caller supplies,
 * without contacting any server. TDialectoSqlBase holds the forms that two or more engines share
 * and sends identifier quoting through each engine's ComillaApertura, ComillaCierre and
 * EscaparIdentificador; the three engine classes override only the forms that differ. A limited
 * query first goes through ValidarLimiteOrdenado and QuitarPuntoYComaFinal, then gets the engine's
 * LIMIT/OFFSET or OFFSET/FETCH tail. CrearDialectoSql picks the class from the engine value and
 * returns it as a shared IDialectoSql.
 */
#include "conexiones/DialectosSql.h"

#include "comun/Errores.h"
#include "comun/Texto.h"
#include "perfiles/ConexionPerfil.h"

#include <fmt/format.h>

namespace almacora {

namespace {

// Shared message for each rejected name: an empty identifier, a blank compound name, or a part
// that is empty after trimming.
constexpr const char* NombreVacio = "El nombre SQL no puede estar vacío.";

// Parts of a dotted name. A part opening with a double quote runs to the next
// lone double quote ("" stands for one) and keeps its dots; the quotes go.
std::vector<std::string> PartesNombre(std::string_view ANombre) {
    // Starts with one empty part, so an empty name yields one empty part and a trailing dot yields
    // an empty last part; DelimitarNombreCompuesto rejects both.
    std::vector<std::string> partes(1);
    bool alInicioDeParte = true;
    for (std::size_t i = 0; i < ANombre.size(); ++i) {
        const char c = ANombre[i];
        // An unquoted dot always starts a new part; dots inside a quoted part never get here
        // because the inner loop consumes them.
        if (c == '.') {
            partes.emplace_back();
            alInicioDeParte = true;
            continue;
        }
        // A quote only opens a quoted part at the start of a part; anywhere else it is kept as an
        // ordinary character. Example: esq."a.b""c".t splits into esq, a.b"c and t.
        if (c == '"' && alInicioDeParte) {
            for (++i; i < ANombre.size(); ++i) {
                if (ANombre[i] == '"') {
                    // A doubled quote adds one quote to the part and skips the second one, so the
                    // loop keeps reading the quoted text.
                    if (i + 1 < ANombre.size() && ANombre[i + 1] == '"') {
                        partes.back() += '"';
                        ++i;
                        continue;
                    }
                    // Stops on the closing quote, and the outer ++i steps past it; any text after
                    // it, up to the next dot, is appended unquoted to the same part. An unclosed
                    // quote runs to the end of the name.
                    break;
                }
                partes.back() += ANombre[i];
            }
            alInicioDeParte = false;
            continue;
        }
        partes.back() += c;
        alInicioDeParte = false;
    }
    return partes;
}

// "LIMIT n [OFFSET m]", shared by MariaDB and PostgreSQL.
std::string LimiteConLimit(std::string_view ASql, std::string_view AOrdenPor, int ACantidad,
                           int ADesplazamiento) {
    // Example: ("SELECT a FROM t", "a", 10, 20) gives "SELECT a FROM t ORDER BY a LIMIT 10 OFFSET
    // 20"; with an offset of 0 the OFFSET clause is left out.
    std::string resultado = fmt::format("{} ORDER BY {} LIMIT {}", ASql, AOrdenPor, ACantidad);
    if (ADesplazamiento > 0)
        resultado += fmt::format(" OFFSET {}", ADesplazamiento);
    return resultado;
}

// A blank ordering yields an empty string, so the aggregation forms leave out ORDER BY altogether.
std::string OrdenOpcional(std::string_view AOrdenPor) {
    return EsBlanco(AOrdenPor) ? std::string() : fmt::format(" ORDER BY {}", AOrdenPor);
}

} // namespace

// ---- Shared --------------------------------------------------------------------

std::string TDialectoSqlBase::DelimitarIdentificador(std::string_view AIdentificador) const {
    // Only an empty identifier is rejected; whitespace is quoted as given. Example: a`b becomes
    // `a``b` in MariaDB and a]b becomes [a]]b] in SQL Server.
    if (AIdentificador.empty())
        throw EArgumento(NombreVacio);
    return ComillaApertura() + EscaparIdentificador(AIdentificador) + ComillaCierre();
}

std::string TDialectoSqlBase::DelimitarNombreCompuesto(std::string_view ANombre) const {
    // Blank names, not only empty ones, are rejected before splitting.
    if (EsBlanco(ANombre))
        throw EArgumento(NombreVacio);
    std::string resultado;
    for (const std::string& parte : PartesNombre(ANombre)) {
        // Trimming happens after the quotes are removed, so " a " and a both become a.
        const std::string recortada = Recortar(parte);
        if (recortada.empty())
            throw EArgumento(NombreVacio);
        if (!resultado.empty())
            resultado += '.';
        // A bare * stays unquoted, so t.* becomes `t`.* in MariaDB and [t].* in SQL Server.
        resultado += recortada == "*" ? recortada : DelimitarIdentificador(recortada);
    }
    return resultado;
}

std::string TDialectoSqlBase::ExpresionFechaHoraActual() const {
    return "CURRENT_TIMESTAMP";
}

std::string TDialectoSqlBase::ExpresionIgualdadNulaSegura(std::string_view AIzquierda,
                                                          std::string_view ADerecha) const {
    // Each operand is written twice. Example: (a, b) gives "((a = b) OR (a IS NULL AND b IS
    // NULL))", which is true when both are NULL.
    return fmt::format("(({0} = {1}) OR ({0} IS NULL AND {1} IS NULL))", AIzquierda, ADerecha);
}

std::string TDialectoSqlBase::ExpresionFechaActual() const {
    return "CURRENT_DATE";
}

std::string TDialectoSqlBase::SentenciaLlamarProcedimiento(std::string_view ANombre,
                                                           std::string_view AParametros) const {
    // Example: "CALL `esq`.`proc`(?, ?)" in MariaDB; AParametros goes in unchanged, and an empty
    // list still keeps the parentheses.
    return fmt::format("CALL {}({})", DelimitarNombreCompuesto(ANombre), AParametros);
}

std::string TDialectoSqlBase::TablaConBloqueoActualizacion(std::string_view ATabla) const {
    // MariaDB and PostgreSQL leave the table reference unchanged and lock through the FOR UPDATE
    // clause at the end of the statement.
    return std::string(ATabla);
}

std::string TDialectoSqlBase::ClausulaBloqueoActualizacion() const {
    return "FOR UPDATE";
}

TComandosInicializacionSesionSql TDialectoSqlBase::ComandosInicializacionSesion() const {
    // No session commands by default; PostgreSQL keeps this empty list.
    return {};
}

// LIMIT ... OFFSET and LPAD, which MariaDB and PostgreSQL share.
std::string TDialectoSqlBase::AplicarLimiteOrdenado(std::string_view ASql,
                                                    std::string_view AOrdenPor, int ACantidad,
                                                    int ADesplazamiento) const {
    // Validation runs on the raw statement, before the trailing semicolon is removed.
    ValidarLimiteOrdenado(ASql, AOrdenPor, ACantidad, ADesplazamiento);
    return LimiteConLimit(QuitarPuntoYComaFinal(ASql), AOrdenPor, ACantidad, ADesplazamiento);
}

std::string TDialectoSqlBase::ExpresionRellenarIzquierda(std::string_view AExpresion, int ALongitud,
                                                         std::string_view ARelleno) const {
    ValidarLongitudRelleno(ALongitud);
    // ARelleno is a SQL fragment, so a literal pad must carry its own quotes, e.g. LPAD(x, 5,
    // '0').
    return fmt::format("LPAD({}, {}, {})", AExpresion, ALongitud, ARelleno);
}

void TDialectoSqlBase::ValidarLimiteOrdenado(std::string_view ASql, std::string_view AOrdenPor,
                                             int ACantidad, int ADesplazamiento) {
    // Checked in this order, so a blank statement is reported before a bad count; a count of 0 or
    // a negative offset raise EFueraDeRango, and blank text raises EArgumento.
    if (EsBlanco(ASql))
        throw EArgumento("La sentencia SQL no puede estar vacía.");
    if (EsBlanco(AOrdenPor))
        throw EArgumento("Una consulta limitada debe tener una ordenación determinista.");
    if (ACantidad <= 0)
        throw EFueraDeRango("La cantidad de filas del límite SQL debe ser mayor que cero.");
    if (ADesplazamiento < 0)
        throw EFueraDeRango("El desplazamiento del límite SQL no puede ser negativo.");
}

std::string TDialectoSqlBase::QuitarPuntoYComaFinal(std::string_view ASql) {
    std::size_t fin = ASql.size();
    // Drops trailing bytes up to 32 (spaces, tabs, line breaks and other control bytes), then at
    // most one semicolon. Example: "SELECT a FROM t;\r\n" becomes "SELECT a FROM t".
    while (fin > 0 && static_cast<unsigned char>(ASql[fin - 1]) <= 32)
        --fin;
    if (fin > 0 && ASql[fin - 1] == ';')
        --fin; // only one
    return std::string(ASql.substr(0, fin));
}

// Lowercase unit words, spliced into the INTERVAL, interval literal and DATEADD forms of the three
// engines.
std::string TDialectoSqlBase::NombreUnidadIntervalo(TUnidadIntervaloSql AUnidad) {
    switch (AUnidad) {
    case uisSegundo:
        return "second";
    case uisMinuto:
        return "minute";
    case uisHora:
        return "hour";
    case uisDia:
        return "day";
    case uisSemana:
        return "week";
    case uisMes:
        return "month";
    case uisAnio:
        return "year";
    }
    // Reached only for a value outside the seven enumerators.
    throw EFueraDeRango("Unidad de intervalo SQL no reconocida.");
}

void TDialectoSqlBase::ValidarLongitudRelleno(int ALongitud) {
    // Zero or a negative length raises EFueraDeRango before any SQL is built.
    if (ALongitud <= 0)
        throw EFueraDeRango("La longitud del relleno SQL debe ser mayor que cero.");
}

// ---- MariaDB -------------------------------------------------------------------

std::string TDialectoMariaDB::ComillaApertura() const {
    // MariaDB uses a backtick on both sides, so only backticks need doubling inside the name.
    return "`";
}
std::string TDialectoMariaDB::ComillaCierre() const {
    return "`";
}
std::string TDialectoMariaDB::EscaparIdentificador(std::string_view AIdentificador) const {
    return DuplicarCaracter(AIdentificador, '`');
}

std::string TDialectoMariaDB::ExpresionSumarFecha(std::string_view AFecha,
                                                  std::string_view AIncremento,
                                                  TUnidadIntervaloSql AUnidad) const {
    // Example: ("f", "3", uisDia) gives "DATE_ADD(f, INTERVAL 3 day)".
    return fmt::format("DATE_ADD({}, INTERVAL {} {})", AFecha, AIncremento,
                       NombreUnidadIntervalo(AUnidad));
}

std::string TDialectoMariaDB::ExpresionPosicionCadena(std::string_view ABuscado,
                                                      std::string_view ATexto) const {
    // LOCATE takes the sought text first, in the same order as the arguments.
    return fmt::format("LOCATE({}, {})", ABuscado, ATexto);
}

std::string TDialectoMariaDB::ExpresionAgregacionTexto(std::string_view AExpresion,
                                                       std::string_view ASeparador,
                                                       std::string_view AOrdenPor,
                                                       bool ADistinct) const {
    // Example: (x, "', '", y, true) gives "GROUP_CONCAT(DISTINCT x ORDER BY y SEPARATOR ', ')".
    return fmt::format("GROUP_CONCAT({}{}{} SEPARATOR {})", ADistinct ? "DISTINCT " : "",
                       AExpresion, OrdenOpcional(AOrdenPor), ASeparador);
}

std::string TDialectoMariaDB::ExpresionEntero64(std::string_view AExpresion) const {
    // MariaDB casts to a 64-bit integer with SIGNED rather than BIGINT.
    return fmt::format("CAST({} AS SIGNED)", AExpresion);
}

TComandosInicializacionSesionSql TDialectoMariaDB::ComandosInicializacionSesion() const {
    // Neither is mandatory: a server that refuses them is still used.
    return {
        {"SET NAMES utf8mb4 COLLATE utf8mb4_spanish_ci", false},
        {"SET SESSION wait_timeout = 28800, session interactive_timeout = 28800", false},
    };
}

// ---- PostgreSQL ----------------------------------------------------------------

std::string TDialectoPostgreSQL::ComillaApertura() const {
    // PostgreSQL opens and closes with the same double quote, which EscaparIdentificador doubles.
    return "\"";
}
std::string TDialectoPostgreSQL::ComillaCierre() const {
    return "\"";
}
std::string TDialectoPostgreSQL::EscaparIdentificador(std::string_view AIdentificador) const {
    return DuplicarCaracter(AIdentificador, '"');
}

std::string TDialectoPostgreSQL::ExpresionSumarFecha(std::string_view AFecha,
                                                     std::string_view AIncremento,
                                                     TUnidadIntervaloSql AUnidad) const {
    // The increment is put in parentheses, so an expression such as n - 1 is multiplied as a
    // whole. Example: ("f", "3", uisDia) gives "(f + ((3) * INTERVAL '1 day'))".
    return fmt::format("({} + (({}) * INTERVAL '1 {}'))", AFecha, AIncremento,
                       NombreUnidadIntervalo(AUnidad));
}

std::string TDialectoPostgreSQL::ExpresionPosicionCadena(std::string_view ABuscado,
                                                         std::string_view ATexto) const {
    // Example: POSITION('a' IN x).
    return fmt::format("POSITION({} IN {})", ABuscado, ATexto);
}

std::string TDialectoPostgreSQL::ExpresionAgregacionTexto(std::string_view AExpresion,
                                                          std::string_view ASeparador,
                                                          std::string_view AOrdenPor,
                                                          bool ADistinct) const {
    // The ordering goes inside the call, after the separator. Example: "STRING_AGG(DISTINCT x, ',
    // ' ORDER BY y)".
    return fmt::format("STRING_AGG({}{}, {}{})", ADistinct ? "DISTINCT " : "", AExpresion,
                       ASeparador, OrdenOpcional(AOrdenPor));
}

std::string TDialectoPostgreSQL::ExpresionEntero64(std::string_view AExpresion) const {
    return fmt::format("CAST({} AS BIGINT)", AExpresion);
}

// ---- SQL Server ----------------------------------------------------------------

std::string TDialectoSqlServer::ComillaApertura() const {
    // SQL Server uses brackets, so only the closing bracket is escaped by doubling.
    return "[";
}
std::string TDialectoSqlServer::ComillaCierre() const {
    return "]";
}
std::string TDialectoSqlServer::EscaparIdentificador(std::string_view AIdentificador) const {
    return DuplicarCaracter(AIdentificador, ']');
}

std::string TDialectoSqlServer::AplicarLimiteOrdenado(std::string_view ASql,
                                                      std::string_view AOrdenPor, int ACantidad,
                                                      int ADesplazamiento) const {
    // Uses the same checks as the other engines, but builds OFFSET/FETCH instead of LIMIT.
    // Example: "SELECT a FROM t ORDER BY a OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY".
    ValidarLimiteOrdenado(ASql, AOrdenPor, ACantidad, ADesplazamiento);
    // OFFSET is required before FETCH, so it is written even when 0.
    return fmt::format("{} ORDER BY {} OFFSET {} ROWS FETCH NEXT {} ROWS ONLY",
                       QuitarPuntoYComaFinal(ASql), AOrdenPor, ADesplazamiento, ACantidad);
}

std::string TDialectoSqlServer::ExpresionFechaActual() const {
    // Keeps only the date part of the current timestamp.
    return "CAST(CURRENT_TIMESTAMP AS date)";
}

std::string TDialectoSqlServer::ExpresionSumarFecha(std::string_view AFecha,
                                                    std::string_view AIncremento,
                                                    TUnidadIntervaloSql AUnidad) const {
    // DATEADD takes the unit first and the date last. Example: ("f", "3", uisDia) gives
    // "DATEADD(day, 3, f)".
    return fmt::format("DATEADD({}, {}, {})", NombreUnidadIntervalo(AUnidad), AIncremento, AFecha);
}

std::string TDialectoSqlServer::ExpresionPosicionCadena(std::string_view ABuscado,
                                                        std::string_view ATexto) const {
    // CHARINDEX takes the sought text first, like LOCATE.
    return fmt::format("CHARINDEX({}, {})", ABuscado, ATexto);
}

std::string TDialectoSqlServer::ExpresionRellenarIzquierda(std::string_view AExpresion,
                                                           int ALongitud,
                                                           std::string_view ARelleno) const {
    ValidarLongitudRelleno(ALongitud);
    // Pads to the left and keeps the rightmost ALongitud characters. Example: x = 42, length 5,
    // pad '0' gives '0000042', cut to '00042'; a longer value keeps its rightmost characters.
    return fmt::format("RIGHT(REPLICATE({0}, {1}) + CONVERT(nvarchar(max), {2}), {1})", ARelleno,
                       ALongitud, AExpresion);
}

std::string TDialectoSqlServer::ExpresionAgregacionTexto(std::string_view AExpresion,
                                                         std::string_view ASeparador,
                                                         std::string_view AOrdenPor,
                                                         bool ADistinct) const {
    // DISTINCT raises ENoAdmitido, with the engine's label in the message, instead of producing
    // SQL.
    if (ADistinct)
        throw ENoAdmitido(fmt::format("La agregación de texto DISTINCT no está disponible en {}.",
                                      EtiquetaMotorBBDD(GetMotor())));
    std::string resultado = fmt::format("STRING_AGG({}, {})", AExpresion, ASeparador);
    // The ordering goes in a WITHIN GROUP clause after the call, not inside it.
    if (!EsBlanco(AOrdenPor))
        resultado += fmt::format(" WITHIN GROUP (ORDER BY {})", AOrdenPor);
    return resultado;
}

std::string TDialectoSqlServer::ExpresionEntero64(std::string_view AExpresion) const {
    return fmt::format("CAST({} AS BIGINT)", AExpresion);
}

std::string TDialectoSqlServer::SentenciaLlamarProcedimiento(std::string_view ANombre,
                                                             std::string_view AParametros) const {
    // EXEC takes no parentheses; parameters follow after a space only when they are not blank,
    // e.g. "EXEC [dbo].[p] @a = 1".
    std::string resultado = "EXEC " + DelimitarNombreCompuesto(ANombre);
    if (!EsBlanco(AParametros))
        resultado += fmt::format(" {}", AParametros);
    return resultado;
}

std::string TDialectoSqlServer::TablaConBloqueoActualizacion(std::string_view ATabla) const {
    // The lock is a table hint in FROM, e.g. "Pedidos WITH (UPDLOCK, ROWLOCK)".
    return fmt::format("{} WITH (UPDLOCK, ROWLOCK)", ATabla);
}

std::string TDialectoSqlServer::ClausulaBloqueoActualizacion() const {
    // Empty, so a caller that appends the clause to the end of the statement adds nothing.
    return {};
}

// ---- Factory -------------------------------------------------------------------

std::shared_ptr<IDialectoSql> CrearDialectoSql(TMotorBBDD AMotor) {
    // Each call builds a new instance, which is given the same engine value it was chosen by.
    switch (AMotor) {
    case mbMariaDB:
        return std::make_shared<TDialectoMariaDB>(AMotor);
    case mbPostgreSQL:
        return std::make_shared<TDialectoPostgreSQL>(AMotor);
    case mbSQLServer:
        return std::make_shared<TDialectoSqlServer>(AMotor);
    }
    // Reached only for a value outside the three listed engines.
    throw EFueraDeRango("Motor de base de datos no reconocido.");
}

} // namespace almacora
