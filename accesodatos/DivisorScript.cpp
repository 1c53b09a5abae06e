// Follows the MariaDB command-line client's line reader: the text is read line by
// line, comments are dropped, conditional comments kept, and a statement ends at the
// delimiter outside quotes and plain comments.
#include "accesodatos/DivisorScript.h"

#include "comun/Errores.h"
#include "comun/Texto.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <deque>
#include <fmt/format.h>
#include <optional>
#include <utility>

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

// Character sets whose two-byte characters the client reads whole and whose second byte
// may be ASCII (a quote, a backslash, the delimiter); other sets never pair a byte above
// 127 with an ASCII one, so a byte-wise reading is theirs too.
enum class TJuegoLectura { Bytes, Big5, Gbk, Sjis };

TJuegoLectura JuegoLectura(std::string_view AJuego) {
    if (IgualesSinMayusculasAscii(AJuego, "big5"))
        return TJuegoLectura::Big5;
    if (IgualesSinMayusculasAscii(AJuego, "gbk"))
        return TJuegoLectura::Gbk;
    if (IgualesSinMayusculasAscii(AJuego, "sjis") || IgualesSinMayusculasAscii(AJuego, "cp932"))
        return TJuegoLectura::Sjis;
    return TJuegoLectura::Bytes;
}

// Length of the two-byte character at APos in AJuego (2), or 0 when there is none.
std::size_t LargoMultibyte(TJuegoLectura AJuego, std::string_view ALinea, std::size_t APos) {
    if (AJuego == TJuegoLectura::Bytes || APos + 1 >= ALinea.size())
        return 0;
    const auto a = static_cast<unsigned char>(ALinea[APos]);
    const auto b = static_cast<unsigned char>(ALinea[APos + 1]);
    auto entre = [](unsigned char c, unsigned char d, unsigned char h) { return c >= d && c <= h; };
    switch (AJuego) {
    case TJuegoLectura::Big5:
        return entre(a, 0xA1, 0xF9) && (entre(b, 0x40, 0x7E) || entre(b, 0xA1, 0xFE)) ? 2 : 0;
    case TJuegoLectura::Gbk:
        return entre(a, 0x81, 0xFE) && (entre(b, 0x40, 0x7E) || entre(b, 0x80, 0xFE)) ? 2 : 0;
    case TJuegoLectura::Sjis:
        return (entre(a, 0x81, 0x9F) || entre(a, 0xE0, 0xFC)) &&
                       (entre(b, 0x40, 0x7E) || entre(b, 0x80, 0xFC))
                   ? 2
                   : 0;
    case TJuegoLectura::Bytes:
        break;
    }
    return 0;
}

} // namespace

class TDivisor {
public:
    TDivisor(std::string_view ATexto, std::string_view AJuego)
        : FTexto(ATexto), FResto(ATexto), FJuego(JuegoLectura(AJuego)) {
#ifndef NDEBUG
        FUsos.assign(ATexto.size(), TUso::Ninguno);
#endif
    }
    TDivisor(TFuenteScript AFuente, std::string_view AJuego)
        : FFuente(std::move(AFuente)), FJuego(JuegoLectura(AJuego)) {
        FResto = FPiezas;
    }
    void AsignarModo(TModoSql AModo) {
        FModo = AModo;
    }
    std::optional<std::string> Siguiente();
    std::size_t Linea() const {
        return FLineaDada;
    }
    std::uint64_t Leidos() const {
        // FResto is always the end of what is held.
        return FDescartados + (FFuente ? FPiezas.size() : FTexto.size()) - FResto.size();
    }

private:
    // Reads on until a statement is ready or the script ends.
    void Avanzar();
    void Terminar();
    // A named command at the start of ATexto (the client's find_command by name).
    const TOrden* OrdenNombrada(std::string_view ATexto) const;
    // Carries out the command written in ATexto (its word or "\x", then its argument).
    // AEntera: ATexto ends where the command ends, so text after a one-word argument
    // would be lost.
    TArgumento AplicarOrden(const TOrden& AOrden, std::string_view ATexto, bool AEntera);
    // Sends the pending statement; ABuscarOrden: a named command written as a statement
    // ("use db;") is carried out instead.
    void Emitir(bool ABuscarOrden);
    // Reads the current line on from FPos; stops as soon as a statement is ready, so
    // that the rest is read in the mode the session is in once it has run.
    void SeguirLinea();
    void AnadirSintetica(std::string ASentencia);
    void Poner(std::string ASentencia);
    // ATrozo is a view into the script's text.
    void Marcar(std::string_view ATrozo, TUso AUso);
    void Comprobar() const;

    // Reads one more piece from the source into FPiezas (stream mode); false at its end.
    bool Rellenar();

