// The "PostgreSQL" provider over libpq, loaded when the first link opens.
#include "accesodatos/ArchivosTls.h"
#include "accesodatos/BibliotecaPq.h"
#include "accesodatos/Enlace.h"
#include "comun/Servidores.h"
#include "comun/Texto.h"

#include <fmt/format.h>

namespace almacora::datos {

namespace {

// Maps the option, ignoring ASCII case, to libpq's sslmode: "smVerifyFull" gives "verify-full". An
// empty value gives "prefer", and any other value fails with EArgumento.
std::string ModoSsl(const std::string& AModo) {
    static constexpr std::pair<std::string_view, std::string_view> Modos[] = {
        {"smDisable", "disable"}, {"smAllow", "allow"},        {"smPrefer", "prefer"},
        {"smRequire", "require"}, {"smVerifyCA", "verify-ca"}, {"smVerifyFull", "verify-full"}};
    if (AModo.empty())
        return "prefer";
    for (auto [nuestro, libpq] : Modos)
        if (IgualesSinMayusculasAscii(AModo, nuestro))
            return std::string(libpq);
    throw EArgumento(fmt::format("El valor «{}» de PostgreSQL.SSLMode no es válido.", AModo));
}

// One PostgreSQL session on a libpq connection, reached through the function table ApiPq loads.
// FEsquema, when set, is written into search_path at connect and again after each Reiniciar.
class TEnlacePostgreSql final : public IEnlace {
public:
    explicit TEnlacePostgreSql(const TParametrosEnlace& AParametros);
    TEnlacePostgreSql(const TEnlacePostgreSql&) = delete;
    TEnlacePostgreSql& operator=(const TEnlacePostgreSql&) = delete;

    void Ejecutar(const std::string& ASql, TResultado* AResultado) override {
        // PQexec returns only the last result of a text holding several statements, so only that
        // one is checked and read.
        TManejadorResultadoPg r(FPq.PQexec(FPg.get(), ASql.c_str()));
        Leer(r.get(), AResultado);
    }
    void EjecutarConParametros(const TTextoParametrizado& ATexto,
                               const std::vector<const TValor*>& AValores,
                               TResultado* AResultado) override;
    // PQexec runs every statement of a text already.
    void VariasSentencias(bool) override {}
    // An empty query is a full round trip. The link counts as alive only when the server answers
    // it as empty and the connection is still in good status.
    bool Vivo() override {
        TManejadorResultadoPg r(FPq.PQexec(FPg.get(), ""));
        return FPq.PQresultStatus(r.get()) == PGRES_EMPTY_QUERY &&
               FPq.PQstatus(FPg.get()) == CONNECTION_OK;
    }
    bool EnTransaccion() const override {
        // Any state but idle counts: a transaction that is open, failed, active, or whose state is
        // unknown.
        return FPq.PQtransactionStatus(FPg.get()) != PQTRANS_IDLE;
    }
    std::string BaseDatosActual() const override { return FPq.PQdb(FPg.get()); }
    // A PostgreSQL session stays bound to the database it connected to. The same name is accepted
    // as a no-op; any other is refused.
    void CambiarBaseDatos(const std::string& ABase) override {
        if (ABase != FPq.PQdb(FPg.get()))
            throw ENoAdmitido(
                "PostgreSQL no permite cambiar de base de datos en una sesión abierta.");
    }
    void Reiniciar() override {
        // DISCARD ALL also resets search_path, so the configured schema is set again afterwards.
        Ejecutar("DISCARD ALL", nullptr);
        FijarEsquema();
    }
    std::string CifradoTls() const override {
        const char* c =
            FPq.PQsslInUse(FPg.get()) ? FPq.PQsslAttribute(FPg.get(), "cipher") : nullptr;
        return c ? c : "";
    }
    std::uint64_t IdSesion() const override {
        return static_cast<std::uint64_t>(FPq.PQbackendPID(FPg.get()));
    }

private:
    EBaseDatos Error(const PGresult* AResultado) const;
    void Leer(PGresult* AResultado, TResultado* ADestino) const;
    void FijarEsquema();

