// Finding ":NAME" parameters in a statement, and telling reads from writes.
#include "accesodatos/Enlace.h"
#include "comun/Errores.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"

#include <cctype>
#include <fmt/format.h>

namespace almacora::datos {

namespace {
bool EsLetraNombre(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
} // namespace

TTextoParametrizado AnalizarParametros(std::string_view ASql, bool AMySql) {
    TTextoParametrizado r;
    r.Trozos.emplace_back();
    std::size_t i = 0, n = ASql.size();
    auto copiarHasta = [&](std::size_t fin) {
        r.Trozos.back().append(ASql.substr(i, fin - i));
        i = fin;
    };
    while (i < n) {
        char c = ASql[i];
        if (c == '\'' || c == '"' || (AMySql && c == '`')) {
            std::size_t j = i + 1;
            while (j < n) {
                if (AMySql && ASql[j] == '\\' && c != '`' && j + 1 < n) {
                    j += 2;
                    continue;
                }
                if (ASql[j] == c) {
                    if (j + 1 < n && ASql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copiarHasta(std::min(j + 1, n));
        } else if (c == '-' && i + 1 < n && ASql[i + 1] == '-' &&
                   (!AMySql || i + 2 >= n || static_cast<unsigned char>(ASql[i + 2]) <= ' ')) {
            // In MariaDB "--" opens a comment only before a blank or control character:
            // "1--:N" subtracts a negative parameter.
            copiarHasta(std::min(ASql.find('\n', i), n));
        } else if (AMySql && c == '#') {
            copiarHasta(std::min(ASql.find('\n', i), n));
        } else if (c == '/' && i + 1 < n && ASql[i + 1] == '*') {
            std::size_t fin = ASql.find("*/", i + 2);
            copiarHasta(fin == std::string_view::npos ? n : fin + 2);
        } else if (!AMySql && c == '$') {
            // Dollar quoting: $tag$ ... $tag$
            std::size_t j = i + 1;
            while (j < n && EsLetraNombre(ASql[j]))
                ++j;
            if (j < n && ASql[j] == '$' &&
                !(j > i + 1 && std::isdigit(static_cast<unsigned char>(ASql[i + 1])))) {
                std::string_view etiqueta = ASql.substr(i, j - i + 1);
                std::size_t fin = ASql.find(etiqueta, j + 1);
                copiarHasta(fin == std::string_view::npos ? n : fin + etiqueta.size());
            } else {
                copiarHasta(j);
            }
        } else if (c == ':' && i + 1 < n && ASql[i + 1] == ':') {
            copiarHasta(i + 2);
        } else if (c == ':' && i + 1 < n && EsLetraNombre(ASql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && EsLetraNombre(ASql[j]))
                ++j;
            r.Nombres.push_back(MayusculasAscii(ASql.substr(i + 1, j - i - 1)));
            r.Trozos.emplace_back();
            i = j;
        } else {
            copiarHasta(i + 1);
        }
    }
    return r;
}

bool SoloLee(std::string_view ASql) {
    std::string t = Recortar(ASql);
    std::size_t i = 0;
    while (i < t.size() && (t[i] == '(' || t[i] == ' '))
        ++i;
    std::size_t fin = i;
    while (fin < t.size() && std::isalpha(static_cast<unsigned char>(t[fin])))
        ++fin;
    std::string palabra = MayusculasAscii(std::string_view(t).substr(i, fin - i));
    std::string todo = MayusculasAscii(t);
    if (palabra == "SHOW" || palabra == "VALUES")
        return true;
    // EXPLAIN and DESCRIBE may wrap a statement they run ("EXPLAIN ANALYZE DELETE ...").
    if (palabra != "SELECT" && palabra != "WITH" && palabra != "EXPLAIN" && palabra != "DESCRIBE" &&
        palabra != "DESC")
        return false;
    // Reads that still write or lock: not repeated on their own.
    for (std::string_view marca : {"INTO", "FOR UPDATE", "LOCK IN SHARE MODE", "FOR SHARE",
                                   "INSERT", "UPDATE", "DELETE", "GET_LOCK", "NEXTVAL", "SETVAL"})
        if (todo.find(marca) != std::string::npos)
            return false;
    return true;
}

TParametrosEnlace::~TParametrosEnlace() {
    BorrarSecreto(Clave);
}

bool OpcionBooleana(const TParametrosEnlace& AParametros, std::string_view AClave,
                    bool APorDefecto) {
    for (const auto& [clave, valor] : AParametros.Opciones) {
        if (!IgualesSinMayusculasAscii(clave, AClave))
            continue;
        if (IgualesSinMayusculasAscii(valor, "True"))
            return true;
        if (IgualesSinMayusculasAscii(valor, "False"))
            return false;
        throw EArgumento(fmt::format("El valor «{}» de {} no es válido (se admite True o False).",
                                     valor, AClave));
    }
    return APorDefecto;
}

unsigned TiempoConexionSeg(const TParametrosEnlace& AParametros) {
    for (const auto& [clave, valor] : AParametros.Opciones) {
        if (!IgualesSinMayusculasAscii(clave, "ConnectionTimeout"))
            continue;
        std::string t = Recortar(valor);
        unsigned long long n = 0;
        bool bien = !t.empty() && t.size() <= 10;
        for (char c : t)
            bien = bien && std::isdigit(static_cast<unsigned char>(c));
        if (bien)
            n = std::stoull(t);
        if (!bien || n > 2147483)
            throw EArgumento(fmt::format(
                "El valor «{}» de ConnectionTimeout no es válido (segundos, de 0 a 2147483).",
                valor));
        return static_cast<unsigned>(n);
    }
    return 15;
}

void ComprobarOpciones(const TParametrosEnlace& AParametros, std::string_view APrefijo,
                       std::initializer_list<std::string_view> AConocidas) {
    for (const auto& [clave, valor] : AParametros.Opciones) {
        bool propia = EmpiezaSinMayusculasAscii(clave, APrefijo);
        bool comun = clave.find('.') == std::string::npos;
        if (!propia && !comun)
            continue; // another provider's option
        bool conocida = IgualesSinMayusculasAscii(clave, "ConnectionTimeout");
        for (auto k : AConocidas)
            conocida = conocida || IgualesSinMayusculasAscii(clave, k);
        if (!conocida)
            throw EArgumento(
                fmt::format("La opción específica «{}» no es válida para el proveedor {}.", clave,
                            AParametros.Proveedor));
    }
}

std::unique_ptr<IEnlace> AbrirEnlace(const TParametrosEnlace& AParametros) {
    if (IgualesSinMayusculasAscii(AParametros.Proveedor, "MySQL"))
        return AbrirEnlaceMySql(AParametros);
    if (IgualesSinMayusculasAscii(AParametros.Proveedor, "PostgreSQL"))
        return AbrirEnlacePostgreSql(AParametros);
    if (EsBlanco(AParametros.Proveedor))
        throw EArgumento("La conexión no tiene proveedor (ProviderName).");
    throw EArgumento(fmt::format("El proveedor «{}» no existe (se admite MySQL o PostgreSQL).",
                                 AParametros.Proveedor));
}

} // namespace almacora::datos
