/*
 * Tracks the two quote-reading flags of sql_mode across a script by lexing each SET statement just
 * far enough to see its assignments. Sentencia builds a TLexicoSet over one statement using the
 * mode in force before it and walks each "target = value" pair. Valor then turns the single value
 * piece into a mode: parsed from a text by ModoDeTexto, taken from a user variable recorded by an
 * earlier SET, or copied from the current mode. FModo and FVariables carry over from one statement
 * to the next, so statements must be fed in the order the script sends them.
 */
#include "accesodatos/ModoSqlScript.h"

#include "comun/Texto.h"

#include <algorithm>
#include <cctype>

namespace almacora::datos {

// Tipo defaults to Fin, so the empty piece {} that Siguiente returns is the end marker.
struct TPiezaSet {
    TTipoPiezaSet Tipo = TTipoPiezaSet::Fin;
    std::string Valor; // lower-case for names, the value for texts
};

namespace {

bool EsBlancoC(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Builds a whole mode from a comma list, starting with both flags off, so a text replaces the mode
// rather than adding to it: "ansi, no_backslash_escapes" turns both flags on, and an empty text
// turns both off. Each name is upper-cased and stripped of blanks before it is compared; unknown
// names are ignored.
TModoSql ModoDeTexto(std::string_view AValor) {
    TModoSql m;
    while (!AValor.empty()) {
        std::size_t coma = AValor.find(',');
        std::string nombre = MayusculasAscii(AValor.substr(0, coma));
        // When no comma is left, the rest of the text is consumed, which ends the loop.
        AValor.remove_prefix(coma == std::string_view::npos ? AValor.size() : coma + 1);
        std::erase_if(nombre, EsBlancoC);
        if (nombre == "NO_BACKSLASH_ESCAPES")
            m.SinEscapes = true;
        // The combined modes that include ANSI_QUOTES.
        for (std::string_view ansi :
             {"ANSI_QUOTES", "ANSI", "DB2", "MAXDB", "MSSQL", "ORACLE", "POSTGRESQL"})
            if (nombre == ansi)
                m.ComillasAnsi = true;
    }
    return m;
}

// Just enough of a lexer to read "SET a = b, c = d" statements.
class TLexicoSet {
public:
    using TTipo = TTipoPiezaSet;
    using TPieza = TPiezaSet;

    TLexicoSet(std::string_view ATexto, TModoSql AModo) : FTexto(ATexto), FModo(AModo) {
        Blancos();
        // A conditional comment's opener ("/*!40101", "/*M!100100") runs its content.
        if (FTexto.substr(FPos).starts_with("/*!") || FTexto.substr(FPos).starts_with("/*M!")) {
            FPos += FTexto[FPos + 2] == '!' ? 3 : 4;
            while (FPos < FTexto.size() && std::isdigit(static_cast<unsigned char>(FTexto[FPos])))
                ++FPos;
        }
    }

    TPieza Siguiente() {
        Blancos();
        if (FPos >= FTexto.size() || FTexto[FPos] == ';' || FTexto.substr(FPos).starts_with("*/"))
            return {};
        char c = FTexto[FPos];
        if (c == '@') {
            bool sistema = FPos + 1 < FTexto.size() && FTexto[FPos + 1] == '@';
            FPos += sistema ? 2 : 1;
            // The name after '@' or '@@' is read as the next piece, so "@'x'" still yields the
            // name x with its quotes resolved.
            TPieza nombre = Siguiente();
            if (sistema && nombre.Tipo == TTipo::Palabra) {
                // "@@session.sql_mode" reads as one name.
                while (FPos < FTexto.size() && FTexto[FPos] == '.') {
                    ++FPos;
                    nombre.Valor += "." + Siguiente().Valor;
                }
            }
            return {sistema ? TTipo::Sistema : TTipo::Variable, nombre.Valor};
        }
        // A single-quoted text is always a value. A double-quoted one is a value unless
        // ANSI_QUOTES is on; then it reads as a name, like a back-quoted one.
        if (c == '\'' || (c == '"' && !FModo.ComillasAnsi))
            return {TTipo::Texto, Entrecomillado(c)};
        if (c == '`' || c == '"')
            return {TTipo::Palabra, MinusculasAscii(Entrecomillado(c))};
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
            static_cast<unsigned char>(c) >= 0x80) {
            std::size_t inicio = FPos;
            while (FPos < FTexto.size() &&
                   (std::isalnum(static_cast<unsigned char>(FTexto[FPos])) || FTexto[FPos] == '_' ||
                    FTexto[FPos] == '$' || static_cast<unsigned char>(FTexto[FPos]) >= 0x80))
                ++FPos;
            return {TTipo::Palabra, MinusculasAscii(FTexto.substr(inicio, FPos - inicio))};
        }
        // ":=" reads as "=", so "SET @a := 'ANSI'" is handled like "SET @a = 'ANSI'".
        if (FTexto.substr(FPos).starts_with(":=")) {
            FPos += 2;
            return {TTipo::Simbolo, "="};
        }
        ++FPos;
        return {TTipo::Simbolo, std::string(1, c)};
    }

private:
    void Blancos() {
        while (FPos < FTexto.size() && EsBlancoC(FTexto[FPos]))
            ++FPos;
    }

    // Reads from the opening quote at FPos to its match and leaves FPos after it. A doubled quote
    // gives one quote, and a backslash takes the next byte literally except in back quotes or
    // under NO_BACKSLASH_ESCAPES. An unclosed quote runs to the end of the text.
    std::string Entrecomillado(char AComilla) {
        std::string valor;
        for (++FPos; FPos < FTexto.size(); ++FPos) {
            char c = FTexto[FPos];
            if (c == '\\' && AComilla != '`' && !FModo.SinEscapes && FPos + 1 < FTexto.size()) {
                valor += FTexto[++FPos];
            } else if (c == AComilla) {
                if (FPos + 1 < FTexto.size() && FTexto[FPos + 1] == AComilla) {
                    valor += c;
                    ++FPos;
                } else {
                    ++FPos;
                    break;
                }
            } else {
                valor += c;
            }
        }
        return valor;
    }

    std::string_view FTexto;
    TModoSql FModo;
    std::size_t FPos = 0;
};

} // namespace

void TSeguidorModo::Sentencia(std::string_view ASentencia) {
    using T = TLexicoSet::TTipo;
    // The lexer takes the mode in force before this statement, so a sql_mode set here changes how
    // later statements are read, not this one.
    TLexicoSet lex(ASentencia, FModo);
    auto p = lex.Siguiente();
    if (p.Tipo != T::Palabra || p.Valor != "set")
        return;
    for (;;) {
        p = lex.Siguiente();
        // Each assignment starts in session scope; only GLOBAL or an @@global. prefix turns that
        // off.
        bool sesion = true, variable = false;
        std::string destino;
        if (p.Tipo == T::Palabra &&
            (p.Valor == "global" || p.Valor == "session" || p.Valor == "local")) {
            sesion = p.Valor != "global";
            p = lex.Siguiente();
        }
        if (p.Tipo == T::Variable) {
            variable = true;
            destino = p.Valor;
        } else if (p.Tipo == T::Sistema) {
            destino = p.Valor;
            if (destino.starts_with("global.")) {
                sesion = false;
                destino.erase(0, 7);
            }
            for (std::string_view ambito : {"session.", "local."})
                if (destino.starts_with(ambito))
                    destino.erase(0, ambito.size());
        } else if (p.Tipo == T::Palabra) {
            destino = p.Valor;
        } else {
            return;
        }
        // The end piece has an empty value, so a statement that stops before any "=" also returns
        // here.
        if (lex.Siguiente().Valor != "=")
            return; // SET NAMES, SET STATEMENT ... FOR, SET PASSWORD ...: no mode change
        std::optional<TModoSql> valor = Valor(lex.Siguiente());
        // A value of more than one piece is computed by the server: unknown here.
        p = lex.Siguiente();
        int parentesis = 0;
        while (p.Tipo != T::Fin && !(parentesis == 0 && p.Valor == ",")) {
            valor.reset();
            parentesis += p.Valor == "(" ? 1 : p.Valor == ")" ? -1 : 0;
            p = lex.Siguiente();
        }
        // A user variable with an unknown value is forgotten, so a later "@@sql_mode = @v" leaves
        // the mode alone instead of using a stale value.
        if (variable) {
            if (valor)
                FVariables[destino] = *valor;
            else
                FVariables.erase(destino);
        } else if (sesion && destino == "sql_mode" && valor) {
            // Assignments apply left to right, so a later "@v = @@sql_mode" in the same statement
            // sees this new mode through Valor.
            FModo = *valor;
        }
        if (p.Tipo == T::Fin)
            return;
    }
}

// Yields nullopt for anything it cannot know: an unquoted word other than DEFAULT, an unassigned
// user variable, or a system variable other than the session sql_mode, which includes
// "global.sql_mode".
std::optional<TModoSql> TSeguidorModo::Valor(const TPiezaSet& APieza) const {
    using T = TLexicoSet::TTipo;
    switch (APieza.Tipo) {
    case T::Texto:
        return ModoDeTexto(APieza.Valor);
    case T::Palabra:
        // DEFAULT turns both flags off.
        if (APieza.Valor == "default")
            return TModoSql{};
        return std::nullopt;
    case T::Variable:
        if (auto v = FVariables.find(APieza.Valor); v != FVariables.end())
            return v->second;
        return std::nullopt;
    case T::Sistema:
        if (APieza.Valor == "sql_mode" || APieza.Valor == "session.sql_mode" ||
            APieza.Valor == "local.sql_mode")
            return FModo;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace almacora::datos
