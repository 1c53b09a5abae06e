/*
 * Decides what running a SQL text leaves in the session, and whether running the same text again
 * on a new session would leave the same, answering Irrepetible whenever the text cannot be read
 * here as the server would read it. ClasificarSesion first refuses multibyte text under an
 * ambiguous character set, then TLexico turns the text into pieces under the SQL mode and server
 * version in TLecturaSql, following version comments through LeerCondicional. The pieces are cut
 * at each ";" and each statement goes through Sentencia, which hands SET statements to
 * ClasificarSet. The answers are combined into one, while character-set flags are written into the
 * returned TClaseSesion as statements are read.
 */
#include "accesodatos/SesionSql.h"

#include "comun/Texto.h"

#include <algorithm>
#include <span>
#include <vector>

namespace almacora::datos {

// In these sets a byte of 0x80 or more can begin a two-byte character whose second byte is an
// ASCII value such as a backslash or quote, so a byte-by-byte reading may misplace where strings
// end.
bool EsJuegoAmbiguo(std::string_view AJuego) {
    for (std::string_view j : {"big5", "cp932", "gbk", "sjis"})
        if (IgualesSinMayusculasAscii(AJuego, j))
            return true;
    return false;
}

bool TieneBytesAltos(std::string_view ATexto) {
    return std::any_of(ATexto.begin(), ATexto.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<TCondicional> LeerCondicional(std::string_view ATexto, std::size_t APos,
                                            unsigned long AVersion) {
    if (ATexto.compare(APos, 2, "/*") != 0)
        return std::nullopt;
    std::size_t i = APos + 2;
    const bool m = i < ATexto.size() && ATexto[i] == 'M';
    if (i + m >= ATexto.size() || ATexto[i + m] != '!')
        return std::nullopt;
    i += m + 1;
    std::size_t cifras = 0;
    while (i + cifras < ATexto.size() && cifras < 6 && ATexto[i + cifras] >= '0' &&
           ATexto[i + cifras] <= '9')
        ++cifras;
    TCondicional r;
    r.Corre = true;
    if (cifras >= 5) {
        unsigned long v = 0;
        for (std::size_t k = 0; k < cifras; ++k)
            v = v * 10 + static_cast<unsigned long>(ATexto[i + k] - '0');
        r.Sabido = AVersion != 0;
        r.Corre = v <= AVersion && (v < 50700 || v > 99999 || m);
        i += cifras;
    }
    r.Contenido = i;
    r.Fin = ATexto.size() + 1;
    if (r.Corre)
        return r;
    int nivel = 1;
    for (std::size_t j = i; j + 1 < ATexto.size(); ++j) {
        if (ATexto.compare(j, 2, "/*") == 0) {
            ++nivel;
            ++j;
        } else if (ATexto.compare(j, 2, "*/") == 0) {
            ++j;
            if (--nivel == 0) {
                r.Fin = j + 1;
                break;
            }
        }
    }
    return r;
}

namespace {

enum class TTipo { Palabra, Nombre, Texto, Numero, Variable, Sistema, Simbolo, Separador };

struct TPieza {
    TTipo Tipo;
    std::string Valor; // words upper-case, system variables lower-case, texts unquoted
};

bool EsBlancoServidor(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Every byte at or above 0x80 counts, so a multibyte name stays one piece.
bool EsLetra(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The server's lexer, enough to tell statements and their pieces apart. Sana turns false
// where the reading depends on something not known here.
class TLexico {
public:
    // Holds a view of ATexto and a reference to ALectura, so both must outlive it; FPos is never
    // reset, so one Leer per lexer.
    TLexico(std::string_view ATexto, const TLecturaSql& ALectura)
        : FTexto(ATexto), FLectura(ALectura) {}

    // Each branch either moves FPos forward or clears Sana, so the loop ends; once Sana is false
    // the returned pieces are partial and callers must ignore them.
    std::vector<TPieza> Leer() {
        std::vector<TPieza> r;
        while (FPos < FTexto.size() && Sana) {
            const char c = FTexto[FPos];
            const auto sig = [&](std::size_t k) {
                return FPos + k < FTexto.size() ? FTexto[FPos + k] : '\0';
            };
            if (EsBlancoServidor(c)) {
                ++FPos;
            } else if (c == '#') {
                HastaFinDeLinea();
            } else if (c == '-' && sig(1) == '-') {
                const auto t = static_cast<unsigned char>(sig(2));
                // "--" opens a comment only before a control byte, a space, DEL or the end; "--x"
                // yields two "-" symbols, since the second "-" is read against the "x".
                if (FPos + 2 >= FTexto.size() || t <= 0x20 || t == 0x7F)
                    HastaFinDeLinea();
                else if (t >= 0x80)
                    Sana = false; // a blank or not, as the character set says
                else
                    Simbolo(r, 1);
            } else if (c == '/' && sig(1) == '*') {
                Comentario();
            } else if (FCondicional && c == '*' && sig(1) == '/') {
                FCondicional = false;
                FPos += 2;
            } else if (c == ';') {
                r.push_back({TTipo::Separador, ";"});
                ++FPos;
            } else if (c == '\'' || (c == '"' && !FLectura.Modo.ComillasAnsi)) {
                // A double quote makes a string only while ANSI_QUOTES is off; otherwise it quotes
                // a name, like a backtick, in the next branch.
                r.push_back({TTipo::Texto, Entrecomillado(c)});
            } else if (c == '`' || c == '"') {
                r.push_back({TTipo::Nombre, Entrecomillado(c)});
            } else if (c == '@') {
                Variable(r);
            } else if (c >= '0' && c <= '9') {
                // A number runs through identifier characters and dots, so "1e5", "0x1F" and
                // "3.14" each give one Numero piece.
                std::size_t i = FPos;
                while (FPos < FTexto.size() && (EsLetra(FTexto[FPos]) || FTexto[FPos] == '.'))
                    ++FPos;
                r.push_back({TTipo::Numero, std::string(FTexto.substr(i, FPos - i))});
            } else if (EsLetra(c)) {
                r.push_back({TTipo::Palabra, MayusculasAscii(Palabra())});
            } else if (c == ':' && sig(1) == '=') {
                Simbolo(r, 2);
            } else {
                Simbolo(r, 1);
            }
        }
        // A running conditional comment still open at the end leaves its content unfinished, so
        // the reading is unsound.
        Sana = Sana && !FCondicional;
        return r;
    }

    bool Sana = true;

private:
    void Simbolo(std::vector<TPieza>& r, std::size_t ALargo) {
        r.push_back({TTipo::Simbolo, std::string(FTexto.substr(FPos, ALargo))});
        FPos += ALargo;
    }

    void HastaFinDeLinea() {
        std::size_t fin = FTexto.find('\n', FPos);
        FPos = fin == std::string_view::npos ? FTexto.size() : fin + 1;
    }

    std::string_view Palabra() {
        std::size_t i = FPos;
        while (FPos < FTexto.size() && EsLetra(FTexto[FPos]))
            ++FPos;
        return FTexto.substr(i, FPos - i);
    }

    void Comentario() {
        if (const auto c =
                FCondicional ? std::nullopt : LeerCondicional(FTexto, FPos, FLectura.Version)) {
            if (!c->Sabido || (!c->Corre && c->Fin > FTexto.size())) {
                Sana = false;
                return;
            }
            FCondicional = c->Corre;
            FPos = c->Corre ? c->Contenido : c->Fin;
            return;
        }
        std::size_t fin = FTexto.find("*/", FPos + 2);
        if (fin == std::string_view::npos)
            Sana = false;
        FPos = fin == std::string_view::npos ? FTexto.size() : fin + 2;
    }

    // Starts at the opening quote and leaves FPos just past the closing one, returning the content
    // without quotes.
    std::string Entrecomillado(char AComilla) {
        std::string valor;
        // Backslash escapes apply to single quotes, and to double quotes unless ANSI_QUOTES, both
        // only while NO_BACKSLASH_ESCAPES is off; backticks never take them.
        const bool barra = AComilla != '`' && !FLectura.Modo.SinEscapes &&
                           !(AComilla == '"' && FLectura.Modo.ComillasAnsi);
        for (++FPos; FPos < FTexto.size(); ++FPos) {
            char c = FTexto[FPos];
            // The escaped byte is kept as it is: '\n' gives n, enough to compare values but not
            // the server's decoded text.
            if (c == '\\' && barra && FPos + 1 < FTexto.size()) {
                valor += FTexto[++FPos];
            } else if (c == AComilla) {
                // A doubled quote stands for one: 'it''s' gives it's.
                if (FPos + 1 < FTexto.size() && FTexto[FPos + 1] == AComilla) {
                    valor += c;
                    ++FPos;
                } else {
                    ++FPos;
                    return valor;
                }
            } else {
                valor += c;
            }
        }
        Sana = false; // not closed
        return valor;
    }

    // "@name", "@'name'", "@@[global.|session.|local.]name".
    void Variable(std::vector<TPieza>& r) {
        const bool sistema = FPos + 1 < FTexto.size() && FTexto[FPos + 1] == '@';
        FPos += sistema ? 2 : 1;
        std::string nombre;
        if (FPos < FTexto.size() &&
            (FTexto[FPos] == '\'' || FTexto[FPos] == '"' || FTexto[FPos] == '`'))
            nombre = Entrecomillado(FTexto[FPos]);
        else
            nombre = Palabra();
        // Only system variables take dotted parts: "@@SESSION.sql_mode" becomes session.sql_mode
        // once lower-cased, while user variable names keep their case.
        if (sistema)
            while (FPos + 1 < FTexto.size() && FTexto[FPos] == '.' && EsLetra(FTexto[FPos + 1])) {
                ++FPos;
                nombre += "." + std::string(Palabra());
            }
        if (nombre.empty())
            Sana = false;
        r.push_back({sistema ? TTipo::Sistema : TTipo::Variable,
                     sistema ? MinusculasAscii(nombre) : nombre});
    }

    std::string_view FTexto;
    const TLecturaSql& FLectura;
    std::size_t FPos = 0;
    bool FCondicional = false; // inside a conditional comment whose content runs
};

using TPiezas = std::span<const TPieza>;

// An empty AValor accepts any value of the type; an index past the end gives false, so callers may
// look ahead without bounds checks.
bool Es(const TPiezas& P, std::size_t I, TTipo ATipo, std::string_view AValor = {}) {
    return I < P.size() && P[I].Tipo == ATipo && (AValor.empty() || P[I].Valor == AValor);
}

struct TLecturaSet {
    bool Global = false, Sesion = false, Computado = false;
    std::optional<bool> JuegoAmbiguo;
};

// A literal or a variable's value; AUsuario: assigned to a user variable, where a bare
// word would name a column.
std::size_t Valor(const TPiezas& P, std::size_t I, bool AUsuario, bool& ALiteral) {
    // Returns the index just past the value, or P.size() + 1 when no plain value starts at I.
    ALiteral = true;
    // A sign counts only before a number: "-5" spans two pieces, "-@a" is refused.
    if (Es(P, I, TTipo::Simbolo, "-") || Es(P, I, TTipo::Simbolo, "+"))
        return Es(P, I + 1, TTipo::Numero) ? I + 2 : P.size() + 1;
    if (Es(P, I, TTipo::Texto) || Es(P, I, TTipo::Numero))
        return I + 1;
    if (Es(P, I, TTipo::Variable) || Es(P, I, TTipo::Sistema)) {
        ALiteral = false;
        return I + 1;
    }
    // Without AUsuario any bare word passes as a keyword value such as ON or DEFAULT; for a user
    // variable only TRUE, FALSE and NULL do.
    if (Es(P, I, TTipo::Palabra)) {
        const std::string& w = P[I].Valor;
        if (!AUsuario || w == "TRUE" || w == "FALSE" || w == "NULL")
            return I + 1;
    }
    return P.size() + 1;
}

TEfectoSesion Sentencia(TPiezas P, TClaseSesion& AClase);

// A "session." or "local." prefix is stripped first, so "session.timestamp" matches too.
bool ValorDeLaMarcha(std::string_view ANombre) {
    for (std::string_view ambito : {"session.", "local."})
        if (ANombre.starts_with(ambito))
            ANombre.remove_prefix(ambito.size());
    for (std::string_view v :
         {"timestamp", "last_insert_id", "insert_id", "identity", "warning_count", "error_count",
          "last_gtid", "rand_seed1", "rand_seed2", "pseudo_thread_id", "gtid_seq_no"})
        if (ANombre == v)
            return true;
    return false;
}

TEfectoSesion ClasificarSet(TPiezas P, TClaseSesion& AClase) {
    std::size_t i = 1;
    // Only the statement after the first FOR outside parentheses is classified, not the settings;
    // without such a FOR the whole is refused.
    if (Es(P, i, TTipo::Palabra, "STATEMENT")) {
        // The settings last for the one statement after FOR.
        int nivel = 0;
        for (; i < P.size(); ++i) {
            if (Es(P, i, TTipo::Simbolo, "("))
                ++nivel;
            else if (Es(P, i, TTipo::Simbolo, ")"))
                --nivel;
            else if (nivel == 0 && Es(P, i, TTipo::Palabra, "FOR"))
                return Sentencia(P.subspan(i + 1), AClase);
        }
        return TEfectoSesion::Irrepetible;
    }
    if (Es(P, i, TTipo::Palabra, "PASSWORD") ||
        (Es(P, i, TTipo::Palabra, "DEFAULT") && Es(P, i + 1, TTipo::Palabra, "ROLE")))
        return TEfectoSesion::Ninguno; // stored for the account, not the session
    TLecturaSet set;
    bool globalVigente = false; // GLOBAL and SESSION carry over to the names after them
    // A scope word holds for every later assignment until another one: in "SET GLOBAL a=1, b=2,
    // SESSION c=3", a and b are global and c is session.
    while (i < P.size()) {
        if (Es(P, i, TTipo::Palabra, "GLOBAL") || Es(P, i, TTipo::Palabra, "SESSION") ||
            Es(P, i, TTipo::Palabra, "LOCAL"))
            globalVigente = P[i++].Valor == "GLOBAL";
        bool global = globalVigente, usuario = false;
        if (Es(P, i, TTipo::Palabra, "TRANSACTION")) {
            // Without a scope it binds the next transaction only: not a session setting.
            if (i == 1)
                return TEfectoSesion::Irrepetible;
            // With a scope, the words and commas that follow are taken as the transaction's
            // characteristics.
            for (++i; i < P.size() && (Es(P, i, TTipo::Palabra) || Es(P, i, TTipo::Simbolo, ","));)
                ++i;
            (global ? set.Global : set.Sesion) = true;
            continue;
        }
        if (Es(P, i, TTipo::Palabra, "NAMES") || Es(P, i, TTipo::Palabra, "CHARSET") ||
            (Es(P, i, TTipo::Palabra, "CHARACTER") && Es(P, i + 1, TTipo::Palabra, "SET"))) {
            i += P[i].Valor == "CHARACTER" ? 2 : 1;
            if (!Es(P, i, TTipo::Texto) && !Es(P, i, TTipo::Palabra))
                return TEfectoSesion::Irrepetible;
            // Each character-set setting overwrites the flags of earlier ones, in this and earlier
            // statements, so the last one decides; DEFAULT leaves the set unknown, and unknown
            // counts as ambiguous.
            AClase.JuegoDesconocido = P[i].Valor == "DEFAULT";
            AClase.JuegoAmbiguo = AClase.JuegoDesconocido || EsJuegoAmbiguo(P[i].Valor);
            ++i;
            if (Es(P, i, TTipo::Palabra, "COLLATE")) {
                if (!Es(P, i + 1, TTipo::Texto) && !Es(P, i + 1, TTipo::Palabra))
                    return TEfectoSesion::Irrepetible;
                i += 2;
            }
            set.Sesion = true;
        } else {
            std::string nombre;
            if (Es(P, i, TTipo::Variable)) {
                usuario = true;
            } else if (Es(P, i, TTipo::Sistema)) {
                nombre = P[i].Valor;
                // An explicit prefix such as @@global.x overrides the scope word for this name
                // only.
                for (std::string_view ambito : {"global.", "session.", "local."})
                    if (nombre.starts_with(ambito)) {
                        global = ambito == "global.";
                        nombre.erase(0, ambito.size());
                    }
            } else if (Es(P, i, TTipo::Palabra) || Es(P, i, TTipo::Nombre)) {
                nombre = MinusculasAscii(P[i].Valor);
            } else {
                return TEfectoSesion::Irrepetible;
            }
            ++i;
            if (!Es(P, i, TTipo::Simbolo, "=") && !Es(P, i, TTipo::Simbolo, ":=") &&
                !Es(P, i, TTipo::Palabra, "TO")) // PostgreSQL's "SET x TO y"
                return TEfectoSesion::Irrepetible;
            bool literal = true;
            const std::size_t tras = Valor(P, i + 1, usuario, literal);
            // Valor stops after one piece, so "SET @a = 1 + 2" gets past here and is refused
            // below, where "+" stands instead of a comma or the end.
            if (tras > P.size())
                return TEfectoSesion::Irrepetible; // computed: a function, a subquery, ...
            // Values a session computes as it goes (another run reads another value) and
            // settings used up by the next statement.
            if ((Es(P, i + 1, TTipo::Sistema) && ValorDeLaMarcha(P[i + 1].Valor)) ||
                (!usuario && ValorDeLaMarcha(nombre)))
                return TEfectoSesion::Irrepetible;
            // A variable's value or DEFAULT leaves the session's client character set unknown.
            if (!global && nombre == "character_set_client") {
                AClase.JuegoDesconocido = !literal || P[i + 1].Valor == "DEFAULT";
                AClase.JuegoAmbiguo = AClase.JuegoDesconocido || EsJuegoAmbiguo(P[i + 1].Valor);
            }
            (global ? set.Global : set.Sesion) = true;
            i = tras;
        }
        if (i == P.size())
            break;
        if (!Es(P, i, TTipo::Simbolo, ","))
            return TEfectoSesion::Irrepetible;
        ++i;
    }
    if (set.Global && set.Sesion)
        return TEfectoSesion::Irrepetible; // running it again would set the global ones again
    // Only global settings change nothing of this session; a user variable counts as a session
    // setting unless a GLOBAL scope word preceded it.
    return set.Sesion ? TEfectoSesion::Repetible : TEfectoSesion::Ninguno;
}

TEfectoSesion Sentencia(TPiezas P, TClaseSesion& AClase) {
    if (P.empty())
        return TEfectoSesion::Ninguno;
    // Anywhere: a user variable assigned, a named lock taken.
    for (std::size_t i = 0; i < P.size(); ++i) {
        // Any of these refuses the statement unless it is a SET and the match lies past the SET
        // itself: "SET @a := 1" goes to ClasificarSet, while "SELECT 1 INTO @x" or a GET_LOCK call
        // is Irrepetible.
        if (Es(P, i, TTipo::Simbolo, ":=") || Es(P, i, TTipo::Palabra, "GET_LOCK") ||
            Es(P, i, TTipo::Palabra, "SET_CONFIG") ||
            (Es(P, i, TTipo::Palabra, "INTO") && Es(P, i + 1, TTipo::Variable)))
            return P[0].Valor == "SET" && i > 0 ? ClasificarSet(P, AClase)
                                                : TEfectoSesion::Irrepetible;
    }
    // A statement not opened by a word, such as one starting with a parenthesis, is taken to leave
    // nothing.
    if (!Es(P, 0, TTipo::Palabra))
        return TEfectoSesion::Ninguno;
    const std::string& w = P[0].Valor;
    if (w == "SET")
        return ClasificarSet(P, AClase);
    // Prepared statements, a procedure's leftovers, locks, open handlers.
    for (std::string_view p : {"PREPARE", "EXECUTE", "CALL", "LOCK", "HANDLER", "BACKUP", "XA"})
        if (w == p)
            return TEfectoSesion::Irrepetible;
    // LOCK anywhere in a FLUSH, as in FLUSH TABLES WITH READ LOCK, refuses it.
    if (w == "FLUSH")
        for (const auto& pieza : P)
            if (pieza.Tipo == TTipo::Palabra && pieza.Valor == "LOCK")
                return TEfectoSesion::Irrepetible;
    if (w == "CREATE") {
        // Skips OR REPLACE, two pieces, before looking for TEMPORARY.
        const std::size_t i = Es(P, 1, TTipo::Palabra, "OR") ? 3 : 1; // OR REPLACE
        if (Es(P, i, TTipo::Palabra, "TEMPORARY"))
            return TEfectoSesion::Irrepetible;
    }
    return TEfectoSesion::Ninguno;
}

} // namespace

TClaseSesion ClasificarSesion(std::string_view ASql, const TLecturaSql& ALectura) {
    TClaseSesion r;
    // Under an ambiguous character set only pure ASCII text is lexed; anything else is refused
    // outright.
    if (ALectura.JuegoAmbiguo && TieneBytesAltos(ASql)) {
        r.Efecto = TEfectoSesion::Irrepetible; // not read here as the server reads it
        return r;
    }
    TLexico lexico(ASql, ALectura);
    const std::vector<TPieza> piezas = lexico.Leer();
    if (!lexico.Sana) {
        r.Efecto = TEfectoSesion::Irrepetible;
        return r;
    }
    bool todasRepetibles = true, algunaConEfecto = false;
    std::size_t inicio = 0, sentencias = 0;
    // Runs one step past the last piece so the final statement, with no ";" after it, is
    // classified too; empty statements such as ";;" are skipped and not counted.
    for (std::size_t i = 0; i <= piezas.size(); ++i) {
        if (i < piezas.size() && piezas[i].Tipo != TTipo::Separador)
            continue;
        if (i > inicio) {
            ++sentencias;
            TEfectoSesion e = Sentencia(TPiezas(piezas).subspan(inicio, i - inicio), r);
            // The first Irrepetible statement ends the reading, leaving Varias unset.
            if (e == TEfectoSesion::Irrepetible) {
                r.Efecto = e;
                return r;
            }
            todasRepetibles = todasRepetibles && e == TEfectoSesion::Repetible;
            algunaConEfecto = algunaConEfecto || e != TEfectoSesion::Ninguno;
        }
        inicio = i + 1;
    }
    r.Varias = sentencias > 1;
    // No statement with an effect gives Ninguno; all statements Repetible gives Repetible; a mix
    // such as "SET @a = 1; SELECT 1" gives Irrepetible.
    if (!algunaConEfecto)
        r.Efecto = TEfectoSesion::Ninguno;
    else
        // Running again a text that also does something else would do that twice.
        r.Efecto = todasRepetibles ? TEfectoSesion::Repetible : TEfectoSesion::Irrepetible;
    return r;
}

} // namespace almacora::datos