    std::string_view FTexto;
    std::string_view FResto; // the lines not read yet
    // Stream mode: the text comes a piece at a time and only the lines not read yet are
    // kept (FResto views FPiezas); the byte checks of debug builds need the whole text.
    TFuenteScript FFuente;
    std::string FPiezas;
    bool FAgotada = false;
    std::uint64_t FDescartados = 0; // bytes dropped from the front of FPiezas
    std::deque<std::string> FListas;
    std::deque<std::size_t> FLineasListas; // the line each of FListas starts on
    std::size_t FNumeroLinea = 0;          // of the line being read (from 1)
    std::size_t FLineaSentencia = 0;       // where the pending statement starts
    std::size_t FLineaDada = 0;            // where the last one given out starts
    std::string FBuffer;
    std::string FDelimitador = ";";
    TModoSql FModo;
    TJuegoLectura FJuego;
    char FEnCadena = 0;
    bool FEnComentario = false;
    bool FFin = false;
    bool FTerminado = false;
    bool FPrimeraLinea = true;
    // The line being read and where reading goes on.
    std::string_view FLinea;
    std::size_t FPos = 0;
    bool FEnLinea = false;
    std::string FSalida; // text of this line not yet moved into FBuffer
    bool FEspacioPendiente = false;
    // Inside a /*! */ comment a nested "*/" does not end a plain comment. The client
    // tracks this per line only, so a plain comment on a later line of a multi-line
    // conditional comment (a dumped trigger body) ends at its own "*/".
    bool FEnCondicional = false;
    // Inside "/*M!" on this line (a command's argument ends at "*/" there as in "/*!").
    bool FEnCondicionalM = false;
#ifndef NDEBUG
    std::vector<TUso> FUsos;
    std::size_t FGraficosLeidos = 0;     // printable bytes of the text now in statements
    std::size_t FGraficosSinteticos = 0; // printable bytes of statements commands made
    std::size_t FGraficosEnviados = 0;   // printable bytes of the statements given out
#endif
};

void TDivisor::Marcar([[maybe_unused]] std::string_view ATrozo, [[maybe_unused]] TUso AUso) {
#ifndef NDEBUG
    if (FFuente)
        return;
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
    if (FFuente)
        return;
    assert(std::find(FUsos.begin(), FUsos.end(), TUso::Ninguno) == FUsos.end());
    assert(FGraficosEnviados == FGraficosLeidos + FGraficosSinteticos);
#endif
}

void TDivisor::Poner(std::string ASentencia) {
#ifndef NDEBUG
    FGraficosEnviados += Graficos(ASentencia);
#endif
    FListas.push_back(std::move(ASentencia));
    FLineasListas.push_back(FLineaSentencia);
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
        // The client reads on in the new character set.
        FJuego = JuegoLectura(arg.Valor);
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
    FLineaSentencia = FNumeroLinea;
    Poner(std::move(ASentencia));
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
    Poner(std::move(sentencia));
}

