/*
 * Builds one random MySQL/MariaDB script from a 64-bit Mersenne Twister seeded with ASemilla, so
 * the same seed and starting modes give the same text. Generar picks a line-end style, then runs
 * up to 12 pieces. Each piece appends to FTexto and adds to FEsperados the numbers whose inserts
 * should land. Pieces share the current delimiter, the running number FId, the sql_mode flags that
 * decide which literals stay whole, the mode saved in @VIEJO, and FTerminado, which stops further
 * pieces once the script quits.
 */
#include "GeneradorScripts.h"

#include <array>
#include <fmt/format.h>
#include <random>
#include <string_view>
#include <vector>

namespace almacora::datos::pruebas {

namespace {

class TGenerador {
public:
    // FServidorSinEscapes and FServidorAnsi keep the starting mode for "SET sql_mode = DEFAULT",
    // while FSinEscapes and FComillasAnsi follow the script's own changes.
    TGenerador(std::uint64_t ASemilla, bool ASinEscapes, bool AComillasAnsi)
        : FAzar(ASemilla), FSemilla(ASemilla), FSinEscapes(ASinEscapes),
          FComillasAnsi(AComillasAnsi), FServidorSinEscapes(ASinEscapes),
          FServidorAnsi(AComillasAnsi) {}

    TScriptGenerado Generar() {
        constexpr std::array<std::string_view, 3> Fines = {"\n", "\r\n", ""};
        // The style is fixed before any text is written. An empty FFinLinea makes FinLinea draw
        // again on each call, where LF is twice as likely as CR LF because "\n" appears twice in
        // its table.
        FFinLinea = Fines[Azar(3)]; // "": a different line end each time
        if (Probable(10))
            FTexto += "\xEF\xBB\xBF";
        // Gives 1 to 12 pieces. The loop stops sooner once Final sets FTerminado.
        int piezas = 1 + Azar(12);
        for (int i = 0; i < piezas && !FTerminado; ++i)
            Pieza();
        // Moves the text and the set out, so a generator gives one script only. GenerarScript uses
        // each one as a temporary.
        return {std::move(FTexto), std::move(FEsperados)};
    }

private:
    // Gives a uniform value in [0, AN-1], so AN must be at least 1. Each call advances FAzar, so
    // the order of calls fixes the script for a seed.
    int Azar(int AN) { return std::uniform_int_distribution<int>(0, AN - 1)(FAzar); }
    // True for draws 0 to APorCiento-1 out of 100, e.g. Probable(10) holds for 10 of the 100
    // values.
    bool Probable(int APorCiento) { return Azar(100) < APorCiento; }
    template <std::size_t N> std::string_view Uno(const std::array<std::string_view, N>& A) {
        return A[static_cast<std::size_t>(Azar(static_cast<int>(N)))];
    }

    std::string FinLinea() {
        if (!FFinLinea.empty())
            return FFinLinea;
        constexpr std::array<std::string_view, 3> Fines = {"\n", "\r\n", "\n"};
        return std::string(Uno(Fines));
    }

    // A text literal that stays one text under the sql_mode in force.
    std::string Literal() {
        std::vector<std::string> v = {"'a;b'",      "'it''s;'",       "'-- no; '",
                                      "'# no;'",    "'/* no; */'",    "'DELIMITER $$'",
                                      "'\\\\d //'", "'dos\nlineas;'", "'\xC3\xB1;'",
                                      "'END$$'",    "'x//y'"};
        // Double-quoted texts are offered only while ANSI_QUOTES is off, since under it a double
        // quote delimits an identifier.
        if (!FComillasAnsi)
            v.insert(v.end(), {"\"c;d\"", "\"e'';f\"", "\"g\"\"h\""});
        // Under NO_BACKSLASH_ESCAPES a backslash is an ordinary character, so 'barra\' ends at its
        // second quote. Otherwise the backslash escapes the quote, as in 'x\'y;'.
        if (FSinEscapes)
            v.insert(v.end(), {"'barra\\'", "'b\\;c'", "'/* x\\'", "'\\u otra'"});
        else
            v.insert(v.end(), {"'x\\'y;'", "'barra\\\\'", "'\\\";'"});
        if (Probable(10)) {
            // A "delimiter" line inside a text, a comment after the text's end, and
            // another text on the next line (the two join into one).
            const std::string f = FinLinea();
            // The two quoted parts are split only by a comment and a line end, so the server reads
            // them as adjacent literals forming one text.
            return Probable(50) ? "'a" + f + "DELIMITER'#c" + f + "'b'"
                                : "'a" + f + "delimiter $$' -- c" + f + "'b'";
        }
        // Picks uniformly among 11 fixed texts plus 3 or 4 that depend on the mode, 14 to 18 in
        // all.
        return v[static_cast<std::size_t>(Azar(static_cast<int>(v.size())))];
    }

