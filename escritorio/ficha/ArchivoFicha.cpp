#include "escritorio/ficha/ArchivoFicha.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/Texto.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

namespace almacora {

namespace {

constexpr std::string_view MarcaUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view MensajeFichaNoValida = "La ficha debe contener un objeto válido.";
// Deeper documents are refused rather than risking the stack while they are
// written or freed; no ficha comes anywhere near this.
constexpr std::size_t ProfundidadMaxima = 512;

// The text of every number token, in order, and the text the parser is handed.
// The parser hands over the text of decimal numbers only, and a whole number
// such as -0 would not survive being printed again from its value; for text
// the parser accepts, the tokens found here match its number events one to one.
// The parser also refuses a number beyond the range of a double (1e400), which
// the desk keeps as text all the same: every well-formed number reaches it as
// 0, and a malformed one as it stands, for the parser to refuse.
struct TNumerosJson {
    std::vector<std::string_view> FTextos;
    std::string FAnalizable;
};

TNumerosJson TextosDeNumeros(std::string_view ATexto) {
    TNumerosJson numeros;
    numeros.FAnalizable.reserve(ATexto.size());
    for (std::size_t i = 0; i < ATexto.size();) {
        const char c = ATexto[i];
        const std::size_t inicio = i;
        if (c == '"') {
            for (++i; i < ATexto.size() && ATexto[i] != '"'; ++i)
                if (ATexto[i] == '\\')
                    ++i;
            i = std::min(i + 1, ATexto.size());
            numeros.FAnalizable += ATexto.substr(inicio, i - inicio);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            while (i < ATexto.size() &&
                   std::string_view("0123456789+-.eE").find(ATexto[i]) != std::string_view::npos)
                ++i;
            const std::string_view numero = ATexto.substr(inicio, i - inicio);
            numeros.FTextos.push_back(numero);
            numeros.FAnalizable += EsNumeroJson(numero) ? std::string_view("0") : numero;
        } else {
            numeros.FAnalizable += c;
            ++i;
        }
    }
    return numeros;
}

// Builds a TValorJson from the parser's events, keeping each number's text.
class TConstructorJson : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TConstructorJson(std::vector<std::string_view> ANumeros)
        : FNumeros(std::move(ANumeros)) {}

    TValorJson FRaiz;
    bool FDemasiadoProfundo = false;

