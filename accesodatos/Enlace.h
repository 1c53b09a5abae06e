// Internal: one physical link to a server, as each provider implements it.
#pragma once

#include "accesodatos/Conexion.h"
#include "accesodatos/Consulta.h"
#include "accesodatos/SesionSql.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace almacora::datos {

// What a link is opened with (a snapshot of the connection's settings).
struct TParametrosEnlace {
    std::string Proveedor;
    std::string Servidor;
    int Puerto = 0;
    std::string BaseDatos;
    std::string Usuario;
    std::string Clave;
    TOpcionesEspecificas Opciones;
    ~TParametrosEnlace();
};

struct TResultado {
    std::vector<std::string> Campos;
    std::vector<std::vector<TCampo>> Filas;
    std::uint64_t Afectadas = 0;
};

// A statement split around its named parameters: Trozos[0] P0 Trozos[1] P1 ... Trozos[n].
struct TTextoParametrizado {
    std::vector<std::string> Trozos;
    std::vector<std::string> Nombres; // upper-case, one per marker (repeats allowed)
};
TTextoParametrizado AnalizarParametros(std::string_view ASql, bool AMySql);

// True when the text only reads, so running it again after a reconnection is harmless:
// one statement (no separator outside quotes and comments, under the quoting rules of
// the server, MariaDB/MySQL when AMySql, else PostgreSQL) that starts as a read and holds no word
// that writes, locks, takes a sequence value or answers from the lost session; SHOW only
// without WHERE (which may hold a subquery or a function). Any doubt counts as a write,
// and so does any byte above 127 when AJuegoAmbiguo (see EsJuegoAmbiguo).
bool SoloLee(std::string_view ASql, bool AMySql, bool AJuegoAmbiguo = false);

// True when a MariaDB/MySQL statement may travel in a batch with others (see TScript):
// one statement, closed under every quoting rule, that returns exactly one result and
// is not one whose effect the layer tracks (USE, SET) or that may return several (CALL).
// The server must split a batch exactly where the script does: no comment that may run
// to the end of the statement (and so swallow the ";" joining it to the next one; the
// server also takes "--" before a control byte as a comment, the client does not), and
// no byte above 127 when the character set is ambiguous. Conditional comments are read as
// the server of ALectura.Version reads them (a version-gated one with the version not
// known keeps the statement out).
bool CabeEnLote(std::string_view ASql, const TLecturaSql& ALectura);

// True when a MariaDB/MySQL statement cannot change the session's sql_mode: one closed
// statement of a kind that never sets it (data and schema changes, reads, USE), read as
// a server of version AVersion reads its conditional comments (0: not known, so a
// version-gated comment counts as a possible change).
bool NoCambiaModo(std::string_view ASql, unsigned long AVersion);

class IEnlace {
public:
    virtual ~IEnlace() = default;
    // Runs one statement; all its results are read, the first kept in AResultado.
    virtual void Ejecutar(const std::string& ASql, TResultado* AResultado) = 0;
    virtual void EjecutarConParametros(const TTextoParametrizado& ATexto,
                                       const std::vector<const TValor*>& AValores,
                                       TResultado* AResultado) = 0;
    // Lets one text hold several statements (as the mariadb client's connection does);
    // scripts switch it on for their statements and off again when they end.
    virtual void VariasSentencias(bool APermitir) = 0;
    virtual bool Vivo() = 0;
    virtual bool EnTransaccion() const = 0;
    virtual std::string BaseDatosActual() const = 0;
    virtual void CambiarBaseDatos(const std::string& ABase) = 0;
    // Back to the state right after connecting (for a link returning to its pool).
    virtual void Reiniciar() = 0;
    virtual std::string CifradoTls() const = 0;
    virtual std::uint64_t IdSesion() const = 0;
    // How the session reads quotes now, from the status the server sent last (at connect
    // it holds the server's global default).
    virtual TModoSql ModoSql() const { return {}; }
    // The client character set as the link knows it (the server reports changes).
    virtual std::string JuegoCaracteres() const { return {}; }
    virtual unsigned long VersionServidor() const { return 0; }

    // Batches of statements in one round trip. TopeLote: bytes one batch may hold on this
    // link (read once per link), 0 when the link runs statements one at a time.
    virtual std::size_t TopeLote() { return 0; }
    // Runs ATexto, statements for which CabeEnLote holds joined by ";" (multi-statement
    // mode on); every result is read and discarded. AHechas counts the statements whose
    // result arrived; the first error stops the rest (the server runs none of them).
    virtual void EjecutarLote(const std::string& ATexto, std::size_t& AHechas) {
        (void)ATexto;
        AHechas = 0;
        throw EOperacionNoValida("Esta conexión no ejecuta lotes de sentencias.");
    }

    std::chrono::steady_clock::time_point Creado = std::chrono::steady_clock::now();
};

std::unique_ptr<IEnlace> AbrirEnlaceMySql(const TParametrosEnlace& AParametros);
std::unique_ptr<IEnlace> AbrirEnlacePostgreSql(const TParametrosEnlace& AParametros);
std::unique_ptr<IEnlace> AbrirEnlace(const TParametrosEnlace& AParametros);

// Option helpers shared by the providers. Opcion: the value, empty when the option is
// absent (for the providers an empty value means "not set" too).
std::string Opcion(const TParametrosEnlace& AParametros, std::string_view AClave);
bool OpcionBooleana(const TParametrosEnlace& AParametros, std::string_view AClave,
                    bool APorDefecto);
unsigned TiempoConexionSeg(const TParametrosEnlace& AParametros);
// Fails on keys of the provider (or unprefixed) that it does not know.
void ComprobarOpciones(const TParametrosEnlace& AParametros, std::string_view APrefijo,
                       std::initializer_list<std::string_view> AConocidas);

// The process-wide pool.
class TPoolEnlaces;
std::shared_ptr<TPoolEnlaces> PoolPara(const TParametrosEnlace& AParametros,
                                       const TOpcionesPool& AOpciones);
std::unique_ptr<IEnlace> TomarDelPool(TPoolEnlaces& APool, const TParametrosEnlace& AParametros);
void DevolverAlPool(TPoolEnlaces& APool, std::unique_ptr<IEnlace> AEnlace);
void DescartarDelPool(TPoolEnlaces& APool, std::unique_ptr<IEnlace> AEnlace);

struct TConexion::TOperacion {
    TComponente* Componente = nullptr;
    TCausaPerdida Causa = TCausaPerdida::clEjecutar;
    bool Repetible = false;
    std::string_view Sql;       // what the session keeps of it is followed (see TConexion)
    bool ConParametros = false; // Sql holds parameter markers: its values are not in it
    // A script's statement (the first of a batch): from the moment it is sent the session
    // holds what the script did, so a link lost from then on is final (never reconnected
    // to go on, nothing sent again) until the connection is opened afresh.
    std::string_view DejaSesion;
    std::function<void(IEnlace&)> Correr;
};

} // namespace almacora::datos
