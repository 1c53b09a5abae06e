// A statement with named parameters (":NOMBRE"), always bound by the driver and
// never pasted into the SQL text, returning rows as text.
#pragma once

#include "accesodatos/Componente.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace almacora::datos {

class TConexion;

// A parameter value: SQL NULL, text (any bytes, NUL included), integer or real.
using TValor = std::variant<std::monostate, std::string, std::int64_t, double>;

// A field value as the server sent it in text form; nullopt is SQL NULL.
using TCampo = std::optional<std::string>;

// Parameters: ":NAME" where NAME is letters, digits and '_' (names compare without
// regard to ASCII case). Not a parameter: "::" (a PostgreSQL cast), ":=", and
// anything inside quotes, back-quoted names or comments. A name used twice binds
// the same value twice. Every named parameter must be assigned before running.
class TConsulta : public TComponente {
public:
    explicit TConsulta(TConexion& AConexion);
    ~TConsulta() override;

    // Replaces the text; parameter values already assigned are kept by name.
    void AsignarSQL(std::string ASql);
    const std::string& SQL() const { return FSql; }

    void AsignarParametro(std::string_view ANombre, TValor AValor);
    // Names of the parameters of the text, in order of first appearance.
    std::vector<std::string> Parametros() const;

    // Runs the statement and keeps the rows it returns. Safe to repeat after a
    // reconnection when the text only reads (SELECT, SHOW, DESCRIBE, EXPLAIN, VALUES, WITH
    // ... SELECT) and no transaction is open.
    void Abrir();
    // Runs the statement; returns the rows affected. Never repeated after a reconnection.
    std::uint64_t Ejecutar();
    void Cerrar();

    const std::vector<std::string>& Campos() const { return FCampos; }
    const std::vector<std::vector<TCampo>>& Filas() const { return FFilas; }
    std::size_t NumeroFilas() const { return FFilas.size(); }
    bool Vacia() const { return FFilas.empty(); }
    // Value of a field of a row, by field name (first match, ASCII case ignored).
    const TCampo& Valor(std::size_t AFila, std::string_view ACampo) const;
    std::uint64_t FilasAfectadas() const { return FFilasAfectadas; }

private:
    void Correr(bool ALeer);

    TConexion& FConexion;
    std::string FSql;
    std::map<std::string, TValor> FValores; // by upper-case name
    std::vector<std::string> FCampos;
    std::vector<std::vector<TCampo>> FFilas;
    std::uint64_t FFilasAfectadas = 0;
};

} // namespace almacora::datos