    std::string Comentario() {
        constexpr std::array<std::string_view, 7> Comentarios = {
            "/* c; */",       "/* varias;\nlineas */", "/**/",
            "/* 'comilla */", "/* \\d $$ */",          "/* -- x */",
            "/*\n*/"};
        std::string c(Uno(Comentarios));
        std::string r;
        // Line breaks inside a comment take the script's chosen line end.
        for (char ch : c)
            if (ch == '\n')
                r += FinLinea();
            else
                r += ch;
        return r;
    }

    std::string LineaComentario() {
        constexpr std::array<std::string_view, 5> Lineas = {"-- nota; 'x", "# otra; \"", "--",
                                                            "-- DELIMITER $$", "#\\d //"};
        // The line end is required, or the comment would swallow the next piece's text.
        return std::string(Uno(Lineas)) + FinLinea();
    }

    // An INSERT of a new number, perhaps spread over lines and with comments inside.
    std::string Insercion(int AN) {
        // Carries no terminator; every caller appends the delimiter, "\g" or "\G" itself.
        std::string s = "INSERT INTO registro (n, texto)";
        if (Probable(20))
            s += " " + Comentario();
        if (Probable(15))
            s += FinLinea();
        s += fmt::format(" VALUES ({}, {})", AN, Literal());
        if (Probable(10))
            s += " " + Comentario();
        return s;
    }

    std::string Delimitador() {
        constexpr std::array<std::string_view, 5> Delimitadores = {"$$", "//", ";;", "|", ";"};
        return std::string(Uno(Delimitadores));
    }

    void Pieza() {
        // Weights out of 100: Sentencias 37 (30 here plus the last 7), Rutina 12,
        // CambioDelimitador 10, Condicional and CambioModo 8 each, comments and OrdenesBarra 7
        // each, the three edge pieces 3 each, LoteLargo 2.
        int tipo = Azar(100);
        if (tipo < 30)
            Sentencias();
        else if (tipo < 40)
            CambioDelimitador();
        else if (tipo < 52)
            Rutina();
        else if (tipo < 60)
            Condicional();
        else if (tipo < 67)
            FTexto += Probable(50) ? LineaComentario() : Comentario() + FinLinea();
        else if (tipo < 74)
            OrdenesBarra();
        else if (tipo < 82)
            CambioModo();
        else if (tipo < 85)
            DelimitadorFueraDeInicio();
        else if (tipo < 88)
            Final();
        else if (tipo < 91)
            ControlTrasGuiones();
        else if (tipo < 93)
            LoteLargo();
        else
            Sentencias();
    }

    // "--" before a control byte: a comment for the server, not for the client.
    void ControlTrasGuiones() {
        constexpr std::array<std::string_view, 3> Controles = {"\x7F", "\x01", "\x1F"};
        const std::string control(Uno(Controles));
        if (Probable(80)) {
            int id = ++FId;
            // The client ends the statement at FDelimitador, while the server treats "--" plus the
            // control byte as a comment. The insert still runs, so its number is expected.
            FTexto += Insercion(id) + " --" + control + FDelimitador + FinLinea();
            FEsperados.insert(id);
        } else {
            // The procedure has no body: it fails, and must not swallow what follows.
            FTexto += fmt::format("CREATE PROCEDURE p{}_{}() --{}x{}{}", FSemilla, ++FId, control,
                                  FDelimitador, FinLinea());
        }
    }

