// The "MySQL" provider over MariaDB Connector/C.
#include "accesodatos/ArchivosTls.h"
#include "accesodatos/Enlace.h"
#include "accesodatos/ManejadoresMySql.h"
#include "comun/Servidores.h"
#include "comun/Texto.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <mysql.h>

namespace almacora::datos {

namespace {

// Error numbers that mean the link itself is gone. Over TLS a killed session shows as
// a TLS read error (2026); while connecting that number means a failed handshake instead.
bool EsPerdida(unsigned ACodigo, bool AConectando) {
    // Checked before the fixed list because 2026 is the one number whose meaning depends on
    // AConectando: a lost link after connecting, a failed TLS handshake while connecting.
    if (ACodigo == 2026)
        return !AConectando;
    // Any number not listed is an ordinary statement error, so the link is kept.
    switch (ACodigo) {
    case 1053: // server shutdown in progress
    case 1927: // connection was killed
    case 2002: // cannot connect through socket
    case 2003: // cannot connect to server
    case 2006: // server has gone away
    case 2013: // lost connection during query
    case 2055: // lost connection (extended)
    case 4031: // disconnected by the server for inactivity
        return true;
    default:
        return false;
    }
}

// Client-side numbers (2000 to 2999) carry the library's text alone; a server error gets "#" and
// its SQLSTATE first, so 1062 with state 23000 and text "Duplicate entry" reads "#23000Duplicate
// entry". The loss flag comes from EsPerdida.
EBaseDatos Error(unsigned ACodigo, const char* AEstado, const char* ATexto,
                 bool AConectando = false) {
    // A null state becomes empty, so neither the message nor the exception ever receives a null
    // pointer.
    std::string estado = AEstado ? AEstado : "";
    std::string mensaje =
        (ACodigo >= 2000 && ACodigo < 3000) ? std::string(ATexto) : "#" + estado + ATexto;
    return EBaseDatos(mensaje, static_cast<int>(ACodigo), estado, EsPerdida(ACodigo, AConectando));
}

EBaseDatos Error(MYSQL* AMysql, bool AConectando = false) {
    return Error(mysql_errno(AMysql), mysql_sqlstate(AMysql), mysql_error(AMysql), AConectando);
}

// Errors of a prepared statement are never taken as occurring while connecting, so a 2026 here
// always counts as a lost link.
EBaseDatos Error(MYSQL_STMT* ASentencia) {
    return Error(mysql_stmt_errno(ASentencia), mysql_stmt_sqlstate(ASentencia),
                 mysql_stmt_error(ASentencia));
}

// Runs mysql_library_init once per process, even when several threads open links at once. It must
// come before the first mysql_init (see the constructor).
void IniciarBiblioteca() {
    static std::once_flag una;
    std::call_once(una, [] { mysql_library_init(0, nullptr, nullptr); });
}

// One MariaDB/MySQL session on a Connector/C handle. It follows the current database from session
// tracking after every result, keeps the connect-time database and character set for Reiniciar,
// and mirrors the multi-statement option in FVarias.
class TEnlaceMySql final : public IEnlace {
public:
    explicit TEnlaceMySql(const TParametrosEnlace& AParametros);
    TEnlaceMySql(const TEnlaceMySql&) = delete;
    TEnlaceMySql& operator=(const TEnlaceMySql&) = delete;

