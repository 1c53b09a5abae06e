// Follows sql_mode through a script's own SET statements, as far as the text
// tells, for the two parts of it that change how the client reads quotes. The
// script is split before anything runs, so the mode is read from the text, never
// asked of the server.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace almacora::datos {

// The two parts of sql_mode that change how the client reads quotes.
struct TModoSql {
    bool SinEscapes = false;   // NO_BACKSLASH_ESCAPES: a backslash escapes nothing
    bool ComillasAnsi = false; // ANSI_QUOTES: "..." is a name, backslash escapes nothing
};

// One piece of a SET statement, as its lexer reads it.
enum class TTipoPiezaSet { Fin, Palabra, Texto, Variable, Sistema, Simbolo };
struct TPiezaSet;

// Understood: SET [SESSION|LOCAL] sql_mode and @@[session.|local.]sql_mode set to a
// text, DEFAULT, @@sql_mode or a user variable assigned earlier in the script. GLOBAL,
// SET STATEMENT ... FOR and computed values leave the mode as it was.
class TSeguidorModo {
public:
    const TModoSql& Modo() const { return FModo; }
    // A statement the script sends, in order.
    void Sentencia(std::string_view ASentencia);

private:
    std::optional<TModoSql> Valor(const TPiezaSet& APieza) const;

    TModoSql FModo;
    std::map<std::string, TModoSql> FVariables;
};

} // namespace almacora::datos