    // A long run of statements that go in batches, one of them failing.
    void LoteLargo() {
        // n is 30 to 119 and fallo is 0 to n-1. In 70% of runs the statement at fallo targets the
        // table no_existe and uses no number.
        const int n = 30 + Azar(90), fallo = Azar(n);
        for (int i = 0; i < n; ++i) {
            if (i == fallo && Probable(70)) {
                FTexto += "INSERT INTO no_existe VALUES (1)" + FDelimitador + FinLinea();
                continue;
            }
            int id = ++FId;
            FTexto += fmt::format("INSERT INTO registro (n, texto) VALUES ({}, 'l{}'){}{}", id, i,
                                  FDelimitador, FinLinea());
            FEsperados.insert(id);
        }
    }

    void Sentencias() {
        int n = 1 + Azar(3);
        for (int i = 0; i < n; ++i) {
            int id = ++FId;
            FTexto += Insercion(id);
            FEsperados.insert(id);
            if (Probable(10)) {
                // "\g" ends the statement like the delimiter, so the number stays expected.
                FTexto += "\\g";
            } else {
                FTexto += FDelimitador;
            }
            int sep = Azar(10);
            if (sep < 5)
                FTexto += FinLinea();
            else if (sep < 6)
                FTexto += "\r"; // a bare CR is a blank within the line
            else if (sep < 7)
                FTexto += " " + LineaComentario();
            else if (sep < 8)
                FTexto += " " + Comentario() + FinLinea();
            else
                FTexto += " ";
        }
        // Makes the next piece start at a line start, which DELIMITER and "\d" need. Under CR LF
        // the last byte is also '\n', so nothing is added twice.
        if (!FTexto.empty() && FTexto.back() != '\n')
            FTexto += FinLinea();
    }

    void CambioDelimitador() {
        std::string d = Delimitador();
        int forma = Azar(4);
        if (forma == 0)
            FTexto += "DELIMITER " + d + FinLinea();
        else if (forma == 1)
            FTexto += "delimiter " + d + " -- cambio" + FinLinea();
        else if (forma == 2)
            FTexto += "\\d " + d + FinLinea();
        else {
            // "\d" after a statement on the same line, another statement right after.
            int a = ++FId, b = ++FId;
            // With ";" in force and d "$$" this writes "INSERT ...; \d $$ INSERT ...$$". The first
            // statement ends at the old delimiter and the second at the new one, so both are
            // expected.
            FTexto +=
                Insercion(a) + FDelimitador + " \\d " + d + " " + Insercion(b) + d + FinLinea();
            FEsperados.insert({a, b});
        }
        // Updated only after the text is written, since the fourth form still needs the old
        // delimiter.
        FDelimitador = d;
    }

    void Rutina() {
        // The body separates its statements with ";", so a ";" delimiter must be replaced first or
        // the client would cut the body.
        if (FDelimitador == ";")
            CambioDelimitadorALinea();
        // p only names the procedure and is never expected. a and b are inserted when CALL runs
        // the body.
        int p = ++FId, a = ++FId, b = ++FId;
        std::string f = FinLinea();
        // Named after the seed too: scripts of one run share a database.
        FTexto += fmt::format("CREATE PROCEDURE p{}_{}(){}BEGIN{}", FSemilla, p, f, f);
        if (Probable(50))
            FTexto += "  " + Comentario() + f;
        FTexto += "  " + Insercion(a) + ";";
        FTexto += Probable(50) ? " " + LineaComentario() : f;
        if (Probable(30))
            FTexto += "  /* dentro;" + f + "  del cuerpo */" + f;
        FTexto += "  " + Insercion(b) + "; " + Comentario() + f;
        FTexto += "END" + FDelimitador + f;
        FTexto += fmt::format("CALL p{}_{}(){}{}", FSemilla, p, FDelimitador, f);
        FEsperados.insert({a, b});
    }