void TDivisor::SeguirLinea() {
    const std::string_view linea = FLinea;
    std::string& salida = FSalida;
    auto vaciarSalida = [&] {
        FBuffer += salida;
        salida.clear();
    };
    auto en = [&](std::size_t i) { return i < linea.size() ? linea[i] : '\0'; };
    auto marcar = [&](std::size_t ADesde, std::size_t AHasta, TUso AUso) {
        Marcar(linea.substr(ADesde, AHasta - ADesde), AUso);
    };
    auto enviar = [&](char c) {
        if (salida.empty() && FBuffer.empty())
            FLineaSentencia = FNumeroLinea;
        salida += c;
#ifndef NDEBUG
        FGraficosLeidos += EsGrafico(static_cast<unsigned char>(c));
#endif
    };

    std::size_t& pos = FPos;
    for (; pos < linea.size() && !FFin; ++pos) {
        // A statement is ready: the rest waits for the session's mode after it runs.
        if (!FListas.empty())
            return;
        char c = linea[pos];
        if (EsBlancoC(c) && salida.empty() && FBuffer.empty()) {
            marcar(pos, pos + 1, TUso::Quitado); // blanks before a statement
            continue;
        }
        // A two-byte character is taken whole, wherever it stands.
        if (std::size_t largo = LargoMultibyte(FJuego, linea, pos)) {
            marcar(pos, pos + largo, FEnComentario ? TUso::Quitado : TUso::Enviado);
            for (std::size_t k = 0; k < largo && !FEnComentario; ++k)
                enviar(linea[pos + k]);
            pos += largo - 1;
            continue;
        }
        const TModoSql& modo = FModo;
        bool barraEspecial = FEnCadena != '`' && !(FEnCadena && modo.SinEscapes) &&
                             !(FEnCadena == '"' && modo.ComillasAnsi);
        if (!FEnComentario && c == '\\' && barraEspecial) {
            if (pos + 1 == linea.size()) {
                marcar(pos, pos + 1, TUso::Quitado); // a backslash ending the line is dropped
                ++pos;
                break;
            }
            char sig = linea[pos + 1];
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
                AplicarOrden(*orden, linea.substr(inicio, 2), false);
            } else if (FEnCondicional || FEnCondicionalM) {
                std::size_t cierre = std::min(linea.find("*/", sigue), linea.size());
                AplicarOrden(*orden, linea.substr(inicio, cierre - inicio), true);
                sigue = cierre;
            } else if (orden->Accion == TAccionOrden::Delimitador) {
                // Reading goes on right after the new delimiter written as the argument
                // (the client looks for the new delimiter from the command on).
                sigue = inicio + AplicarOrden(*orden, linea.substr(inicio), false).Fin;
            } else {
                // The argument and what follows it up to the delimiter are the command's;
                // that delimiter ends nothing.
                std::size_t d = linea.find(FDelimitador, sigue);
                std::size_t finTexto = std::min(d, linea.size());
                AplicarOrden(*orden, linea.substr(inicio, finTexto - inicio), true);
                sigue = d == std::string_view::npos ? linea.size() : d + FDelimitador.size();
            }
            marcar(inicio, sigue, TUso::Orden);
            if (FFin) {
                marcar(sigue, linea.size(), TUso::Orden);
                Emitir(false); // quitting still sends the statement typed so far
                FEnLinea = false;
                return;
            }
            pos = sigue - 1;
            continue;
        }
        if (!FEnComentario && !FEnCadena &&
            linea.compare(pos, FDelimitador.size(), FDelimitador) == 0) {
            marcar(pos, pos + FDelimitador.size(), TUso::Quitado);
            pos += FDelimitador.size() - 1;
            vaciarSalida();
            Emitir(true);
            continue;
        }
        if (!FEnComentario && !FEnCadena &&
            (c == '#' || (c == '-' && en(pos + 1) == '-' &&
                          (EsBlancoC(en(pos + 2)) || pos + 2 >= linea.size() ||
                           (FBuffer.empty() && salida.empty()))))) {
            // A line comment; what the line held before it is kept as read so far (so a
            // line "delimiter'" closing a text before the comment still gets its break).
            marcar(pos, linea.size(), TUso::Quitado);
            vaciarSalida();
            pos = linea.size();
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
        if (FEnComentario && !FEnCondicional && c == '*' && en(pos + 1) == '/') {
            marcar(pos, pos + 2, TUso::Quitado);
            ++pos;
            FEnComentario = false;
            vaciarSalida();
            FEspacioPendiente = true;
            continue;
        }
        if (!FEnCadena && c == '/' && en(pos + 1) == '*' && en(pos + 2) == '!') {
            FEnCondicional = true;
        } else if (!FEnCadena && !FEnComentario && c == '/' && en(pos + 1) == '*' &&
                   en(pos + 2) == 'M') {
            FEnCondicionalM = true;
        } else if (!FEnCadena && c == '*' && en(pos + 1) == '/') {
            FEnCondicional = false;
            FEnCondicionalM = false;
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
        if (FEspacioPendiente && !EsBlancoC(c) && !(salida.empty() && FBuffer.empty()))
            salida += ' ';
        FEspacioPendiente = false;
        marcar(pos, pos + 1, TUso::Enviado);
        enviar(c);
    }
    FEnLinea = false;
    if (FFin)
        return;
    if (!salida.empty() || !FBuffer.empty()) {
        // A line that leaves "delimiter..." pending gets no line break (the client's
        // rule), nor does one that ends inside a comment.
        bool delimitadorPegado =
            salida.size() >= 9 &&
            IgualesSinMayusculasAscii(std::string_view(salida).substr(0, 9), "delimiter");
        FBuffer += salida;
        salida.clear();
        if (!FEnComentario && (!delimitadorPegado || FEnCadena))
            FBuffer += '\n';
    }
}

void TDivisor::Avanzar() {
    if (FEnLinea) {
        SeguirLinea();
        return;
    }
    if (FFuente)
        while (FResto.size() < 3 && Rellenar()) {
        }
    if (FPrimeraLinea) {
        if (FResto.starts_with("\xEF\xBB\xBF")) {
            Marcar(FResto.substr(0, 3), TUso::Quitado);
            FResto.remove_prefix(3);
        }
        // The client refuses a NUL byte outside its binary mode; sending it would cut or
        // change the statement on the way.
        if (std::size_t nul = FResto.find('\0'); nul != std::string_view::npos)
            throw EArgumento(
                fmt::format("El script contiene un carácter NUL en la línea {}.",
                            1 + std::count(FResto.begin(), FResto.begin() + nul, '\n')));
    }
    while (FFuente && FResto.empty() && !FFin && Rellenar()) {
    }
    if (FResto.empty() || FFin) {
        Terminar();
        return;
    }
    std::size_t fin = FResto.find('\n');
    while (fin == std::string_view::npos && FFuente) {
        const std::size_t antes = FResto.size();
        if (!Rellenar())
            break;
        fin = FResto.find('\n', antes);
    }
    std::string_view linea = FResto.substr(0, fin);
    ++FNumeroLinea;
    if (FFuente && linea.find('\0') != std::string_view::npos)
        throw EArgumento(
            fmt::format("El script contiene un carácter NUL en la línea {}.", FNumeroLinea));
    if (fin != std::string_view::npos)
        Marcar(FResto.substr(fin, 1), TUso::Quitado);
    FResto.remove_prefix(fin == std::string_view::npos ? FResto.size() : fin + 1);
    if (linea.ends_with('\r')) {
        Marcar(linea.substr(linea.size() - 1), TUso::Quitado);
        linea.remove_suffix(1);
    }
    const bool primera = std::exchange(FPrimeraLinea, false);
    if (primera && linea == LineaSandbox) {
        Marcar(linea, TUso::Quitado);
        return;
    }
    if (FBuffer.empty() && !FEnComentario && !FEnCadena) {
        if (const TOrden* orden = OrdenNombrada(linea)) {
            Marcar(linea, TUso::Orden);
            AplicarOrden(*orden, linea, true);
            return;
        }
    }
    FLinea = linea;
    FPos = 0;
    FEnLinea = true;
    FEspacioPendiente = false;
    FEnCondicional = false;
    FEnCondicionalM = false;
    SeguirLinea();
}

bool TDivisor::Rellenar() {
    if (FAgotada)
        return false;
    // Only what is not read yet is kept: the lines before it are done with.
    const auto usados = static_cast<std::size_t>(FResto.data() - FPiezas.data());
    FPiezas.erase(0, usados);
    FDescartados += usados;
    const std::size_t antes = FPiezas.size();
    while (FPiezas.size() == antes && !FAgotada)
        FAgotada = !FFuente(FPiezas);
    FResto = FPiezas;
    return FPiezas.size() > antes;
}

void TDivisor::Terminar() {
    FTerminado = true;
    if (FFin) {
        Marcar(FResto, TUso::Orden); // what follows "quit" is never read
        Comprobar();
        return;
    }
    if (FEnCadena)
        throw EArgumento(fmt::format(
            "El script termina dentro de un texto o nombre abierto con {}.", FEnCadena));
    if (FEnComentario)
        throw EArgumento("El script termina dentro de un comentario /* sin cerrar.");
    Emitir(false); // the last statement is sent as it is, as by the client
    Comprobar();
}

std::optional<std::string> TDivisor::Siguiente() {
    while (FListas.empty()) {
        if (FTerminado)
            return std::nullopt;
        try {
            Avanzar();
        } catch (...) {
            FTerminado = true; // a refused text reads no further
            FListas.clear();
            FLineasListas.clear();
            throw;
        }
    }
    std::string s = std::move(FListas.front());
    FListas.pop_front();
    FLineaDada = FLineasListas.front();
    FLineasListas.pop_front();
    return s;
}

TLectorScript::TLectorScript(std::string_view ATexto, std::string_view AJuego)
    : FDivisor(std::make_unique<TDivisor>(ATexto, AJuego)) {}

TLectorScript::TLectorScript(TFuenteScript AFuente, std::string_view AJuego)
    : FDivisor(std::make_unique<TDivisor>(std::move(AFuente), AJuego)) {}

TLectorScript::~TLectorScript() = default;

std::uint64_t TLectorScript::Leidos() const {
    return FDivisor->Leidos();
}

void TLectorScript::AsignarModo(TModoSql AModo) {
    FDivisor->AsignarModo(AModo);
}

std::optional<std::string> TLectorScript::Siguiente() {
    return FDivisor->Siguiente();
}

std::size_t TLectorScript::Linea() const {
    return FDivisor->Linea();
}

std::vector<std::string> DividirScript(std::string_view ATexto, TModoSql AModo) {
    TLectorScript lector(ATexto);
    lector.AsignarModo(AModo);
    std::vector<std::string> r;
    while (auto s = lector.Siguiente())
        r.push_back(std::move(*s));
    return r;
}

} // namespace almacora::datos
