// The script splitter. Any text either splits or raises EArgumento. When the
// delimiter in force is known for the whole text, two properties are checked:
// - no statement holds the delimiter outside quotes and comments;
// - splitting is stable: each statement split again alone, and all of them joined
//   again with the delimiter, give the same statements back.
// The delimiter is known when the text never changes it: ";" for a text as it
// comes, or one picked by the first byte and set by a DELIMITER line put first.
// Where the client's own rules make a statement read otherwise once typed again
// (a dropped command or comment joins the text around it), the text is only split.
#include "accesodatos/DivisorScript.h"
#include "comun/Errores.h"
#include "comun/Texto.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace almacora;
using almacora::datos::DividirScript;

namespace {

constexpr std::string_view kDelimitadores[] = {";", "$$", "//", ";;", "|", "GO", "@@", "END"};

// The client's command words: a statement whose first line starts with one of them
// would be read as that command when typed again at the start of a line (the
// client behaves the same), so such a statement is not split again.
constexpr std::string_view kOrdenes[] = {"?",      "clear",   "connect",  "delimiter", "edit",
                                         "ego",    "exit",    "go",       "help",      "nopager",
                                         "notee",  "pager",   "print",    "prompt",    "quit",
                                         "rehash", "source",  "status",   "system",    "tee",
                                         "use",    "charset", "warnings", "nowarning", "sandbox"};

void Fallar(const char* AQue, std::string_view ADetalle) {
    std::fprintf(stderr, "propiedad rota: %s\n[%.*s]\n", AQue, static_cast<int>(ADetalle.size()),
                 ADetalle.data());
    std::abort();
}

bool CambiaDelimitador(std::string_view ATexto) {
    if (ATexto.find("\\d") != std::string_view::npos)
        return true;
    for (std::size_t i = 0; i + 9 <= ATexto.size(); ++i)
        if (IgualesSinMayusculasAscii(ATexto.substr(i, 9), "delimiter"))
            return true;
    return false;
}

// A client command dropped from the middle of a line ("\p", "\-", "\C utf8;" and
// every other one that neither ends nor clears the statement) joins the text on
// either side, which can then read as something new: "$\-$" holds the delimiter
// "$$", "/\-*" opens a comment. Such texts are only split, not checked.
bool QuitaOrdenes(std::string_view ATexto) {
    for (std::size_t i = ATexto.find('\\'); i != std::string_view::npos;
         i = ATexto.find('\\', i + 1))
        if (i + 1 < ATexto.size() &&
            std::string_view("?ehntPpR#sTuCWw-").find(ATexto[i + 1]) != std::string_view::npos)
            return true;
    return false;
}

bool EmpiezaConOrden(std::string_view ASentencia) {
    std::size_t i = ASentencia.find_first_not_of(" \t\r\v\f");
    if (i == std::string_view::npos)
        return false;
    std::string_view palabra = ASentencia.substr(i);
    palabra = palabra.substr(0, palabra.find_first_of(" \t\r\n\v\f"));
    for (const auto orden : kOrdenes)
        if (IgualesSinMayusculasAscii(palabra, orden))
            return true;
    return false;
}

// Where the delimiter stands outside quotes ('', "" and `` as the splitter reads
// them, with backslash escapes) and outside /* */ comments; npos when nowhere.
// Conditional comments (/*! and /*M!) are statement text for the splitter.
std::size_t DelimitadorLibre(std::string_view ASentencia, std::string_view ADelimitador) {
    char comilla = 0;
    bool comentario = false;
    for (std::size_t i = 0; i < ASentencia.size(); ++i) {
        const char c = ASentencia[i];
        const std::string_view resto = ASentencia.substr(i);
        if (comentario) {
            if (resto.starts_with("*/")) {
                comentario = false;
                ++i;
            }
        } else if (comilla) {
            if (c == '\\' && comilla != '`')
                ++i;
            else if (c == comilla)
                comilla = 0;
        } else if (c == '\\') {
            ++i;
        } else if (resto.starts_with(ADelimitador)) {
            return i;
        } else if (c == '\'' || c == '"' || c == '`') {
            comilla = c;
        } else if (resto.starts_with("/*") && !resto.starts_with("/*!") &&
                   !resto.starts_with("/*M!")) {
            comentario = true;
            ++i;
        }
    }
    return std::string_view::npos;
}

std::optional<std::vector<std::string>> Dividir(std::string_view ATexto) {
    try {
        return DividirScript(ATexto);
    } catch (const EArgumento&) {
        return std::nullopt;
    }
}

// The same text read as a stream, APieza bytes at a time: nothing when it is refused.
std::optional<std::vector<std::string>> DividirPorPiezas(std::string_view ATexto,
                                                         std::size_t APieza) {
    std::size_t pos = 0;
    almacora::datos::TLectorScript lector(
        [&](std::string& ADestino) {
            if (pos >= ATexto.size())
                return false;
            ADestino.append(ATexto.substr(pos, APieza));
            pos += APieza;
            return true;
        },
        "utf8mb4");
    std::vector<std::string> r;
    try {
        while (auto s = lector.Siguiente())
            r.push_back(std::move(*s));
    } catch (const EArgumento&) {
        return std::nullopt;
    }
    return r;
}

// The statement as typed again on its own line. A blank goes before the delimiter,
// since a statement may end in part of it ("x$" and "$$") or in a backslash, and
// the blank is dropped again at the end; but not after "--", which a blank would
// make a comment (no delimiter here holds a "-").
std::string ConDelimitador(const std::string& ASentencia, std::string_view ADelimitador) {
    return ASentencia + (ASentencia.ends_with('-') ? "" : " ") + std::string(ADelimitador) + "\n";
}

// Whether dropping a comment or a client command left text that reads otherwise
// when typed again: "--" at the start, or before a blank or a line end ("x----"
// keeps "x--", "--/**/;" gives "-- ;"), which the next
// split takes as a comment, as the server would; or a CR that stood before a
// comment and now ends a line ("x\r#" keeps "x\r"), where the splitter drops it.
// Such a statement is not typed again.
bool CambiaAlEscribirla(const std::string& ASentencia) {
    if (ASentencia.find("\r\n") != std::string::npos || ASentencia.starts_with("--"))
        return true;
    for (std::size_t i = ASentencia.find("--"); i != std::string::npos;
         i = ASentencia.find("--", i + 1))
        if (i + 2 < ASentencia.size() && static_cast<unsigned char>(ASentencia[i + 2]) <= 0x20)
            return true;
    return false;
}

// The statements joined again, each with the delimiter, after the prefix.
std::string Unir(const std::string& APrefijo, std::string_view ADelimitador,
                 const std::vector<std::string>& ASentencias) {
    std::string unidas = APrefijo;
    for (const auto& sentencia : ASentencias)
        unidas += ConDelimitador(sentencia, ADelimitador);
    return unidas;
}

// Splitting the statements typed again gives them back.
void ComprobarEstable(const std::string& APrefijo, std::string_view ADelimitador,
                      const std::vector<std::string>& ASentencias, const char* AQue) {
    const std::string texto = Unir(APrefijo, ADelimitador, ASentencias);
    const auto otraVez = Dividir(texto);
    if (!otraVez || *otraVez != ASentencias)
        Fallar(AQue, texto);
}

void ComprobarConDelimitador(const std::string& APrefijo, std::string_view ADelimitador,
                             const std::vector<std::string>& ASentencias) {
    bool unibles = true;
    for (const auto& sentencia : ASentencias) {
        if (sentencia.empty())
            Fallar("sentencia vacía", "");
        if (DelimitadorLibre(sentencia, ADelimitador) != std::string_view::npos)
            Fallar("una sentencia contiene el delimitador", sentencia);
        if (EmpiezaConOrden(sentencia) || CambiaAlEscribirla(sentencia)) {
            unibles = false;
            continue;
        }
        ComprobarEstable(APrefijo, ADelimitador, {sentencia},
                         "una sentencia dividida otra vez cambia");
    }
    if (unibles)
        ComprobarEstable(APrefijo, ADelimitador, ASentencias,
                         "unir las sentencias y dividirlas otra vez las cambia");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ALongitud) {
    if (ALongitud == 0)
        return 0;
    const std::string_view texto(reinterpret_cast<const char*>(AData), ALongitud);
    const auto sentencias = Dividir(texto);
    // Read as a stream in pieces of any size, the text splits the same (or is refused). A
    // NUL byte is refused up front in a whole text, on its line in a stream (never read
    // after "quit").
    if (texto.find('\0') == std::string_view::npos &&
        DividirPorPiezas(texto, 1 + AData[0] % 7) != sentencias)
        Fallar("leído por piezas se divide de otro modo", std::string(texto));
    if (sentencias && !CambiaDelimitador(texto) && !QuitaOrdenes(texto))
        // Not on the first line: there a byte-order mark or the sandbox line is skipped.
        ComprobarConDelimitador("\n", ";", *sentencias);

    // The same text after a DELIMITER line, the first byte picking the delimiter.
    const std::string_view cuerpo = texto.substr(1);
    if (CambiaDelimitador(cuerpo) || QuitaOrdenes(cuerpo))
        return 0;
    const std::string_view delimitador = kDelimitadores[AData[0] % std::size(kDelimitadores)];
    const std::string prefijo = "DELIMITER " + std::string(delimitador) + "\n";
    if (const auto conPrefijo = Dividir(prefijo + std::string(cuerpo)))
        ComprobarConDelimitador(prefijo, delimitador, *conPrefijo);
    return 0;
}