    void CambioDelimitadorALinea() {
        // Leaves out ";" and "|" from Delimitador's choices, so the body's ";" never ends the
        // routine.
        constexpr std::array<std::string_view, 3> Otros = {"$$", "//", ";;"};
        FDelimitador = std::string(Uno(Otros));
        FTexto += (Probable(50) ? "DELIMITER " : "\\d ") + FDelimitador + FinLinea();
    }

    void Condicional() {
        int id = ++FId;
        // Forms 0 and 1 run their insert. Form 2 does not, so its number is left out. Forms 3 and
        // 4 put client backslash commands in executable comments beside the insert, which still
        // counts.
        int forma = Azar(5);
        if (forma == 0) {
            FTexto += "/*!50000 " + Insercion(id) + " */";
            FEsperados.insert(id);
        } else if (forma == 1) {
            FTexto += "/*M!100100 " + Insercion(id) + " */";
            FEsperados.insert(id);
        } else if (forma == 2) {
            FTexto += "/*!999999 " + Insercion(id) + " */"; // a version never reached
        } else if (forma == 3) {
            FTexto += "/*!50000 \\p */ " + Insercion(id);
            FEsperados.insert(id);
        } else {
            FTexto += Insercion(id) + " /*!50000 \\W */";
            FEsperados.insert(id);
        }
        FTexto += FDelimitador + FinLinea();
    }

    void OrdenesBarra() {
        int id = ++FId;
        int forma = Azar(4);
        if (forma == 0) {
            FTexto += Insercion(id) + " \\p\\w " + FDelimitador + FinLinea();
            FEsperados.insert(id);
        } else if (forma == 1) {
            // "\c" clears the client's pending statement, so this insert is never sent and its
            // number is left out.
            FTexto += Insercion(id) + FinLinea() + "\\c" + FinLinea(); // dropped on purpose
        } else if (forma == 2) {
            // "\G" ends the statement like the delimiter.
            FTexto += Insercion(id) + "\\G" + FinLinea();
            FEsperados.insert(id);
        } else {
            FTexto += "\\W" + FinLinea() + Insercion(id) + FDelimitador + FinLinea();
            FEsperados.insert(id);
        }
    }

    // sql_mode changed every way a script may write it; the generator knows the result
    // so that its texts stay whole.
    void CambioModo() {
        struct TCambio {
            std::string_view Texto;
            int SinEscapes, Ansi; // 1 on, 0 off, -1 as it was, 2 the server's default
        };
        constexpr std::array<TCambio, 14> Cambios = {{
            {"SET sql_mode='NO_BACKSLASH_ESCAPES'", 1, 0},
            {"SET SESSION sql_mode='ANSI_QUOTES'", 0, 1},
            {"SET @@sql_mode='ANSI,NO_BACKSLASH_ESCAPES'", 1, 1},
            {"SET sql_mode=''", 0, 0},
            {"/*!40101 SET @VIEJO=@@SQL_MODE, SQL_MODE='NO_BACKSLASH_ESCAPES' */", 1, 0},
            {"SET sql_mode=@VIEJO", 0, 0},
            {"SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')", 1, -1},
            {"SET sql_mode = (SELECT 'ANSI_QUOTES')", 0, 1},
            {"SET sql_mode = NO_BACKSLASH_ESCAPES", 1, 0},
            {"SET NAMES utf8mb4, sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'", 1, 1},
            {"PREPARE m FROM 'SET sql_mode = ''NO_BACKSLASH_ESCAPES'''", 1, 0},
            {"/*!99999 SET sql_mode = 'NO_BACKSLASH_ESCAPES,ANSI_QUOTES' */", -1, -1},
            {"/*M!999999 SET sql_mode = 'NO_BACKSLASH_ESCAPES' */", -1, -1},
            {"SET sql_mode = DEFAULT", 2, 2},
        }};
        TCambio m = Cambios[static_cast<std::size_t>(Azar(static_cast<int>(Cambios.size())))];
        // Restoring @VIEJO only means something after it was saved. Before that, entry 3
        // (sql_mode='', both flags off) is used instead.
        if (m.Texto == "SET sql_mode=@VIEJO" && !FViejo)
            m = Cambios[3];
        FTexto += std::string(m.Texto) + FDelimitador + FinLinea();
        if (m.Texto.starts_with("PREPARE")) // the mode changes when it runs
            FTexto += "EXECUTE m" + FDelimitador + FinLinea();
        // Saves the flags before aplicar applies the new mode, matching the server, which reads
        // @@SQL_MODE before assigning it.
        if (m.Texto.find("@VIEJO=") != std::string_view::npos) {
            FViejoSinEscapes = FSinEscapes;
            FViejoAnsi = FComillasAnsi;
            FViejo = true;
        }
        // Returns before aplicar, so the 0, 0 in this entry's table row is never applied.
        if (m.Texto == "SET sql_mode=@VIEJO") {
            FSinEscapes = FViejoSinEscapes;
            FComillasAnsi = FViejoAnsi;
            return;
        }
        // 2 restores the server's starting mode, -1 leaves the flag as it is, 0 and 1 set it. For
        // example, the CONCAT entry (1, -1) turns on FSinEscapes and leaves FComillasAnsi
        // unchanged.
        auto aplicar = [](int AValor, bool AServidor, bool& AModo) {
            if (AValor == 2)
                AModo = AServidor;
            else if (AValor >= 0)
                AModo = AValor == 1;
        };
        aplicar(m.SinEscapes, FServidorSinEscapes, FSinEscapes);
        aplicar(m.Ansi, FServidorAnsi, FComillasAnsi);
    }