    bool null() override { return Poner(TValorJson::Nulo()); }
    bool boolean(bool AValor) override { return Poner(TValorJson::Booleano(AValor)); }
    bool number_integer(number_integer_t) override { return Numero(); }
    bool number_unsigned(number_unsigned_t) override { return Numero(); }
    bool number_float(number_float_t, const string_t&) override { return Numero(); }
    bool string(string_t& ATexto) override { return Poner(TValorJson::Texto(std::move(ATexto))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Abrir(TValorJson::Objeto()); }
    bool key(string_t& AClave) override {
        FClave = std::move(AClave);
        return true;
    }
    bool end_object() override { return Cerrar(); }
    bool start_array(std::size_t) override { return Abrir(TValorJson::Lista()); }
    bool end_array() override { return Cerrar(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

private:
    std::vector<std::string_view> FNumeros;
    std::size_t FSiguienteNumero = 0;
    std::vector<TValorJson*> FPila;
    std::string FClave;

    bool Numero() {
        if (FSiguienteNumero >= FNumeros.size())
            return false;
        return Poner(TValorJson::Numero(FNumeros[FSiguienteNumero++]));
    }

    TValorJson* Poner(TValorJson AValor) {
        if (FPila.empty())
            return &(FRaiz = std::move(AValor));
        TValorJson& contenedor = *FPila.back();
        if (contenedor.EsLista())
            return &contenedor.Anadir(std::move(AValor));
        return &contenedor.Asignar(FClave, std::move(AValor));
    }
    bool Abrir(TValorJson AValor) {
        if (FPila.size() >= ProfundidadMaxima) {
            FDemasiadoProfundo = true;
            return false;
        }
        FPila.push_back(Poner(std::move(AValor)));
        return true;
    }
    bool Cerrar() {
        // A closed section takes no more members: give back the spare capacity.
        FPila.back()->Compactar();
        FPila.pop_back();
        return true;
    }
};

void EscribirTexto(std::string& ASalida, std::string_view ATexto) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    ASalida += '"';
    for (const char16_t c : Utf8AUtf16(ATexto)) {
        switch (c) {
        case u'"':
            ASalida += "\\\"";
            break;
        case u'\\':
            ASalida += "\\\\";
            break;
        case u'\b':
            ASalida += "\\b";
            break;
        case u'\t':
            ASalida += "\\t";
            break;
        case u'\n':
            ASalida += "\\n";
            break;
        case u'\f':
            ASalida += "\\f";
            break;
        case u'\r':
            ASalida += "\\r";
            break;
        default:
            if (c < 0x20 || c > 0x7F) {
                ASalida += "\\u";
                for (int desplazamiento = 12; desplazamiento >= 0; desplazamiento -= 4)
                    ASalida += Hex[(c >> desplazamiento) & 0xF];
            } else {
                ASalida += static_cast<char>(c);
            }
        }
    }
    ASalida += '"';
}

void Escribir(std::string& ASalida, const TValorJson& AValor) {
    switch (AValor.Tipo()) {
    case TTipoJson::tjNulo:
        ASalida += "null";
        break;
    case TTipoJson::tjBooleano:
        ASalida += AValor.ComoBooleano() ? "true" : "false";
        break;
    case TTipoJson::tjNumero:
        ASalida += AValor.ComoTexto();
        break;
    case TTipoJson::tjTexto:
        EscribirTexto(ASalida, AValor.ComoTexto());
        break;
    case TTipoJson::tjLista: {
        ASalida += '[';
        bool primero = true;
        for (const auto& elemento : AValor.Elementos()) {
            if (!primero)
                ASalida += ',';
            primero = false;
            Escribir(ASalida, elemento);
        }
        ASalida += ']';
        break;
    }
    case TTipoJson::tjObjeto: {
        ASalida += '{';
        bool primero = true;
        for (const auto& [clave, valor] : AValor.Miembros()) {
            if (!primero)
                ASalida += ',';
            primero = false;
            EscribirTexto(ASalida, clave);
            ASalida += ':';
            Escribir(ASalida, valor);
        }
        ASalida += '}';
        break;
    }
    }
}

} // namespace

TValorJson AnalizarJson(std::string_view ATexto) {
    if (ATexto.substr(0, MarcaUtf8.size()) == MarcaUtf8)
        ATexto.remove_prefix(MarcaUtf8.size());
    TNumerosJson numeros = TextosDeNumeros(ATexto);
    TConstructorJson constructor(std::move(numeros.FTextos));
    if (!nlohmann::json::sax_parse(numeros.FAnalizable, &constructor))
        throw EConversion(constructor.FDemasiadoProfundo ? "El JSON está anidado demasiado."
                                                         : "El texto no es JSON válido.");
    return std::move(constructor.FRaiz);
}

TValorJson AnalizarFicha(std::string_view ABytes) {
    try {
        TValorJson ficha = AnalizarJson(ABytes);
        if (ficha.EsObjeto())
            return ficha;
    } catch (const EConversion&) {
    }
    throw EConversion(std::string(MensajeFichaNoValida));
}

std::string JsonCompacto(const TValorJson& AValor) {
    std::string salida;
    Escribir(salida, AValor);
    return salida;
}

std::string BytesFicha(const TValorJson& AFicha) {
    return std::string(MarcaUtf8) + JsonCompacto(AFicha);
}

TValorJson LeerFicha(const std::filesystem::path& ARuta) {
    // Only a regular file is read: a pipe would hold the window until some
    // program wrote to it, and a device such as /dev/zero never ends.
    std::error_code error;
    const auto estado = std::filesystem::status(ARuta, error);
    if (std::filesystem::exists(estado) && !std::filesystem::is_regular_file(estado))
        throw EEntradaSalida(
            std::filesystem::is_directory(estado)
                ? MensajeErrorSistemaEn("No se pudo leer el archivo", ARuta, EISDIR)
                : "No se pudo leer el archivo " + ARuta.string() + ": no es un archivo normal.");
    const std::string bytes = LeerArchivoBinario(ARuta);
    try {
        return AnalizarFicha(bytes);
    } catch (const EConversion&) {
        // The clerk learns which file it was, not only that one was wrong.
        throw EConversion("La ficha " + ARuta.string() + " debe contener un objeto válido.");
    }
}

void EscribirFicha(const std::filesystem::path& ARuta, const TValorJson& AFicha) {
    // The text is made in full before the file is touched, so a value that
    // cannot be written leaves the old file in place.
    EscribirArchivoAtomico(ARuta, BytesFicha(AFicha));
}

} // namespace almacora
