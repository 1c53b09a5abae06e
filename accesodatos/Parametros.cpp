// Finding ":NAME" parameters in a statement, and telling reads from writes.
#include "accesodatos/Enlace.h"
#include "comun/Errores.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <optional>
#include <span>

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

namespace {

// How a server reads a text: which quotes and comments it has. A session setting
// (NO_BACKSLASH_ESCAPES, ANSI_QUOTES, standard_conforming_strings, E'' strings) changes
// whether a backslash escapes, so a text is judged both ways.
struct TLectura {
    bool MySql;                // '#' and "-- " comments, back-quoted names, /*! */ runs its content
    bool Barra;                // a backslash escapes the next character inside quotes
    unsigned long Version = 0; // the server's, for /*!NNNNN */ (0: not known, Dudoso)
};

// Words that make a read write, lock, or answer from the lost session: data-changing
// statements (also inside WITH or EXPLAIN ANALYZE), SELECT ... INTO, locking reads,
// sequences, named locks and session-bound answers.
bool PalabraQueEscribe(std::string_view APalabra) {
    static constexpr std::string_view PalabrasQueEscriben[] = {
        "INSERT", "UPDATE", "DELETE", "REPLACE", "MERGE", "UPSERT", "CALL", "DO", "INTO", "CREATE",
        "ALTER", "DROP", "TRUNCATE", "RENAME", "GRANT", "REVOKE", "LOAD", "HANDLER", "LOCK",
        "UNLOCK", "SHARE", "FLUSH", "KILL", "PREPARE", "EXECUTE", "DEALLOCATE", "COMMIT",
        "ROLLBACK", "SAVEPOINT", "XA", "ANALYZE", "OPTIMIZE", "REPAIR", "PURGE", "INSTALL",
        "UNINSTALL", "COPY", "VACUUM", "CLUSTER", "REINDEX", "REFRESH", "NOTIFY", "LISTEN",
        "DISCARD",
        // Sequences: taking a value writes; the last value taken belongs to the session.
        "NEXTVAL", "SETVAL", "LASTVAL", "CURRVAL",
        // Named and advisory locks; values that belong to the lost session.
        "GET_LOCK", "RELEASE_LOCK", "RELEASE_ALL_LOCKS", "PG_ADVISORY_LOCK",
        "PG_ADVISORY_XACT_LOCK", "PG_TRY_ADVISORY_LOCK", "PG_TRY_ADVISORY_XACT_LOCK",
        "PG_ADVISORY_LOCK_SHARED", "PG_ADVISORY_UNLOCK", "PG_ADVISORY_UNLOCK_ALL", "SET_CONFIG",
        "LAST_INSERT_ID", "FOUND_ROWS", "ROW_COUNT"};
    for (std::string_view p : PalabrasQueEscriben)
        if (APalabra == p)
            return true;
    return false;
}

// What a text holds outside quotes and comments, as one reading sees it.
struct TCodigo {
    std::vector<std::string> Palabras; // upper-case
    bool Separador = false;            // a ';'
    bool MasTrasSeparador = false;     // anything but blanks and comments after a ';'
    bool Cerrado = true;               // ends outside every quote and comment
    bool Dudoso = false;               // read otherwise under some character set
};

// ATodas false keeps only the first word.
TCodigo LeerCodigo(std::string_view ASql, TLectura ALectura, bool ATodas = true) {
    TCodigo r;
    const std::size_t n = ASql.size();
    std::size_t i = 0;
    bool condicional = false; // inside a MariaDB "/*! ... */", whose content runs
    auto blanco = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    auto letra = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               c == '_' || c == '$' || u >= 0x80;
    };
    auto hastaFinDeLinea = [&] {
        std::size_t fin = ASql.find('\n', i);
        r.Cerrado = r.Cerrado && fin != std::string_view::npos;
        i = std::min(fin, n);
    };
    auto saltarComillas = [&](char AComilla, bool ABarra) {
        std::size_t j = i + 1;
        while (j < n) {
            if (ABarra && ASql[j] == '\\') {
                j += 2;
                continue;
            }
            if (ASql[j] == AComilla) {
                if (j + 1 < n && ASql[j + 1] == AComilla) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        r.Cerrado = r.Cerrado && j < n;
        i = std::min(j + 1, n);
    };
    while (i < n) {
        const char c = ASql[i];
        if (blanco(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && ASql[i + 1] == '-') {
            // MariaDB takes "--" before a blank or a control byte (0x7F included) as a
            // comment; before a byte above 127 it depends on the character set.
            const auto t = static_cast<unsigned char>(i + 2 < n ? ASql[i + 2] : ' ');
            if (!ALectura.MySql || t <= ' ' || t == 0x7F) {
                hastaFinDeLinea();
                continue;
            }
            r.Dudoso = r.Dudoso || t >= 0x80;
        }
        if (ALectura.MySql && c == '#') {
            hastaFinDeLinea();
            continue;
        }
        if (c == '/' && i + 1 < n && ASql[i + 1] == '*') {
            if (ALectura.MySql) {
                // A conditional comment is read as the connected server reads it.
                if (const auto cond =
                        condicional ? std::nullopt : LeerCondicional(ASql, i, ALectura.Version)) {
                    r.Dudoso = r.Dudoso || !cond->Sabido;
                    if (cond->Corre) {
                        condicional = true;
                        i = cond->Contenido;
                    } else {
                        r.Cerrado = r.Cerrado && cond->Fin <= n;
                        i = std::min(cond->Fin, n);
                    }
                    continue;
                }
                std::size_t fin = ASql.find("*/", i + 2);
                r.Cerrado = r.Cerrado && fin != std::string_view::npos;
                i = fin == std::string_view::npos ? n : fin + 2;
            } else {
                // PostgreSQL comments nest.
                int nivel = 0;
                do {
                    if (ASql.compare(i, 2, "/*") == 0) {
                        ++nivel;
                        i += 2;
                    } else if (ASql.compare(i, 2, "*/") == 0) {
                        --nivel;
                        i += 2;
                    } else {
                        ++i;
                    }
                } while (nivel > 0 && i < n);
                r.Cerrado = r.Cerrado && nivel == 0;
            }
            continue;
        }
        if (condicional && c == '*' && i + 1 < n && ASql[i + 1] == '/') {
            condicional = false;
            i += 2;
            continue;
        }
        if (r.Separador && c != ';')
            r.MasTrasSeparador = true;
        if (c == ';') {
            r.Separador = true;
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            saltarComillas(c, ALectura.Barra);
            continue;
        }
        if (ALectura.MySql && c == '`') {
            saltarComillas(c, false);
            continue;
        }
        if (!ALectura.MySql && c == '$') {
            // Dollar quoting: $tag$ ... $tag$
            std::size_t j = i + 1;
            while (j < n && EsLetraNombre(ASql[j]))
                ++j;
            if (j < n && ASql[j] == '$') {
                std::string_view etiqueta = ASql.substr(i, j - i + 1);
                std::size_t fin = ASql.find(etiqueta, j + 1);
                r.Cerrado = r.Cerrado && fin != std::string_view::npos;
                i = fin == std::string_view::npos ? n : fin + etiqueta.size();
                continue;
            }
        }
        if (letra(c)) {
            std::size_t j = i;
            while (j < n && letra(ASql[j]))
                ++j;
            if (ATodas || r.Palabras.empty())
                r.Palabras.push_back(MayusculasAscii(ASql.substr(i, j - i)));
            i = j;
            continue;
        }
        ++i;
    }
    r.Cerrado = r.Cerrado && !condicional;
    return r;
}

bool SoloLeeSegun(std::string_view ASql, TLectura ALectura) {
    const TCodigo codigo = LeerCodigo(ASql, ALectura);
    const auto& palabras = codigo.Palabras;
    if (codigo.MasTrasSeparador || codigo.Dudoso || palabras.empty())
        return false;
    const std::string& primera = palabras.front();
    // SHOW only reads ("SHOW CREATE TABLE") unless its WHERE runs a subquery or a function
    // ("SHOW TABLES WHERE (SELECT NEXTVAL(s)) > 0").
    if (primera == "SHOW")
        return std::find(palabras.begin(), palabras.end(), "WHERE") == palabras.end();
    // EXPLAIN and DESCRIBE may wrap a statement they run ("EXPLAIN ANALYZE DELETE ...").
    if (primera != "SELECT" && primera != "WITH" && primera != "VALUES" && primera != "EXPLAIN" &&
        primera != "DESCRIBE" && primera != "DESC")
        return false;
    for (std::size_t k = 0; k < palabras.size(); ++k) {
        if (PalabraQueEscribe(palabras[k]))
            return false;
        // NEXT VALUE FOR takes a sequence value; PREVIOUS VALUE FOR reads the session's.
        if ((palabras[k] == "NEXT" || palabras[k] == "PREVIOUS") && k + 1 < palabras.size() &&
            palabras[k + 1] == "VALUE")
            return false;
    }
    return true;
}

} // namespace

bool SoloLee(std::string_view ASql, bool AMySql, bool AJuegoAmbiguo) {
    if (AMySql && AJuegoAmbiguo && TieneBytesAltos(ASql))
        return false;
    // Judged with and without backslash escapes, as the session may read it either way.
    return SoloLeeSegun(ASql, {AMySql, true}) && SoloLeeSegun(ASql, {AMySql, false});
}

namespace {

// One closed statement, read alike whatever the session's quoting rules (so the ";" that
// joins it to the next one separates them), whose first word is one of APrimeras.
bool UnaSentenciaDe(std::string_view ASql, std::span<const std::string_view> APrimeras,
                    unsigned long AVersion) {
    for (bool barra : {true, false}) {
        const TCodigo codigo = LeerCodigo(ASql, {true, barra, AVersion}, false);
        if (codigo.Separador || !codigo.Cerrado || codigo.Dudoso || codigo.Palabras.empty())
            return false;
        if (std::find(APrimeras.begin(), APrimeras.end(), codigo.Palabras.front()) ==
            APrimeras.end())
            return false;
    }
    return true;
}

// Statements that return exactly one result (so a batch's results count its statements)
// and change nothing the layer follows (USE, SET: sent alone). CALL and EXECUTE may
// return several results; a routine body holds ';'. Reads go alone too: one lost with
// the link is run again, as without batches.
constexpr std::string_view PrimerasDeLote[] = {"INSERT", "UPDATE", "DELETE",   "REPLACE", "CREATE",
                                               "ALTER",  "DROP",   "TRUNCATE", "RENAME",  "DO"};

} // namespace

bool CabeEnLote(std::string_view ASql, const TLecturaSql& ALectura) {
    if (ALectura.JuegoAmbiguo && TieneBytesAltos(ASql))
        return false;
    return UnaSentenciaDe(ASql, PrimerasDeLote, ALectura.Version);
}

bool NoCambiaModo(std::string_view ASql, unsigned long AVersion) {
    // A stored routine runs in its own sql_mode and gives the caller's back.
    static constexpr std::string_view Primeras[] = {
        "INSERT", "UPDATE",   "DELETE", "REPLACE", "CREATE", "ALTER",
        "DROP",   "TRUNCATE", "RENAME", "DO",      "SELECT", "WITH",
        "SHOW",   "DESCRIBE", "DESC",   "EXPLAIN", "VALUES", "USE"};
    return UnaSentenciaDe(ASql, Primeras, AVersion);
}

TParametrosEnlace::~TParametrosEnlace() {
    BorrarSecreto(Clave);
}

std::string Opcion(const TParametrosEnlace& AParametros, std::string_view AClave) {
    return AParametros.Opciones.Valor(AClave).value_or(std::string());
}

// An option given empty is still given: these fail on it rather than take the default.
bool OpcionBooleana(const TParametrosEnlace& AParametros, std::string_view AClave,
                    bool APorDefecto) {
    const std::optional<std::string> valor = AParametros.Opciones.Valor(AClave);
    if (!valor)
        return APorDefecto;
    if (IgualesSinMayusculasAscii(*valor, "True"))
        return true;
    if (IgualesSinMayusculasAscii(*valor, "False"))
        return false;
    throw EArgumento(
        fmt::format("El valor «{}» de {} no es válido (se admite True o False).", *valor, AClave));
}

unsigned TiempoConexionSeg(const TParametrosEnlace& AParametros) {
    const std::optional<std::string> valor = AParametros.Opciones.Valor("ConnectionTimeout");
    if (!valor)
        return 15;
    std::string t = Recortar(*valor);
    unsigned long long n = 0;
    bool bien = !t.empty() && t.size() <= 10;
    for (char c : t)
        bien = bien && std::isdigit(static_cast<unsigned char>(c));
    if (bien)
        n = std::stoull(t);
    if (!bien || n > 2147483)
        throw EArgumento(fmt::format(
            "El valor «{}» de ConnectionTimeout no es válido (segundos, de 0 a 2147483).", *valor));
    return static_cast<unsigned>(n);
}

void ComprobarOpciones(const TParametrosEnlace& AParametros, std::string_view APrefijo,
                       std::initializer_list<std::string_view> AConocidas) {
    for (const auto& [clave, valor] : AParametros.Opciones.Elementos()) {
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