    // DELIMITER after a statement or a comment on the same line: text of the next
    // statement for the client (which may then lose what follows).
    void DelimitadorFueraDeInicio() {
        int id = ++FId;
        std::string d = Delimitador();
        if (Probable(50))
            FTexto += Insercion(id) + FDelimitador + " DELIMITER " + d + FinLinea();
        else
            FTexto += Comentario() + " DELIMITER " + d + FinLinea() + Insercion(id) + FDelimitador +
                      FinLinea();
        FEsperados.insert(id);
    }

    void Final() {
        constexpr std::array<std::string_view, 4> Finales = {"quit", "exit", "\\q", "go"};
        std::string_view f = Uno(Finales);
        // "go" is always followed by the delimiter; the other words are in 30% of cases. Sent as
        // statements they fail and the script goes on, except "\q", which still quits.
        if (f == "go" || Probable(30)) {
            // Ended by the delimiter these are sent as text (and fail).
            FTexto += std::string(f) + FDelimitador + FinLinea();
            if (f != "\\q")
                return;
        } else {
            FTexto += std::string(f) + FinLinea();
        }
        // No more pieces are written after this. The insert that follows the quit is never added
        // to FEsperados.
        FTerminado = true;
        int id = ++FId; // never read
        FTexto += Insercion(id) + FDelimitador + FinLinea();
    }

    std::mt19937_64 FAzar;
    std::uint64_t FSemilla;
    std::string FTexto;
    // Numbers whose inserts should be stored. Each piece adds only those it knows will run.
    std::set<int> FEsperados;
    // The delimiter the client is using at this point of the text. It starts as ";", the client's
    // default.
    std::string FDelimitador = ";";
    std::string FFinLinea;
    // The last number handed out. Pre-increments make numbers start at 1 and never repeat within a
    // script.
    int FId = 0;
    bool FSinEscapes = false, FComillasAnsi = false;
    bool FServidorSinEscapes = false, FServidorAnsi = false;
    // FViejo records whether @VIEJO has been assigned, and the other two hold the flags saved
    // then.
    bool FViejo = false, FViejoSinEscapes = false, FViejoAnsi = false;
    bool FTerminado = false;
};

} // namespace

// Each call uses a fresh generator, so no state carries over between scripts.
TScriptGenerado GenerarScript(std::uint64_t ASemilla, bool ASinEscapes, bool AComillasAnsi) {
    return TGenerador(ASemilla, ASinEscapes, AComillasAnsi).Generar();
}

} // namespace almacora::datos::pruebas