    // Declared before FPg, so the function table is obtained before the connection member is
    // built.
    const TApiPq& FPq = ApiPq();
    TManejadorConexionPg FPg;
    std::string FEsquema;
};

TEnlacePostgreSql::TEnlacePostgreSql(const TParametrosEnlace& P) {
    ComprobarOpciones(P, "PostgreSQL.",
                      {"PostgreSQL.UseUnicode", "PostgreSQL.Charset", "PostgreSQL.ApplicationName",
                       "PostgreSQL.Schema", "PostgreSQL.SSLMode", "PostgreSQL.SSLCACert",
                       "PostgreSQL.SSLCert", "PostgreSQL.SSLKey"});
    // An explicit Charset wins. Otherwise UTF8 applies unless UseUnicode is false, and an empty
    // value leaves libpq's default.
    std::string juego = Opcion(P, "PostgreSQL.Charset");
    if (juego.empty() && OpcionBooleana(P, "PostgreSQL.UseUnicode", true))
        juego = "UTF8";
    std::string puerto = std::to_string(P.Puerto > 0 ? P.Puerto : 5432);
    std::string tiempo = std::to_string(TiempoConexionSeg(P));
    std::string ssl = ModoSsl(Opcion(P, "PostgreSQL.SSLMode"));
    std::string aplicacion = Opcion(P, "PostgreSQL.ApplicationName");
    // libpq reads "," in a host as a list and "/" as a socket folder; with
    // expand_dbname 0 below, user and database names go out as written.
    const std::string servidor = P.Servidor.empty()
                                     ? "127.0.0.1"
                                     : ServidorParaBiblioteca(P.Servidor, MensajeServidorNoValido);
    TArchivosTls archivos;
    const std::string ca =
        archivos.Abrir(Opcion(P, "PostgreSQL.SSLCACert"), "PostgreSQL.SSLCACert");
    const std::string cert = archivos.Abrir(Opcion(P, "PostgreSQL.SSLCert"), "PostgreSQL.SSLCert");
    const std::string clave = archivos.Abrir(Opcion(P, "PostgreSQL.SSLKey"), "PostgreSQL.SSLKey");
    FEsquema = Opcion(P, "PostgreSQL.Schema");

    // Keyword/value arrays: nothing of the settings is pasted into a connection string.
    std::vector<const char*> claves, valores;
    // Empty values are skipped, so libpq applies its own default (an empty password sends no
    // "password" key). The pointers point into strings that stay alive until PQconnectdbParams
    // returns.
    auto poner = [&](const char* k, const std::string& v) {
        if (!v.empty()) {
            claves.push_back(k);
            valores.push_back(v.c_str());
        }
    };
    poner("host", servidor);
    poner("port", puerto);
    poner("dbname", P.BaseDatos);
    poner("user", P.Usuario);
    poner("password", P.Clave);
    poner("connect_timeout", tiempo);
    poner("sslmode", ssl);
    poner("sslrootcert", ca);
    poner("sslcert", cert);
    poner("sslkey", clave);
    poner("client_encoding", juego);
    poner("application_name", aplicacion);
    // The null entries end both arrays, as PQconnectdbParams requires.
    claves.push_back(nullptr);
    valores.push_back(nullptr);

    FPg.reset(FPq.PQconnectdbParams(claves.data(), valores.data(), 0));
    // A failed connect leaves a connection in bad status. Its message is trimmed and reported as
    // SQLSTATE 08001 with the loss flag set.
    if (FPq.PQstatus(FPg.get()) != CONNECTION_OK)
        throw EBaseDatos(Recortar(FPq.PQerrorMessage(FPg.get())), 0, "08001", true);
    FijarEsquema();
}

void TEnlacePostgreSql::FijarEsquema() {
    if (FEsquema.empty())
        return;
    // The schema goes in as a bound value, quoted as one identifier of the search path.
    const std::string camino = "\"" + DuplicarCaracter(FEsquema, '"') + "\"";
    const char* valores[] = {camino.c_str()};
    // The last argument false makes the setting last for the session, not only the current
    // transaction.
    TManejadorResultadoPg r(
        FPq.PQexecParams(FPg.get(), "SELECT pg_catalog.set_config('search_path', $1, false)", 1,
                         nullptr, valores, nullptr, nullptr, 0));
    Leer(r.get(), nullptr);
}

EBaseDatos TEnlacePostgreSql::Error(const PGresult* AResultado) const {
    const char* estado =
        AResultado ? FPq.PQresultErrorField(AResultado, PG_DIAG_SQLSTATE) : nullptr;
    // The message comes from the result, or from the connection when there is no result or the
    // result's message is empty.
    std::string mensaje =
        Recortar(AResultado ? FPq.PQresultErrorMessage(AResultado) : FPq.PQerrorMessage(FPg.get()));
    if (mensaje.empty())
        mensaje = Recortar(FPq.PQerrorMessage(FPg.get()));
    // The loss flag reflects the connection's status at the moment the error is built.
    bool perdida = FPq.PQstatus(FPg.get()) != CONNECTION_OK;
    return EBaseDatos(mensaje, 0, estado ? estado : "", perdida);
}

void TEnlacePostgreSql::Leer(PGresult* R, TResultado* ADestino) const {
    ExecStatusType estado = FPq.PQresultStatus(R);
    // Only these three states count as success; any other (COPY states included) throws with the
    // server's message.
    if (estado != PGRES_COMMAND_OK && estado != PGRES_TUPLES_OK && estado != PGRES_EMPTY_QUERY)
        throw Error(R);
    if (!ADestino)
        return;
    if (estado == PGRES_TUPLES_OK) {
        int n = FPq.PQnfields(R), filas = FPq.PQntuples(R);
        for (int i = 0; i < n; ++i)
            ADestino->Campos.emplace_back(FPq.PQfname(R, i));
        ADestino->Filas.reserve(static_cast<std::size_t>(filas));
        for (int f = 0; f < filas; ++f) {
            auto& fila = ADestino->Filas.emplace_back();
            for (int i = 0; i < n; ++i)
                fila.push_back(
                    FPq.PQgetisnull(R, f, i)
                        ? TCampo()
                        : TCampo(std::string(FPq.PQgetvalue(R, f, i),
                                             static_cast<std::size_t>(FPq.PQgetlength(R, f, i)))));
        }
    }
    // PQcmdTuples gives the count as text, "3" for an UPDATE of three rows. It is empty for
    // commands without one, and the row count is used then.
    const char* afectadas = FPq.PQcmdTuples(R);
    ADestino->Afectadas =
        (afectadas && *afectadas) ? std::stoull(afectadas) : ADestino->Filas.size();
}

void TEnlacePostgreSql::EjecutarConParametros(const TTextoParametrizado& ATexto,
                                              const std::vector<const TValor*>& AValores,
                                              TResultado* AResultado) {
    // One $n per distinct name, so a repeated name is one value on the server too.
    std::vector<std::string> distintos;
    std::vector<std::string> textos;
    std::vector<int> esNulo;
    std::string sql = ATexto.Trozos[0];
    // Each distinct name gets one $n, its value taken from its first occurrence. Nombres {A, B, A}
    // gives $1, $2, $1 and sends two values.
    for (std::size_t i = 0; i < ATexto.Nombres.size(); ++i) {
        auto it = std::find(distintos.begin(), distintos.end(), ATexto.Nombres[i]);
        std::size_t n = static_cast<std::size_t>(it - distintos.begin());
        if (it == distintos.end()) {
            distintos.push_back(ATexto.Nombres[i]);
            const TValor& v = *AValores[i];
            esNulo.push_back(std::holds_alternative<std::monostate>(v));
            if (auto* t = std::get_if<std::string>(&v)) {
                // Values travel as C strings, so a NUL would cut the text short; such a value is
                // refused instead.
                if (t->find('\0') != std::string::npos)
                    throw EArgumento(fmt::format("El parámetro {} lleva el carácter NUL, que "
                                                 "PostgreSQL no admite en un texto.",
                                                 ATexto.Nombres[i]));
                textos.push_back(*t);
            } else if (auto* e = std::get_if<std::int64_t>(&v)) {
                textos.push_back(std::to_string(*e));
            } else if (auto* d = std::get_if<double>(&v)) {
                // All values go as text, with their types left for the server to infer. fmt prints
                // the shortest form that reads back the same double, so 0.1 goes as "0.1".
                textos.push_back(fmt::format("{}", *d));
            } else {
                textos.emplace_back();
            }
        }
        sql += "$" + std::to_string(n + 1) + ATexto.Trozos[i + 1];
    }
    std::vector<const char*> valores;
    for (std::size_t i = 0; i < textos.size(); ++i)
        valores.push_back(esNulo[i] ? nullptr : textos[i].c_str());
    TManejadorResultadoPg r(FPq.PQexecParams(FPg.get(), sql.c_str(),
                                             static_cast<int>(valores.size()), nullptr,
                                             valores.data(), nullptr, nullptr, 0));
    Leer(r.get(), AResultado);
}

} // namespace

std::unique_ptr<IEnlace> AbrirEnlacePostgreSql(const TParametrosEnlace& AParametros) {
    return std::make_unique<TEnlacePostgreSql>(AParametros);
}

} // namespace almacora::datos
