// What a MariaDB/MySQL statement leaves behind in its session, read as the server's
// lexer reads it: whether it can be run again on a new link to give the same session
// back, and which settings change how the session reads text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace almacora::datos {

// The two parts of sql_mode that change how quotes are read; the server reports both
// in its status flags after every round trip.
struct TModoSql {
    bool SinEscapes = false;   // NO_BACKSLASH_ESCAPES: a backslash escapes nothing
    bool ComillasAnsi = false; // ANSI_QUOTES: "..." is a name, backslash escapes nothing
    bool operator==(const TModoSql&) const = default;
};

// How the server reads a text in this session.
struct TLecturaSql {
    TModoSql Modo;
    unsigned long Version = 0; // the server's (100611 = 10.6.11): which /*!NNNNN */ run
    bool JuegoAmbiguo = false; // see EsJuegoAmbiguo; or the character set is unknown
};

// A character set in which the second byte of a two-byte character can be a quote or a
// backslash (big5, cp932, gbk, sjis): text with bytes above 127 read under it may split
// otherwise than a byte-wise reading says.
bool EsJuegoAmbiguo(std::string_view AJuego);

// A "/*!" or "/*M!" comment as the server reads it: "/*!NNNNN ... */" and
// "/*M!NNNNNN ... */" run their content only on a server at least that version (MySQL's
// 5.7 numbers excepted), "/*!" alone always does; a comment that does not run is skipped
// whole, one nested "/* */" allowed inside.
struct TCondicional {
    bool Sabido = true;        // false: a version decides and the server's is not known
    bool Corre = false;        // its content runs
    std::size_t Contenido = 0; // where the content starts (after the version)
    std::size_t Fin = 0;       // skipped: just after its "*/" (ATexto.size() + 1: not closed)
};
// Nothing when ATexto[APos] does not open a conditional comment. AVersion 0: not known.
std::optional<TCondicional> LeerCondicional(std::string_view ATexto, std::size_t APos,
                                            unsigned long AVersion);
bool TieneBytesAltos(std::string_view ATexto);

enum class TEfectoSesion {
    Ninguno,    // leaves nothing in the session that the layer must restore
    Repetible,  // only session settings to literal values: running it again restores them
    Irrepetible // leaves state that running it again would not restore, or would change
                // twice (a computed value, a prepared statement, a lock, a temporary table)
};

struct TClaseSesion {
    TEfectoSesion Efecto = TEfectoSesion::Ninguno;
    // Set when the text assigns the client's character set: whether the new one is
    // ambiguous; true too when the text does not tell (JuegoDesconocido).
    std::optional<bool> JuegoAmbiguo;
    bool JuegoDesconocido = false; // assigned from a variable or DEFAULT
    bool Varias = false;           // the text holds more than one statement
};

// Reads ASql (one statement or several separated by ';') as the server would in a
// session read as ALectura says. Repetible only for SET of session variables, user
// variables, NAMES or CHARACTER SET to literals (texts, numbers, bare words, DEFAULT) or
// to another variable's value; a text that mixes those with anything else, or that can
// not be read soundly, is Irrepetible.
TClaseSesion ClasificarSesion(std::string_view ASql, const TLecturaSql& ALectura);

} // namespace almacora::datos