    void Ejecutar(const std::string& ASql, TResultado* AResultado) override;
    void EjecutarConParametros(const TTextoParametrizado& ATexto,
                               const std::vector<const TValor*>& AValores,
                               TResultado* AResultado) override;
    void VariasSentencias(bool APermitir) override {
        // The server option is switched only on a real change, and FVarias is updated only after
        // the server accepts it, so a failed switch leaves the recorded state as it was.
        if (APermitir == FVarias)
            return;
        if (mysql_set_server_option(FMysql, APermitir ? MYSQL_OPTION_MULTI_STATEMENTS_ON
                                                      : MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
            throw Error(FMysql);
        FVarias = APermitir;
    }
    bool Vivo() override { return mysql_ping(FMysql) == 0; }
    bool EnTransaccion() const override {
        unsigned estado = 0;
        // Reads the status flags of the last server reply, so no round trip is made.
        mariadb_get_infov(FMysql, MARIADB_CONNECTION_SERVER_STATUS, &estado);
        return (estado & SERVER_STATUS_IN_TRANS) != 0;
    }
    std::string BaseDatosActual() const override { return FBase; }
    // FBase changes only once the server has accepted the new database.
    void CambiarBaseDatos(const std::string& ABase) override {
        if (mysql_select_db(FMysql, ABase.c_str()) != 0)
            throw Error(FMysql);
        FBase = ABase;
    }
    void Reiniciar() override;
    std::string CifradoTls() const override {
        const char* cifrado = mysql_get_ssl_cipher(FMysql);
        return cifrado ? cifrado : "";
    }
    std::uint64_t IdSesion() const override { return mysql_thread_id(FMysql); }
    TModoSql ModoSql() const override {
        unsigned estado = 0;
        mariadb_get_infov(FMysql, MARIADB_CONNECTION_SERVER_STATUS, &estado);
        // Both flags come from the status of the last reply, so they reflect a SET sql_mode only
        // after the statement that ran it.
        return {(estado & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0,
                (estado & SERVER_STATUS_ANSI_QUOTES) != 0};
    }
    std::string JuegoCaracteres() const override {
        const char* juego = mysql_character_set_name(FMysql);
        return juego ? juego : "";
    }
    // The version is packed as major*10000 + minor*100 + patch, so 10.6.11 reads 100611.
    unsigned long VersionServidor() const override { return mysql_get_server_version(FMysql); }
    std::size_t TopeLote() override;
    void EjecutarLote(const std::string& ATexto, std::size_t& AHechas) override {
        // Reset before sending, so a failure at the send leaves 0. LeerResultados then counts each
        // result as it arrives, so an error part way through leaves the number of statements
        // already done.
        AHechas = 0;
        if (mysql_real_query(FMysql, ATexto.data(), ATexto.size()) != 0)
            throw Error(FMysql);
        LeerResultados(nullptr, &AHechas);
    }

private:
    void SeguirEsquema();
    void LeerResultados(TResultado* AResultado, std::size_t* AHechas = nullptr);

    // Frees the handle when the link is destroyed, including when the constructor throws after
    // mysql_init.
    TManejadorMysql FPropietario;
    MYSQL* FMysql = nullptr; // the handle FPropietario owns, for the calls
    // The database in use now: set at connect, then updated by CambiarBaseDatos and by session
    // tracking.
    std::string FBase;
    std::string FBaseInicial;
    // The character set asked for at connect, set again by Reiniciar. It is empty when the library
    // default applies.
    std::string FJuego;
    bool FVarias = false;
    std::size_t FTopeLote = 0; // 0: not read yet
};

TEnlaceMySql::TEnlaceMySql(const TParametrosEnlace& P) {
    // Every option is checked and read, and every TLS file opened, before a handle exists, so a
    // bad setting fails without any connection attempt.
    ComprobarOpciones(P, "MySQL.",
                      {"MySQL.UseUnicode", "MySQL.Charset", "MySQL.Interactive", "MySQL.Protocol",
                       "MySQL.SSLCACert", "MySQL.SSLCert", "MySQL.SSLKey"});
    std::string modo = Opcion(P, "MySQL.Protocol");
    bool tls;
    // The comparison ignores ASCII letter case, so "MPSSL" also selects TLS.
    if (modo.empty() || IgualesSinMayusculasAscii(modo, "mpDefault"))
        tls = false;
    else if (IgualesSinMayusculasAscii(modo, "mpSSL"))
        tls = true;
    else
        throw EArgumento(fmt::format(
            "El valor «{}» de MySQL.Protocol no es válido (se admite mpDefault o mpSSL).", modo));
    bool interactiva = OpcionBooleana(P, "MySQL.Interactive", false);
    bool unicode = OpcionBooleana(P, "MySQL.UseUnicode", true);
    unsigned tiempo = TiempoConexionSeg(P);
    // Connector/C reads a host holding "=" or ";" as a list of settings and
    // "name://" as a connection plug-in; user and database names go out as written.
    const std::string servidor = P.Servidor.empty()
                                     ? "127.0.0.1"
                                     : ServidorParaBiblioteca(P.Servidor, MensajeServidorNoValido);
    TArchivosTls archivos;
    const std::string ca = archivos.Abrir(Opcion(P, "MySQL.SSLCACert"), "MySQL.SSLCACert");
    const std::string cert = archivos.Abrir(Opcion(P, "MySQL.SSLCert"), "MySQL.SSLCert");
    const std::string clave = archivos.Abrir(Opcion(P, "MySQL.SSLKey"), "MySQL.SSLKey");

    IniciarBiblioteca();
    FPropietario.reset(mysql_init(nullptr));
    FMysql = FPropietario.get();
    if (!FMysql)
        throw EBaseDatos("No hay memoria para una conexión MariaDB/MySQL.", 2008);
    // An explicit MySQL.Charset wins. Otherwise utf8mb4 applies unless UseUnicode is false, in
    // which case the library default applies.
    FJuego = Opcion(P, "MySQL.Charset");
    if (FJuego.empty() && unicode)
        FJuego = "utf8mb4";
    if (!FJuego.empty())
        mysql_options(FMysql, MYSQL_SET_CHARSET_NAME, FJuego.c_str());

    mysql_options(FMysql, MYSQL_OPT_CONNECT_TIMEOUT, &tiempo);
    // Always TCP: "localhost" would otherwise mean the Unix socket, where TLS never applies.
    unsigned protocolo = MYSQL_PROTOCOL_TCP;
    mysql_options(FMysql, MYSQL_OPT_PROTOCOL, &protocolo);

    // MYSQL_OPT_SSL_ENFORCE asks for TLS. The server certificate is verified only when a CA file
    // is given; without one the link is encrypted but the server is not checked.
    if (tls) {
        my_bool si = 1;
        mysql_options(FMysql, MYSQL_OPT_SSL_ENFORCE, &si);
        if (!ca.empty()) {
            mysql_options(FMysql, MYSQL_OPT_SSL_CA, ca.c_str());
            mysql_options(FMysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &si);
        }
        if (!cert.empty())
            mysql_options(FMysql, MYSQL_OPT_SSL_CERT, cert.c_str());
        if (!clave.empty())
            mysql_options(FMysql, MYSQL_OPT_SSL_KEY, clave.c_str());
    }

    // CLIENT_MULTI_RESULTS lets a procedure return several result sets, which LeerResultados
    // drains. CLIENT_INTERACTIVE makes the server apply interactive_timeout instead of
    // wait_timeout.
    unsigned long banderas = CLIENT_MULTI_RESULTS;
    if (interactiva)
        banderas |= CLIENT_INTERACTIVE;
    int puerto = P.Puerto > 0 ? P.Puerto : 3306;
    // An empty database name is passed as null, so no database is selected at connect.
    if (!mysql_real_connect(FMysql, servidor.c_str(), P.Usuario.c_str(), P.Clave.c_str(),
                            P.BaseDatos.empty() ? nullptr : P.BaseDatos.c_str(),
                            static_cast<unsigned>(puerto), nullptr, banderas))
        throw Error(FMysql, true);
    // Connector/C's enforcement alone can fall back to plain text: check TLS is in place.
    if (tls && !mysql_get_ssl_cipher(FMysql))
        throw EBaseDatos(
            "La conexión con el servidor no está cifrada con TLS y el protocolo mpSSL lo exige.",
            2026, "HY000");
    // Both start from the connect-time database. Only FBase follows later changes.
    FBase = FBaseInicial = P.BaseDatos;
}

// The server reports a change of current database (USE, or a procedure's) through
// session tracking; remember it for restoring the session after a reconnection.
void TEnlaceMySql::SeguirEsquema() {
    // Only the first schema entry of the last reply is read. When the reply reports no schema
    // change, FBase is left untouched.
    const char* datos = nullptr;
    size_t longitud = 0;
    if (mysql_session_track_get_first(FMysql, SESSION_TRACK_SCHEMA, &datos, &longitud) == 0 &&
        datos)
        FBase.assign(datos, longitud);
}

// A batch stays well under the server's max_allowed_packet and small enough that the
// gain of a larger one is lost in the server's own work.
std::size_t TEnlaceMySql::TopeLote() {
    // Cached after the first call, so the server is asked only once per link.
    if (FTopeLote)
        return FTopeLote;
    TResultado r;
    Ejecutar("SELECT @@max_allowed_packet", &r);
    unsigned long long paquete = 0;
    if (!r.Filas.empty() && r.Filas[0].size() == 1 && r.Filas[0][0])
        paquete = std::strtoull(r.Filas[0][0]->c_str(), nullptr, 10);
    // 16777216 gives 16777216/4 = 4194304, capped to 1048576 (1 MiB). 1048576 gives 262144. A
    // missing or unreadable value gives 0, raised to 1.
    FTopeLote = std::max<std::size_t>(1, std::min<unsigned long long>(paquete / 4, 1u << 20));
    return FTopeLote;
}

// Walks every result of one sent text. mysql_next_result returns 0 when another follows, -1 at the
// end, and above 0 when a later statement failed, which stops the loop with that error.
void TEnlaceMySql::LeerResultados(TResultado* AResultado, std::size_t* AHechas) {
    bool primero = true;
    for (;;) {
        // Called for each result, so a USE anywhere in a batch or procedure updates FBase.
        SeguirEsquema();
        // Each result set is stored whole and freed when propio goes out of scope, even if a later
        // line throws.
        TManejadorResultadoMysql propio(mysql_store_result(FMysql));
        if (MYSQL_RES* res = propio.get()) {
            if (AResultado && primero) {
                unsigned n = mysql_num_fields(res);
                MYSQL_FIELD* campos = mysql_fetch_fields(res);
                for (unsigned i = 0; i < n; ++i)
                    AResultado->Campos.emplace_back(campos[i].name, campos[i].name_length);
                while (MYSQL_ROW fila = mysql_fetch_row(res)) {
                    unsigned long* largos = mysql_fetch_lengths(res);
                    auto& destino = AResultado->Filas.emplace_back();
                    destino.reserve(n);
                    for (unsigned i = 0; i < n; ++i)
                        destino.push_back(fila[i] ? TCampo(std::string(fila[i], largos[i]))
                                                  : std::nullopt);
                }
                // For a row set, the affected count is the number of rows read.
                AResultado->Afectadas = mysql_num_rows(res);
            }
            // Result sets after the first are stored and freed unread.
            primero = false;
        } else if (mysql_field_count(FMysql) != 0) {
            throw Error(FMysql);
        } else if (AResultado && primero) {
            AResultado->Afectadas = mysql_affected_rows(FMysql);
        }
        if (AHechas)
            ++*AHechas;
        int siguiente = mysql_next_result(FMysql);
        if (siguiente > 0)
            throw Error(FMysql);
        if (siguiente < 0)
            return;
    }
}

void TEnlaceMySql::Ejecutar(const std::string& ASql, TResultado* AResultado) {
    if (mysql_real_query(FMysql, ASql.data(), ASql.size()) != 0)
        throw Error(FMysql);
    LeerResultados(AResultado);
}

// Reads the results that follow the first one (a procedure's further result sets and
// its final status), so that an error raised after the first result is not lost.
void LeerRestoResultados(MYSQL_STMT* ASentencia) {
    for (;;) {
        int r = mysql_stmt_next_result(ASentencia);
        if (r < 0)
            return;
        if (r > 0)
            throw Error(ASentencia);
        if (mysql_stmt_field_count(ASentencia) > 0) {
            if (mysql_stmt_store_result(ASentencia) != 0)
                throw Error(ASentencia);
            mysql_stmt_free_result(ASentencia);
        }
    }
}

void TEnlaceMySql::EjecutarConParametros(const TTextoParametrizado& ATexto,
                                         const std::vector<const TValor*>& AValores,
                                         TResultado* AResultado) {
    // Each marker becomes a positional "?", so a repeated name is a separate placeholder. Trozos
    // {"SELECT ", " + ", ""} gives "SELECT ? + ?", and AValores then needs one value per marker.
    std::string sql = ATexto.Trozos[0];
    for (std::size_t i = 1; i < ATexto.Trozos.size(); ++i)
        sql += "?" + ATexto.Trozos[i];

    // propia closes the statement on every exit, including throws.
    TManejadorSentenciaMysql propia(mysql_stmt_init(FMysql));
    MYSQL_STMT* const sentencia = propia.get();
    if (!sentencia)
        throw Error(FMysql);
    if (mysql_stmt_prepare(sentencia, sql.data(), sql.size()) != 0)
        throw Error(sentencia);

    // The binds point into the TValor objects themselves and into largos, so all of them must stay
    // alive until mysql_stmt_execute returns.
    std::vector<MYSQL_BIND> enlaces(AValores.size());
    std::vector<unsigned long> largos(AValores.size());
    for (std::size_t i = 0; i < AValores.size(); ++i) {
        MYSQL_BIND& b = enlaces[i];
        std::memset(&b, 0, sizeof b);
        const TValor& v = *AValores[i];
        if (std::holds_alternative<std::monostate>(v)) {
            b.buffer_type = MYSQL_TYPE_NULL;
        } else if (auto* t = std::get_if<std::string>(&v)) {
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(t->data());
            largos[i] = static_cast<unsigned long>(t->size());
            b.buffer_length = largos[i];
            b.length = &largos[i];
        } else if (auto* n = std::get_if<std::int64_t>(&v)) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = const_cast<std::int64_t*>(n);
        } else {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = const_cast<double*>(&std::get<double>(v));
        }
    }
    // Binding is skipped when there are no values, which means a statement without markers.
    if (!enlaces.empty() && mysql_stmt_bind_param(sentencia, enlaces.data()) != 0)
        throw Error(sentencia);
    // Makes mysql_stmt_store_result fill each field's max_length, which sizes the buffers below.
    my_bool si = 1;
    mysql_stmt_attr_set(sentencia, STMT_ATTR_UPDATE_MAX_LENGTH, &si);
    if (mysql_stmt_execute(sentencia) != 0)
        throw Error(sentencia);
    // The schema is tracked right after execution, so a USE that returns no rows is followed too.
    SeguirEsquema();

    // No metadata means the statement returns no rows, so only the affected count is taken.
    MYSQL_RES* meta = mysql_stmt_result_metadata(sentencia);
    if (!meta) {
        if (AResultado)
            AResultado->Afectadas = mysql_stmt_affected_rows(sentencia);
        LeerRestoResultados(sentencia);
        return;
    }
    TManejadorResultadoMysql guarda(meta);
    if (mysql_stmt_store_result(sentencia) != 0)
        throw Error(sentencia);
    unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* campos = mysql_fetch_fields(meta);
    std::vector<MYSQL_BIND> salida(n);
    std::vector<std::string> buffers(n);
    std::vector<unsigned long> largo(n);
    std::vector<my_bool> nulo(n), error(n);
    for (unsigned i = 0; i < n; ++i) {
        if (AResultado)
            AResultado->Campos.emplace_back(campos[i].name, campos[i].name_length);
        // Each buffer gets max_length bytes, at least 64, plus one for the terminating zero: a
        // max_length of 10 gives 65 bytes, 200 gives 201.
        buffers[i].resize(std::max<unsigned long>(campos[i].max_length, 64) + 1);
        std::memset(&salida[i], 0, sizeof salida[i]);
        salida[i].buffer_type = MYSQL_TYPE_STRING;
        salida[i].buffer = buffers[i].data();
        salida[i].buffer_length = buffers[i].size();
        salida[i].length = &largo[i];
        salida[i].is_null = &nulo[i];
        salida[i].error = &error[i];
    }
    if (mysql_stmt_bind_result(sentencia, salida.data()) != 0)
        throw Error(sentencia);
    for (;;) {
        // A truncated column (MYSQL_DATA_TRUNCATED) is not an error here. It falls through, and
        // each column's length is compared with its buffer below.
        int r = mysql_stmt_fetch(sentencia);
        if (r == MYSQL_NO_DATA)
            break;
        if (r == 1)
            throw Error(sentencia);
        // Without a destination the rows are still fetched, so the result is consumed before the
        // next call.
        if (!AResultado)
            continue;
        auto& fila = AResultado->Filas.emplace_back();
        for (unsigned i = 0; i < n; ++i) {
            if (nulo[i]) {
                fila.emplace_back(std::nullopt);
                continue;
            }
            // The buffer's capacity excludes the byte kept for the terminating zero.
            if (largo[i] <= buffers[i].size() - 1) {
                fila.emplace_back(std::string(buffers[i].data(), largo[i]));
                continue;
            }
            // Longer than the buffer: fetch the whole value of this column.
            std::string completo(largo[i], '\0');
            MYSQL_BIND b{};
            unsigned long l = 0;
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = completo.data();
            b.buffer_length = completo.size();
            b.length = &l;
            // Offset 0 fetches the column again from its start into a buffer of exactly its
            // length.
            if (mysql_stmt_fetch_column(sentencia, &b, i, 0) != 0)
                throw Error(sentencia);
            fila.emplace_back(std::move(completo));
        }
    }
    if (AResultado)
        AResultado->Afectadas = AResultado->Filas.size();
    // The stored rows are freed before any further results are drained.
    mysql_stmt_free_result(sentencia);
    LeerRestoResultados(sentencia);
}

void TEnlaceMySql::Reiniciar() {
    // Clears the session's state on the server. The character set and the connect-time database
    // are then set again, because the reset does not keep them as the link asked.
    if (mysql_reset_connection(FMysql) != 0)
        throw Error(FMysql);
    if (!FJuego.empty() && mysql_set_character_set(FMysql, FJuego.c_str()) != 0)
        throw Error(FMysql);
    if (!FBaseInicial.empty())
        CambiarBaseDatos(FBaseInicial);
    // With no connect-time database, FBase is only cleared and no database is selected.
    FBase = FBaseInicial;
}

} // namespace

std::unique_ptr<IEnlace> AbrirEnlaceMySql(const TParametrosEnlace& AParametros) {
    return std::make_unique<TEnlaceMySql>(AParametros);
}

} // namespace almacora::datos
