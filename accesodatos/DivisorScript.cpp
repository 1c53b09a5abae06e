// Follows the MariaDB command-line client's line reader: the text is read line by
// line, comments are dropped, conditional comments kept, and a statement ends at the
// delimiter outside quotes and plain comments.
#include "accesodatos/DivisorScript.h"

#include "comun/Errores.h"
#include "comun/Texto.h"

#include <algorithm>
#include <fmt/format.h>

namespace almacora::datos {

namespace {

constexpr std::string_view kLineaSandbox = "/*M!999999\\- enable the sandbox mode */";

bool EsBlancoC(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A character the client keeps at the end of a statement (printable, not a blank).
bool EsGrafico(unsigned char c) {
    return c > 0x20 && c != 0x7F;
}

std::string QuitarFinalNoGrafico(std::string ATexto) {
    while (!ATexto.empty() && !EsGrafico(static_cast<unsigned char>(ATexto.back())))
        ATexto.pop_back();
    return ATexto;
}

enum class TAccionOrden { Delimitador, Usar, Juego, Salir, Ignorar, Prohibida };

struct TOrden {
    std::string_view Nombre;
    char Corta;
    bool ConArgumento;
    TAccionOrden Accion;
};

// The client's commands (name, one-letter form after "\", whether it takes an argument).
constexpr TOrden kOrdenes[] = {
    {"?", '?', true, TAccionOrden::Ignorar},
    {"clear", 'c', false, TAccionOrden::Ignorar},
    {"connect", 'r', true, TAccionOrden::Prohibida},
    {"delimiter", 'd', true, TAccionOrden::Delimitador},
    {"edit", 'e', false, TAccionOrden::Ignorar},
    {"ego", 'G', false, TAccionOrden::Ignorar},
    {"exit", 'q', false, TAccionOrden::Salir},
    {"go", 'g', false, TAccionOrden::Ignorar},
    {"help", 'h', true, TAccionOrden::Ignorar},
    {"nopager", 'n', false, TAccionOrden::Ignorar},
    {"notee", 't', false, TAccionOrden::Ignorar},
    {"pager", 'P', true, TAccionOrden::Ignorar},
    {"print", 'p', false, TAccionOrden::Ignorar},
    {"prompt", 'R', true, TAccionOrden::Ignorar},
    {"quit", 'q', false, TAccionOrden::Salir},
    {"rehash", '#', false, TAccionOrden::Ignorar},
    {"source", '.', true, TAccionOrden::Prohibida},
    {"status", 's', false, TAccionOrden::Ignorar},
    {"system", '!', true, TAccionOrden::Prohibida},
    {"tee", 'T', true, TAccionOrden::Ignorar},
    {"use", 'u', true, TAccionOrden::Usar},
    {"charset", 'C', true, TAccionOrden::Juego},
    {"warnings", 'W', false, TAccionOrden::Ignorar},
    {"nowarning", 'w', false, TAccionOrden::Ignorar},
    {"sandbox", '-', false, TAccionOrden::Ignorar},
};

const TOrden* OrdenCorta(char c) {
    for (const auto& o : kOrdenes)
        if (o.Corta == c)
            return &o;
    return nullptr;
}

// The client's argument reader: after the command word (or "\x"), blanks, then a
// quoted text ('', "" or ``, doubled quotes and backslashes escape) or a word ended
// by a space.
std::string Argumento(std::string_view ALinea) {
    std::size_t i = 0;
    while (i < ALinea.size() && EsBlancoC(ALinea[i]))
        ++i;
    bool corta = i < ALinea.size() && ALinea[i] == '\\';
    if (corta)
        i += 2;
    else
        while (i < ALinea.size() && !EsBlancoC(ALinea[i]))
            ++i;
    while (i < ALinea.size() && EsBlancoC(ALinea[i]))
        ++i;
    char comilla = 0;
    if (i < ALinea.size() && (ALinea[i] == '\'' || ALinea[i] == '"' || ALinea[i] == '`'))
        comilla = ALinea[i++];
    std::string arg;
    for (; i < ALinea.size(); ++i) {
        char c = ALinea[i];
        bool siguiente = i + 1 < ALinea.size();
        bool escapa = corta ? (c == '\\' && siguiente)
                            : ((c == '\\' && siguiente && comilla != '`') ||
                               (comilla && c == comilla && siguiente && ALinea[i + 1] == comilla));
        if (escapa) {
            arg += ALinea[++i];
            continue;
        }
        if (c == (comilla ? comilla : ' '))
            return arg;
        arg += c;
    }
    return comilla ? std::string() : arg;
}

std::string Identificador(std::string_view ANombre) {
    std::string r = "`";
    for (char c : ANombre) {
        if (c == '`')
            r += '`';
        r += c;
    }
    return r + "`";
}

std::string Literal(std::string_view ATexto) {
    std::string r = "'";
    for (char c : ATexto) {
        if (c == '\'' || c == '\\')
            r += '\\';
        r += c;
    }
    return r + "'";
}

class TDivisor {
public:
    std::vector<std::string> Dividir(std::string_view ATexto);

private:
    // A named command at the start of ATexto (the client's find_command by name).
    const TOrden* OrdenNombrada(std::string_view ATexto) const;
    void AplicarOrden(const TOrden& AOrden, std::string_view ATexto);
    void Emitir();
    void AnadirLinea(std::string_view ALinea);

    std::vector<std::string> FSentencias;
    std::string FBuffer;
    std::string FDelimitador = ";";
    char FEnCadena = 0;
    bool FEnComentario = false;
    bool FFin = false;
};

const TOrden* TDivisor::OrdenNombrada(std::string_view ATexto) const {
    std::size_t i = 0;
    while (i < ATexto.size() && EsBlancoC(ATexto[i]))
        ++i;
    std::string_view nombre = ATexto.substr(i);
    bool esDelimitador =
        nombre.size() >= 9 && IgualesSinMayusculasAscii(nombre.substr(0, 9), "delimiter");
    if (nombre.find("\\g") != std::string_view::npos ||
        (nombre.find(FDelimitador) != std::string_view::npos && !esDelimitador))
        return nullptr;
    std::size_t fin = nombre.find_first_of(" \t");
    std::string_view palabra = nombre.substr(0, fin);
    bool conArgumento = false;
    if (fin != std::string_view::npos) {
        std::size_t resto = nombre.find_first_not_of(" \t\n\r\v\f", fin);
        conArgumento = resto != std::string_view::npos;
    }
    for (const auto& o : kOrdenes) {
        if (!IgualesSinMayusculasAscii(palabra, o.Nombre))
            continue;
        if (!conArgumento || (o.ConArgumento && !Argumento(nombre).empty()))
            return &o;
        return nullptr;
    }
    return nullptr;
}

void TDivisor::AplicarOrden(const TOrden& AOrden, std::string_view ATexto) {
    switch (AOrden.Accion) {
    case TAccionOrden::Delimitador: {
        std::string d = Argumento(ATexto);
        if (d.empty())
            throw EArgumento("DELIMITER debe ir seguido del delimitador.");
        if (d.find('\\') != std::string::npos)
            throw EArgumento("El delimitador no puede contener una barra invertida.");
        FDelimitador = d;
        break;
    }
    case TAccionOrden::Usar: {
        std::string base = Argumento(ATexto);
        if (base.empty())
            throw EArgumento("USE debe ir seguido del nombre de la base de datos.");
        FSentencias.push_back("USE " + Identificador(base));
        break;
    }
    case TAccionOrden::Juego: {
        std::string juego = Argumento(ATexto);
        if (juego.empty())
            throw EArgumento("charset debe ir seguido del juego de caracteres.");
        FSentencias.push_back("SET NAMES " + Literal(juego));
        break;
    }
    case TAccionOrden::Salir:
        FFin = true;
        break;
    case TAccionOrden::Ignorar:
        break;
    case TAccionOrden::Prohibida:
        throw EArgumento(fmt::format("El script usa la orden «{}» del cliente, que no se admite.",
                                     AOrden.Nombre));
    }
}

void TDivisor::Emitir() {
    std::string sentencia = QuitarFinalNoGrafico(std::move(FBuffer));
    FBuffer.clear();
    if (sentencia.empty())
        return;
    if (const TOrden* orden = OrdenNombrada(sentencia)) {
        AplicarOrden(*orden, sentencia);
        return;
    }
    FSentencias.push_back(std::move(sentencia));
}

void TDivisor::AnadirLinea(std::string_view ALinea) {
    std::string salida;
    bool espacioPendiente = false;
    // Inside a /*! */ comment a nested "*/" does not end a plain comment. The client
    // tracks this per line only, so a plain comment on a later line of a multi-line
    // conditional comment (a dumped trigger body) ends at its own "*/".
    bool enCondicional = false;
    auto vaciarSalida = [&] {
        FBuffer += salida;
        salida.clear();
    };
    auto en = [&](std::size_t i) { return i < ALinea.size() ? ALinea[i] : '\0'; };

    for (std::size_t pos = 0; pos < ALinea.size() && !FFin; ++pos) {
        char c = ALinea[pos];
        if (EsBlancoC(c) && salida.empty() && FBuffer.empty())
            continue; // blanks before a statement
        if (!FEnComentario && c == '\\' && FEnCadena != '`') {
            char sig = en(pos + 1);
            if (sig == '\0') {
                ++pos; // a backslash ending the line is dropped
                break;
            }
            ++pos;
            if (FEnCadena || sig == 'N') {
                salida += '\\';
                salida += sig;
                continue;
            }
            const TOrden* orden = OrdenCorta(sig);
            if (!orden) {
                salida += '\\';
                salida += sig;
                continue;
            }
            vaciarSalida();
            std::size_t inicio = pos - 1;
            if (sig == 'g' || sig == 'G') {
                Emitir();
                continue;
            }
            if (sig == 'c') {
                FBuffer.clear();
                continue;
            }
            // The argument is read up to the delimiter or the end of the line; after
            // the command the text is skipped up to the delimiter then in force ("\\d $$"
            // sets "$$", which ends the argument), and the line goes on after it.
            std::size_t finArg = ALinea.find(FDelimitador, pos + 1);
            AplicarOrden(*orden, ALinea.substr(inicio, orden->ConArgumento &&
                                                               finArg != std::string_view::npos
                                                           ? finArg - inicio
                                                           : std::string_view::npos));
            if (FFin) {
                Emitir(); // quitting still sends the statement typed so far
                break;
            }
            if (orden->ConArgumento) {
                std::size_t fin = ALinea.find(FDelimitador, pos + 1);
                pos = fin == std::string_view::npos ? ALinea.size() : fin + FDelimitador.size() - 1;
            }
            continue;
        }
        if (!FEnComentario && !FEnCadena &&
            ALinea.compare(pos, FDelimitador.size(), FDelimitador) == 0) {
            pos += FDelimitador.size() - 1;
            vaciarSalida();
            Emitir();
            continue;
        }
        if (!FEnComentario && !FEnCadena &&
            (c == '#' || (c == '-' && en(pos + 1) == '-' &&
                          (EsBlancoC(en(pos + 2)) || en(pos + 2) == '\0' ||
                           (FBuffer.empty() && salida.empty()))))) {
            break; // a line comment: the rest of the line is dropped
        }
        if (!FEnCadena && c == '/' && en(pos + 1) == '*' &&
            !(en(pos + 2) == '!' || (en(pos + 2) == 'M' && en(pos + 3) == '!'))) {
            ++pos;
            FEnComentario = true;
            vaciarSalida();
            continue;
        }
        if (FEnComentario && !enCondicional && c == '*' && en(pos + 1) == '/') {
            ++pos;
            FEnComentario = false;
            vaciarSalida();
            espacioPendiente = true;
            continue;
        }
        if (!FEnCadena && c == '/' && en(pos + 1) == '*' && en(pos + 2) == '!')
            enCondicional = true;
        else if (!FEnCadena && enCondicional && c == '*' && en(pos + 1) == '/')
            enCondicional = false;
        if (c == FEnCadena)
            FEnCadena = 0;
        else if (!FEnComentario && !FEnCadena && (c == '\'' || c == '"' || c == '`'))
            FEnCadena = c;
        if (!FEnComentario) {
            // The blank stands for a comment between two words; a statement
            // that starts after the comment does not start with it.
            if (espacioPendiente && !EsBlancoC(c) && !(salida.empty() && FBuffer.empty()))
                salida += ' ';
            espacioPendiente = false;
            salida += c;
        }
    }
    if (FFin)
        return;
    if (!salida.empty() || !FBuffer.empty()) {
        bool delimitadorPegado =
            salida.size() >= 9 &&
            IgualesSinMayusculasAscii(std::string_view(salida).substr(0, 9), "delimiter");
        FBuffer += salida;
        if (!delimitadorPegado || FEnCadena || FEnComentario)
            FBuffer += '\n';
    }
}

std::vector<std::string> TDivisor::Dividir(std::string_view ATexto) {
    if (ATexto.starts_with("\xEF\xBB\xBF"))
        ATexto.remove_prefix(3);
    // The client refuses a NUL byte outside its binary mode; sending it would cut or
    // change the statement on the way.
    if (std::size_t nul = ATexto.find('\0'); nul != std::string_view::npos)
        throw EArgumento(fmt::format("El script contiene un carácter NUL en la línea {}.",
                                     1 + std::count(ATexto.begin(), ATexto.begin() + nul, '\n')));
    bool primera = true;
    while (!ATexto.empty() && !FFin) {
        std::size_t fin = ATexto.find('\n');
        std::string_view linea = ATexto.substr(0, fin);
        ATexto.remove_prefix(fin == std::string_view::npos ? ATexto.size() : fin + 1);
        if (linea.ends_with('\r'))
            linea.remove_suffix(1);
        if (primera && linea == kLineaSandbox) {
            primera = false;
            continue;
        }
        primera = false;
        if (FBuffer.empty() && !FEnComentario && !FEnCadena) {
            if (const TOrden* orden = OrdenNombrada(linea)) {
                AplicarOrden(*orden, linea);
                continue;
            }
        }
        AnadirLinea(linea);
    }
    if (FFin)
        return std::move(FSentencias);
    if (FEnCadena)
        throw EArgumento(fmt::format(
            "El script termina dentro de un texto o nombre abierto con {}.", FEnCadena));
    if (FEnComentario)
        throw EArgumento("El script termina dentro de un comentario /* sin cerrar.");
    Emitir();
    return std::move(FSentencias);
}

} // namespace

std::vector<std::string> DividirScript(std::string_view ATexto) {
    return TDivisor().Dividir(ATexto);
}

} // namespace almacora::datos
