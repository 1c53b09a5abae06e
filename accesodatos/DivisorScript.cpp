// Follows the MariaDB command-line client's line reader: the text is read line by
// line, comments are dropped, conditional comments kept, and a statement ends at the
// delimiter outside quotes and plain comments.
#include "accesodatos/DivisorScript.h"

#include "accesodatos/ModoSqlScript.h"
#include "comun/Errores.h"
#include "comun/Texto.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <fmt/format.h>
#include <map>
#include <optional>

namespace almacora::datos {

namespace {

constexpr std::string_view LineaSandbox = "/*M!999999\\- enable the sandbox mode */";

bool EsBlancoC(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A character the client keeps at the end of a statement (printable, not a blank).
bool EsGrafico(unsigned char c) {
    return c > 0x20 && c != 0x7F;
}

[[maybe_unused]] std::size_t Graficos(std::string_view ATexto) {
    return static_cast<std::size_t>(std::count_if(ATexto.begin(), ATexto.end(), [](char c) {
        return EsGrafico(static_cast<unsigned char>(c));
    }));
}

std::string QuitarFinalNoGrafico(std::string ATexto) {
    while (!ATexto.empty() && !EsGrafico(static_cast<unsigned char>(ATexto.back())))
        ATexto.pop_back();
    return ATexto;
}

enum class TAccionOrden { Delimitador, Usar, Juego, Salir, Enviar, Ignorar, Prohibida };

struct TOrden {
    std::string_view Nombre;
    char Corta;
    bool ConArgumento;
    TAccionOrden Accion;
    // Written as a statement ("go;") the client sends it as text instead.
    bool ComoTexto = false;
};

// The client's commands (name, one-letter form after "\", whether it takes an argument).
constexpr TOrden Ordenes[] = {
    {"?", '?', true, TAccionOrden::Ignorar},
    {"clear", 'c', false, TAccionOrden::Ignorar},
    {"connect", 'r', true, TAccionOrden::Prohibida},
    {"delimiter", 'd', true, TAccionOrden::Delimitador},
    {"edit", 'e', false, TAccionOrden::Ignorar},
    {"ego", 'G', false, TAccionOrden::Enviar, true},
    {"exit", 'q', false, TAccionOrden::Salir, true},
    {"go", 'g', false, TAccionOrden::Enviar, true},
    {"help", 'h', true, TAccionOrden::Ignorar},
    {"nopager", 'n', false, TAccionOrden::Ignorar},
    {"notee", 't', false, TAccionOrden::Ignorar},
    {"pager", 'P', true, TAccionOrden::Ignorar},
    {"print", 'p', false, TAccionOrden::Ignorar},
    {"prompt", 'R', true, TAccionOrden::Ignorar},
    {"quit", 'q', false, TAccionOrden::Salir, true},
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
    for (const auto& o : Ordenes)
        if (o.Corta == c)
            return &o;
    return nullptr;
}

// Commands whose one-word argument changes what runs: text after it would be lost.
bool ArgumentoDeUnaPalabra(const TOrden& AOrden) {
    return AOrden.Accion == TAccionOrden::Delimitador || AOrden.Accion == TAccionOrden::Usar ||
           AOrden.Accion == TAccionOrden::Juego;
}

struct TArgumento {
    std::string Valor;
    std::size_t Fin = 0; // just after the argument (after its closing quote)
};

// The client's argument reader: after the command word (or "\x"), blanks, then a
// quoted text ('', "" or ``, doubled quotes and backslashes escape) or a word ended
// by a space.
TArgumento Argumento(std::string_view ALinea) {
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
    TArgumento arg;
    for (; i < ALinea.size(); ++i) {
        char c = ALinea[i];
        bool siguiente = i + 1 < ALinea.size();
        bool escapa = corta ? (c == '\\' && siguiente)
                            : ((c == '\\' && siguiente && comilla != '`') ||
                               (comilla && c == comilla && siguiente && ALinea[i + 1] == comilla));
        if (escapa) {
            arg.Valor += ALinea[++i];
            continue;
        }
        if (c == (comilla ? comilla : ' ')) {
            arg.Fin = comilla ? i + 1 : i;
            return arg;
        }
        arg.Valor += c;
    }
    if (comilla)
        return {};
    arg.Fin = ALinea.size();
    return arg;
}

// Blanks and whole comments only: what may follow a command's argument.
bool SoloBlancosOComentarios(std::string_view ATexto) {
    std::size_t i = 0;
    while (i < ATexto.size()) {
        if (EsBlancoC(ATexto[i])) {
            ++i;
        } else if (ATexto[i] == '#' || (ATexto.substr(i).starts_with("--") &&
                                        (i + 2 == ATexto.size() || EsBlancoC(ATexto[i + 2])))) {
            std::size_t fin = ATexto.find('\n', i);
            if (fin == std::string_view::npos)
                return true;
            i = fin;
        } else if (ATexto.substr(i).starts_with("/*") && ATexto.substr(i).size() > 2 &&
                   ATexto[i + 2] != '!' && !ATexto.substr(i).starts_with("/*M!")) {
            std::size_t fin = ATexto.find("*/", i + 2);
            if (fin == std::string_view::npos)
                return false;
            i = fin + 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string Identificador(std::string_view ANombre) {
    return "`" + DuplicarCaracter(ANombre, '`') + "`";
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

// What each byte of the script became (debug builds check that none is left out).
enum class TUso : unsigned char { Ninguno, Enviado, Quitado, Orden };

class TDivisor {
public:
    explicit TDivisor(std::string_view ATexto) : FTexto(ATexto) {
#ifndef NDEBUG
        FUsos.assign(ATexto.size(), TUso::Ninguno);
#endif
    }
    std::vector<std::string> Dividir();

private:
    // A named command at the start of ATexto (the client's find_command by name).
    const TOrden* OrdenNombrada(std::string_view ATexto) const;
    // Carries out the command written in ATexto (its word or "\x", then its argument).
    // AEntera: ATexto ends where the command ends, so text after a one-word argument
    // would be lost.
    TArgumento AplicarOrden(const TOrden& AOrden, std::string_view ATexto, bool AEntera);
    // Sends the pending statement; ABuscarOrden: a named command written as a statement
    // ("use db;") is carried out instead.
    void Emitir(bool ABuscarOrden);
    void AnadirLinea(std::string_view ALinea);
    void AnadirSintetica(std::string ASentencia);
    // ATrozo is a view into the script's text.
    void Marcar(std::string_view ATrozo, TUso AUso);
    void Comprobar() const;

    std::string_view FTexto;
    std::vector<std::string> FSentencias;
    std::string FBuffer;
    std::string FDelimitador = ";";
    TSeguidorModo FModo;
    char FEnCadena = 0;
    bool FEnComentario = false;
    bool FFin = false;
#ifndef NDEBUG
    std::vector<TUso> FUsos;
    std::size_t FGraficosLeidos = 0;     // printable bytes of the text now in statements
    std::size_t FGraficosSinteticos = 0; // printable bytes of statements commands made
#endif
};

void TDivisor::Marcar([[maybe_unused]] std::string_view ATrozo, [[maybe_unused]] TUso AUso) {
#ifndef NDEBUG
    auto inicio = static_cast<std::size_t>(ATrozo.data() - FTexto.data());
    assert(inicio + ATrozo.size() <= FUsos.size());
    std::fill_n(FUsos.begin() + static_cast<std::ptrdiff_t>(inicio), ATrozo.size(), AUso);
#endif
}

// The rule of DivisorScript.h: every byte was sent, stripped or taken by a command, and
// the statements hold exactly the printable bytes read into them (plus those commands
// wrote, such as USE).
void TDivisor::Comprobar() const {
#ifndef NDEBUG
    assert(std::find(FUsos.begin(), FUsos.end(), TUso::Ninguno) == FUsos.end());
    std::size_t enviados = 0;
    for (const auto& s : FSentencias)
        enviados += Graficos(s);
    assert(enviados == FGraficosLeidos + FGraficosSinteticos);
#endif
}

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
    for (const auto& o : Ordenes) {
        if (!IgualesSinMayusculasAscii(palabra, o.Nombre))
            continue;
        if (!conArgumento || (o.ConArgumento && !Argumento(nombre).Valor.empty()))
            return &o;
        return nullptr;
    }
    return nullptr;
}

TArgumento TDivisor::AplicarOrden(const TOrden& AOrden, std::string_view ATexto, bool AEntera) {
    TArgumento arg = AOrden.ConArgumento ? Argumento(ATexto) : TArgumento{};
    if (AEntera && ArgumentoDeUnaPalabra(AOrden) && !arg.Valor.empty() &&
        !SoloBlancosOComentarios(ATexto.substr(arg.Fin))) {
        std::string_view resto = ATexto.substr(arg.Fin);
        resto.remove_prefix(std::min(resto.size(), resto.find_first_not_of(" \t\r\n\v\f")));
        throw EArgumento(fmt::format(
            "Tras la orden «{}» del cliente sigue un texto que no se ejecutaría: «{}».",
            AOrden.Nombre, resto.substr(0, std::min<std::size_t>(resto.find('\n'), 60))));
    }
    switch (AOrden.Accion) {
    case TAccionOrden::Delimitador:
        if (arg.Valor.empty())
            throw EArgumento("DELIMITER debe ir seguido del delimitador.");
        if (arg.Valor.find('\\') != std::string::npos)
            throw EArgumento("El delimitador no puede contener una barra invertida.");
        FDelimitador = arg.Valor;
        break;
    case TAccionOrden::Usar:
        if (arg.Valor.empty())
            throw EArgumento("USE debe ir seguido del nombre de la base de datos.");
        AnadirSintetica("USE " + Identificador(arg.Valor));
        break;
    case TAccionOrden::Juego:
        if (arg.Valor.empty())
            throw EArgumento("charset debe ir seguido del juego de caracteres.");
        AnadirSintetica("SET NAMES " + Literal(arg.Valor));
        break;
    case TAccionOrden::Salir:
        FFin = true;
        break;
    case TAccionOrden::Enviar: // "go" with nothing pending sends nothing
    case TAccionOrden::Ignorar:
        break;
    case TAccionOrden::Prohibida:
        throw EArgumento(fmt::format("El script usa la orden «{}» del cliente, que no se admite.",
                                     AOrden.Nombre));
    }
    return arg;
}

void TDivisor::AnadirSintetica(std::string ASentencia) {
#ifndef NDEBUG
    FGraficosSinteticos += Graficos(ASentencia);
#endif
    FSentencias.push_back(std::move(ASentencia));
}

void TDivisor::Emitir(bool ABuscarOrden) {
    std::string sentencia = QuitarFinalNoGrafico(std::move(FBuffer));
    FBuffer.clear();
    if (sentencia.empty())
        return;
    if (const TOrden* orden = ABuscarOrden ? OrdenNombrada(sentencia) : nullptr;
        orden && !orden->ComoTexto) {
#ifndef NDEBUG
        FGraficosLeidos -= Graficos(sentencia); // taken by the command, not sent
#endif
        AplicarOrden(*orden, sentencia, true);
        return;
    }
    // The client learns the new sql_mode from the server's answer to this statement,
    // before it reads on.
    FModo.Sentencia(sentencia);
    FSentencias.push_back(std::move(sentencia));
}

void TDivisor::AnadirLinea(std::string_view ALinea) {
    std::string salida;
    bool espacioPendiente = false;
    // Inside a /*! */ comment a nested "*/" does not end a plain comment. The client
    // tracks this per line only, so a plain comment on a later line of a multi-line
    // conditional comment (a dumped trigger body) ends at its own "*/".
    bool enCondicional = false;
    // Inside "/*M!" on this line (a command's argument ends at "*/" there as in "/*!").
    bool enCondicionalM = false;
    auto vaciarSalida = [&] {
        FBuffer += salida;
        salida.clear();
    };
    auto en = [&](std::size_t i) { return i < ALinea.size() ? ALinea[i] : '\0'; };
    auto marcar = [&](std::size_t ADesde, std::size_t AHasta, TUso AUso) {
        Marcar(ALinea.substr(ADesde, AHasta - ADesde), AUso);
    };
    auto enviar = [&](char c) {
        salida += c;
#ifndef NDEBUG
        FGraficosLeidos += EsGrafico(static_cast<unsigned char>(c));
#endif
    };

    std::size_t pos = 0;
    for (; pos < ALinea.size() && !FFin; ++pos) {
        char c = ALinea[pos];
        if (EsBlancoC(c) && salida.empty() && FBuffer.empty()) {
            marcar(pos, pos + 1, TUso::Quitado); // blanks before a statement
            continue;
        }
        const TModoSql& modo = FModo.Modo();
        bool barraEspecial = FEnCadena != '`' && !(FEnCadena && modo.SinEscapes) &&
                             !(FEnCadena == '"' && modo.ComillasAnsi);
        if (!FEnComentario && c == '\\' && barraEspecial) {
            if (pos + 1 == ALinea.size()) {
                marcar(pos, pos + 1, TUso::Quitado); // a backslash ending the line is dropped
                ++pos;
                break;
            }
            char sig = ALinea[pos + 1];
            const TOrden* orden = FEnCadena || sig == 'N' ? nullptr : OrdenCorta(sig);
            if (!orden) { // an escape in a text, \N, or no command: text
                marcar(pos, pos + 2, TUso::Enviado);
                enviar('\\');
                enviar(sig);
                ++pos;
                continue;
            }
            vaciarSalida();
            const std::size_t inicio = pos;
            ++pos;                       // at the command's letter
            std::size_t sigue = pos + 1; // where reading goes on
            if (sig == 'g' || sig == 'G') {
                Emitir(false);
            } else if (sig == 'c') {
#ifndef NDEBUG
                FGraficosLeidos -= Graficos(FBuffer); // dropped on purpose
#endif
                FBuffer.clear();
            } else if (!orden->ConArgumento) {
                AplicarOrden(*orden, ALinea.substr(inicio, 2), false);
            } else if (enCondicional || enCondicionalM) {
                std::size_t cierre = std::min(ALinea.find("*/", sigue), ALinea.size());
                AplicarOrden(*orden, ALinea.substr(inicio, cierre - inicio), true);
                sigue = cierre;
            } else if (orden->Accion == TAccionOrden::Delimitador) {
                // Reading goes on right after the new delimiter written as the argument
                // (the client looks for the new delimiter from the command on).
                sigue = inicio + AplicarOrden(*orden, ALinea.substr(inicio), false).Fin;
            } else {
                // The argument and what follows it up to the delimiter are the command's;
                // that delimiter ends nothing.
                std::size_t d = ALinea.find(FDelimitador, sigue);
                std::size_t finTexto = std::min(d, ALinea.size());
                AplicarOrden(*orden, ALinea.substr(inicio, finTexto - inicio), true);
                sigue = d == std::string_view::npos ? ALinea.size() : d + FDelimitador.size();
            }
            marcar(inicio, sigue, TUso::Orden);
            if (FFin) {
                marcar(sigue, ALinea.size(), TUso::Orden);
                Emitir(false); // quitting still sends the statement typed so far
                return;
            }
            pos = sigue - 1;
            continue;
        }
        if (!FEnComentario && !FEnCadena &&
            ALinea.compare(pos, FDelimitador.size(), FDelimitador) == 0) {
            marcar(pos, pos + FDelimitador.size(), TUso::Quitado);
            pos += FDelimitador.size() - 1;
            vaciarSalida();
            Emitir(true);
            continue;
        }
        if (!FEnComentario && !FEnCadena &&
            (c == '#' || (c == '-' && en(pos + 1) == '-' &&
                          (EsBlancoC(en(pos + 2)) || pos + 2 >= ALinea.size() ||
                           (FBuffer.empty() && salida.empty()))))) {
            marcar(pos, ALinea.size(), TUso::Quitado); // a line comment
            pos = ALinea.size();
            break;
        }
        if (!FEnCadena && c == '/' && en(pos + 1) == '*' &&
            !(en(pos + 2) == '!' || (en(pos + 2) == 'M' && en(pos + 3) == '!'))) {
            marcar(pos, pos + 2, TUso::Quitado);
            ++pos;
            FEnComentario = true;
            vaciarSalida();
            continue;
        }
        if (FEnComentario && !enCondicional && c == '*' && en(pos + 1) == '/') {
            marcar(pos, pos + 2, TUso::Quitado);
            ++pos;
            FEnComentario = false;
            vaciarSalida();
            espacioPendiente = true;
            continue;
        }
        if (!FEnCadena && c == '/' && en(pos + 1) == '*' && en(pos + 2) == '!') {
            enCondicional = true;
        } else if (!FEnCadena && !FEnComentario && c == '/' && en(pos + 1) == '*' &&
                   en(pos + 2) == 'M') {
            enCondicionalM = true;
        } else if (!FEnCadena && c == '*' && en(pos + 1) == '/') {
            enCondicional = false;
            enCondicionalM = false;
        }
        if (c == FEnCadena)
            FEnCadena = 0;
        else if (!FEnComentario && !FEnCadena && (c == '\'' || c == '"' || c == '`'))
            FEnCadena = c;
        if (FEnComentario) {
            marcar(pos, pos + 1, TUso::Quitado);
            continue;
        }
        // The blank stands for a comment between two words; a statement that
        // starts after the comment does not start with it.
        if (espacioPendiente && !EsBlancoC(c) && !(salida.empty() && FBuffer.empty()))
            salida += ' ';
        espacioPendiente = false;
        marcar(pos, pos + 1, TUso::Enviado);
        enviar(c);
    }
    if (FFin)
        return;
    if (!salida.empty() || !FBuffer.empty()) {
        // A line that leaves "delimiter..." pending gets no line break (the client's
        // rule), nor does one that ends inside a comment.
        bool delimitadorPegado =
            salida.size() >= 9 &&
            IgualesSinMayusculasAscii(std::string_view(salida).substr(0, 9), "delimiter");
        FBuffer += salida;
        if (!FEnComentario && (!delimitadorPegado || FEnCadena))
            FBuffer += '\n';
    }
}

std::vector<std::string> TDivisor::Dividir() {
    std::string_view texto = FTexto;
    if (texto.starts_with("\xEF\xBB\xBF")) {
        Marcar(texto.substr(0, 3), TUso::Quitado);
        texto.remove_prefix(3);
    }
    // The client refuses a NUL byte outside its binary mode; sending it would cut or
    // change the statement on the way.
    if (std::size_t nul = texto.find('\0'); nul != std::string_view::npos)
        throw EArgumento(fmt::format("El script contiene un carácter NUL en la línea {}.",
                                     1 + std::count(texto.begin(), texto.begin() + nul, '\n')));
    bool primera = true;
    while (!texto.empty() && !FFin) {
        std::size_t fin = texto.find('\n');
        std::string_view linea = texto.substr(0, fin);
        if (fin != std::string_view::npos)
            Marcar(texto.substr(fin, 1), TUso::Quitado);
        texto.remove_prefix(fin == std::string_view::npos ? texto.size() : fin + 1);
        if (linea.ends_with('\r')) {
            Marcar(linea.substr(linea.size() - 1), TUso::Quitado);
            linea.remove_suffix(1);
        }
        if (primera && linea == LineaSandbox) {
            Marcar(linea, TUso::Quitado);
            primera = false;
            continue;
        }
        primera = false;
        if (FBuffer.empty() && !FEnComentario && !FEnCadena) {
            if (const TOrden* orden = OrdenNombrada(linea)) {
                Marcar(linea, TUso::Orden);
                AplicarOrden(*orden, linea, true);
                continue;
            }
        }
        AnadirLinea(linea);
    }
    if (FFin) {
        Marcar(texto, TUso::Orden); // what follows "quit" is never read
        Comprobar();
        return std::move(FSentencias);
    }
    if (FEnCadena)
        throw EArgumento(fmt::format(
            "El script termina dentro de un texto o nombre abierto con {}.", FEnCadena));
    if (FEnComentario)
        throw EArgumento("El script termina dentro de un comentario /* sin cerrar.");
    Emitir(false); // the last statement is sent as it is, as by the client
    Comprobar();
    return std::move(FSentencias);
}

} // namespace

std::vector<std::string> DividirScript(std::string_view ATexto) {
    return TDivisor(ATexto).Dividir();
}

} // namespace almacora::datos
