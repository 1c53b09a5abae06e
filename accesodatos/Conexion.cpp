/*
 * Holds a connection's settings and its link to the server, which is either opened directly or
 * borrowed from a pool kept in FPool. Every statement goes through EjecutarConRecuperacion. It
 * runs the operation, then NotarSesion records what the statement left in the session: replayable
 * commands in FComandosSesion, or the first one that cannot be replayed in FIrrepetible. When the
 * link is lost, Reconectar opens a new one and RestaurarSesion replays that record, or the loss is
 * made final. SoltarEnlace sets FSesionPerdida, and Enlace reads it later to decide whether a
 * reopen must restore the session. Conectar and Desconectar clear all of that state.
 */
#include "accesodatos/Conexion.h"

#include "accesodatos/Enlace.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"

#include <algorithm>
#include <fmt/format.h>
#include <thread>

namespace almacora::datos {

namespace {

// The wait before another attempt, used after reopening the link fails again with a lost
// connection while a handler is set.
constexpr auto PausaReintento = std::chrono::milliseconds(200);

std::string ValorConnectString(const std::string& AValor) {
    // A value is quoted when it holds ';', '=' or '"', or has blanks at either end that the parser
    // would trim. For example, a;b becomes "a;b", and He"y becomes "He""y".
    if (AValor.find_first_of(";=\"") == std::string::npos && AValor == Recortar(AValor))
        return AValor;
    return "\"" + DuplicarCaracter(AValor, '"') + "\"";
}

// The start of a statement, for a message.
std::string Recorte(std::string_view ASql) {
    std::size_t n = std::min<std::size_t>(ASql.size(), 80);
    // This backs up over UTF-8 continuation bytes (10xxxxxx), so the cut falls at the start of a
    // character. For example, if byte 80 is the second byte of "é", n becomes 79.
    while (n < ASql.size() && n > 0 && (static_cast<unsigned char>(ASql[n]) & 0xC0) == 0x80)
        --n; // not inside a UTF-8 character
    std::string r = Recortar(ASql.substr(0, n));
    return n < ASql.size() ? r + "…" : r;
}

TPoolEnlaces* ComoPool(const std::shared_ptr<void>& APool) {
    // FPool only ever holds what PoolPara returned, stored as void so the header need not name the
    // pool type.
    return static_cast<TPoolEnlaces*>(APool.get());
}

} // namespace

TConexion::TConexion() = default;

TConexion::~TConexion() {
    // A destructor must not throw, so a failing close is ignored. Components are freed only after
    // the link is released.
    try {
        Desconectar();
    } catch (...) {
    }
    FComponentes.clear();
    BorrarSecreto(Password);
}

std::string TConexion::ConnectString() const {
    // The password is never written, and the port only when it is not 0.
    std::string r = "Provider Name=" + ValorConnectString(ProviderName);
    r += ";Server=" + ValorConnectString(Server);
    if (Port)
        r += ";Port=" + std::to_string(Port);
    r += ";Database=" + ValorConnectString(Database);
    r += ";User ID=" + ValorConnectString(Username);
    return r;
}

void TConexion::AsignarConnectString(std::string_view ATexto) {
    // Parse into a copy first: a bad text leaves the settings as they were.
    std::vector<std::pair<std::string, std::string>> pares;
    std::size_t i = 0;
    while (i < ATexto.size()) {
        std::size_t igual = ATexto.find('=', i);
        // Blank text after the last ';' ends the parse. Any other text without '=' is an error.
        if (igual == std::string_view::npos) {
            if (EsBlanco(ATexto.substr(i)))
                break;
            throw EArgumento(
                fmt::format("El texto de conexión no es válido cerca de «{}».", ATexto.substr(i)));
        }
        std::string clave = Recortar(ATexto.substr(i, igual - i));
        std::size_t j = igual + 1;
        while (j < ATexto.size() && ATexto[j] == ' ')
            ++j;
        std::string valor;
        if (j < ATexto.size() && ATexto[j] == '"') {
            ++j;
            // A doubled quote inside a quoted value stands for one quote. Reaching the end of the
            // text before the closing quote is an error.
            for (;; ++j) {
                if (j >= ATexto.size())
                    throw EArgumento("El texto de conexión tiene comillas sin cerrar.");
                if (ATexto[j] == '"') {
                    if (j + 1 < ATexto.size() && ATexto[j + 1] == '"') {
                        valor += '"';
                        ++j;
                        continue;
                    }
                    break;
                }
                valor += ATexto[j];
            }
            // Anything between the closing quote and the next ';' is skipped. For example,
            // Server="a;b" x;Port=1 gives the server a;b.
            j = ATexto.find(';', j);
        } else {
            std::size_t fin = ATexto.find(';', j);
            valor = Recortar(
                ATexto.substr(j, fin == std::string_view::npos ? std::string_view::npos : fin - j));
            j = fin;
        }
        pares.emplace_back(clave, valor);
        // The next pair starts after the ';', or parsing ends when there is none.
        i = j == std::string_view::npos ? ATexto.size() : j + 1;
    }
    std::string proveedor, servidor, base, usuario, clave;
    int puerto = 0;
    // A key named twice keeps its last value. An unknown key or a bad port throws before any
    // setting is changed.
    for (auto& [k, v] : pares) {
        if (IgualesSinMayusculasAscii(k, "Provider Name") ||
            IgualesSinMayusculasAscii(k, "ProviderName"))
            proveedor = v;
        else if (IgualesSinMayusculasAscii(k, "Server") || IgualesSinMayusculasAscii(k, "Host"))
            servidor = v;
        else if (IgualesSinMayusculasAscii(k, "Database"))
            base = v;
        else if (IgualesSinMayusculasAscii(k, "User ID") ||
                 IgualesSinMayusculasAscii(k, "Username"))
            usuario = v;
        else if (IgualesSinMayusculasAscii(k, "Password"))
            clave = v;
        else if (IgualesSinMayusculasAscii(k, "Port")) {
            // At most five digits, then the value must not exceed 65535. For example, 65536 and
            // 123456 are both refused, and 08080 is read as 8080.
            bool bien = !v.empty() && v.size() <= 5 && std::all_of(v.begin(), v.end(), ::isdigit);
            if (!bien || std::stoi(v) > 65535)
                throw EArgumento(
                    fmt::format("El puerto «{}» del texto de conexión no es válido.", v));
            puerto = std::stoi(v);
        } else
            throw EArgumento(
                fmt::format("El texto de conexión tiene la clave desconocida «{}».", k));
        // The parsed copy of each value is wiped once it has been copied out, so the password does
        // not stay in pares.
        BorrarSecreto(v);
    }
    ProviderName = proveedor;
    Server = servidor;
    Port = puerto;
    Database = base;
    Username = usuario;
    // The old password is wiped before it is replaced, and the local copy afterwards.
    BorrarSecreto(Password);
    Password = clave;
    BorrarSecreto(clave);
}

void TConexion::AbrirEnlace() {
    TParametrosEnlace p;
    p.Proveedor = ProviderName;
    p.Servidor = Server;
    p.Puerto = Port;
    p.BaseDatos = Database;
    p.Usuario = Username;
    p.Clave = Password;
    p.Opciones = SpecificOptions;
    // The port is checked here as well, because Port can be set directly without going through the
    // parser.
    if (Port < 0 || Port > 65535)
        throw EArgumento(fmt::format("El puerto {} no es válido.", Port));
    if (Pooling) {
        auto pool = PoolPara(p, PoolingOptions);
        FEnlace = TomarDelPool(*pool, p);
        // FPool is set only after a link was borrowed, so a failed borrow leaves no pool recorded.
        FPool = pool;
    } else {
        FEnlace = datos::AbrirEnlace(p);
        FPool.reset();
    }
}

void TConexion::Conectar() {
    // An open link is left as it is, with its session record intact.
    if (FEnlace)
        return;
    AbrirEnlace();
    FBaseDatosActual = FEnlace->BaseDatosActual();
    // A new link starts a new session, so nothing recorded for an earlier one may be replayed on
    // it.
    FComandosSesion.clear();
    FIrrepetible.clear();
    FJuegoAmbiguo = false;
    FSesionPerdida = false;
}

void TConexion::Desconectar() {
    // The session state is cleared even when there is no link. This ends a lost session, so the
    // next reopen starts afresh.
    FSesionPerdida = false;
    FComandosSesion.clear();
    FIrrepetible.clear();
    FJuegoAmbiguo = false;
    if (!FEnlace)
        return;
    auto enlace = std::move(FEnlace);
    // A link that has no pool is destroyed when enlace goes out of scope.
    if (auto pool = std::move(FPool))
        DevolverAlPool(*ComoPool(pool), std::move(enlace));
}

void TConexion::QuitarDelPool() {
    FSesionPerdida = false;
    if (!FEnlace)
        return;
    auto enlace = std::move(FEnlace);
    if (auto pool = std::move(FPool))
        DescartarDelPool(*ComoPool(pool), std::move(enlace));
    // Unlike Desconectar, the session record is kept when there is no link.
    FComandosSesion.clear();
    FIrrepetible.clear();
    FJuegoAmbiguo = false;
}

bool TConexion::Conectada() const {
    return FEnlace != nullptr;
}

IEnlace& TConexion::Enlace() {
    // With the link closed there are three cases. Outside disconnected mode it is an error. With
    // no lost session it is a plain Conectar. After a loss, the link is reopened with the session
    // restored, unless an irrepeatable statement makes that impossible.
    if (!FEnlace) {
        if (!Options.DisconnectedMode)
            throw EOperacionNoValida("La conexión no está abierta.");
        if (!FSesionPerdida) {
            Conectar();
        } else if (!FIrrepetible.empty()) {
            throw EBaseDatos(fmt::format("La conexión con el servidor se perdió y su sesión no se "
                                         "puede rehacer: «{}» no se puede repetir.",
                                         Recorte(FIrrepetible)),
                             2013, "HY000", true);
        } else {
            // Reopening after a lost link (failover gave up): the session goes on where
            // it was, never in the connection's first database.
            AbrirEnlace();
            try {
                RestaurarSesion();
            } catch (...) {
                // If the restore fails, the new link is dropped and the session stays marked as
                // lost, so a later call tries again.
                SoltarEnlace();
                throw;
            }
            FSesionPerdida = false;
        }
    }
    return *FEnlace;
}

TLecturaSql TConexion::Lectura() {
    IEnlace& enlace = Enlace();
    // The character set counts as ambiguous if a statement of the session made it so, or if the
    // link's current character set is.
    TLecturaSql r{enlace.ModoSql(), enlace.VersionServidor(),
                  FJuegoAmbiguo || EsJuegoAmbiguo(enlace.JuegoCaracteres())};
    // PostgreSQL: standard strings (a backslash escapes nothing), "..." names.
    if (!IgualesSinMayusculasAscii(ProviderName, "MySQL"))
        r.Modo = {true, true};
    return r;
}

std::string TConexion::CifradoTls() const {
    return FEnlace ? FEnlace->CifradoTls() : std::string();
}
std::uint64_t TConexion::IdSesion() const {
    return FEnlace ? FEnlace->IdSesion() : 0;
}
std::string TConexion::BaseDatosActual() const {
    return FBaseDatosActual;
}

std::uint64_t TConexion::Ejecutar(const std::string& ASql) {
    TResultado resultado;
    TOperacion op;
    op.Sql = ASql;
    op.Correr = [&](IEnlace& AEnlace) {
        // The result is reset on each run, so a repeat after reconnecting does not add to rows
        // from the failed attempt.
        resultado = {};
        AEnlace.Ejecutar(ASql, &resultado);
    };
    EjecutarConRecuperacion(op);
    return resultado.Afectadas;
}

void TConexion::NotarSesion(const TOperacion& AOperacion, const TLecturaSql& ALectura,
                            bool ACorrio) {
    // Without SQL text there is nothing to classify.
    if (AOperacion.Sql.empty())
        return;
    const TClaseSesion clase = ClasificarSesion(AOperacion.Sql, ALectura);
    if (clase.JuegoAmbiguo) {
        // A failed statement that sets the character set leaves it unknown, so it is read as
        // ambiguous.
        FJuegoAmbiguo = !ACorrio || *clase.JuegoAmbiguo;
        // Set from a variable (a dump giving back the one it saved): ask the server.
        if (ACorrio && clase.JuegoDesconocido && IgualesSinMayusculasAscii(ProviderName, "MySQL"))
            FJuegoAmbiguo = JuegoSegunServidor();
    }
    TEfectoSesion efecto = clase.Efecto;
    // A failed text ran nothing, unless it held several statements (those before the
    // failing one ran).
    if (!ACorrio && !clase.Varias)
        return;
    // A repeatable statement becomes irrepeatable when it took parameters, since only the text is
    // recorded. It also does when it failed part way through a multi-statement text.
    if (efecto == TEfectoSesion::Repetible && (AOperacion.ConParametros || !ACorrio))
        efecto = TEfectoSesion::Irrepetible;
    if (efecto == TEfectoSesion::Irrepetible) {
        // Only the first irrepeatable statement is kept, and that is the one named in later
        // messages.
        if (FIrrepetible.empty())
            FIrrepetible = AOperacion.Sql;
        return;
    }
    if (efecto == TEfectoSesion::Ninguno)
        return;
    // Replayed in the order they ran: a later SET may read what an earlier one set
    // ("SET @s = @@sql_mode"), so only an immediate repeat is dropped.
    if (!FComandosSesion.empty() && FComandosSesion.back() == AOperacion.Sql)
        return;
    FComandosSesion.emplace_back(AOperacion.Sql);
}

bool TConexion::JuegoSegunServidor() {
    try {
        TResultado r;
        // This runs on FEnlace directly, not through EjecutarConRecuperacion, so it is neither
        // recorded nor retried.
        FEnlace->Ejecutar("SELECT @@character_set_client", &r);
        if (r.Filas.size() == 1 && r.Filas[0].size() == 1 && r.Filas[0][0])
            return EsJuegoAmbiguo(*r.Filas[0][0]);
    } catch (const EBaseDatos&) {
        // Not known: read as ambiguous; a lost link shows at the next operation.
    }
    // An answer that is not exactly one non-null value also counts as ambiguous.
    return true;
}

void TConexion::PerdidaDefinitiva(const EBaseDatos& AError) {
    SoltarEnlace();
    // The new error keeps the code and SQL state of the lost link's error.
    throw EBaseDatos(fmt::format("{} La sesión perdida no se puede rehacer: «{}» no se puede "
                                 "repetir.",
                                 AError.what(), Recorte(FIrrepetible)),
                     AError.Codigo(), AError.EstadoSql(), true);
}

void TConexion::RestaurarSesion() {
    // The database is set first, because the replayed commands must run in the session's database.
    // Any error thrown here reaches the caller.
    if (!FBaseDatosActual.empty() && FEnlace->BaseDatosActual() != FBaseDatosActual)
        FEnlace->CambiarBaseDatos(FBaseDatosActual);
    for (const auto& comando : FComandosSesion)
        FEnlace->Ejecutar(comando, nullptr);
}

void TConexion::EjecutarConRecuperacion(TOperacion& AOperacion) {
    // Afterwards FEnlace is open, or Enlace has thrown.
    Enlace(); // opens the link first in disconnected mode
    for (;;) {
        // This is read before running, because a lost link also loses its transaction, and then
        // the operation must not be run again.
        bool enTransaccion = FEnlace->EnTransaccion();
        const TLecturaSql lectura = Lectura(); // as the server reads the text
        // An operation that leaves irrepeatable state (DejaSesion) marks the session before it
        // runs, so a loss during that operation is already final.
        if (!AOperacion.DejaSesion.empty() && FIrrepetible.empty())
            FIrrepetible = AOperacion.DejaSesion;
        try {
            AOperacion.Correr(*FEnlace);
            FBaseDatosActual = FEnlace->BaseDatosActual();
            NotarSesion(AOperacion, lectura, true);
            return;
        } catch (const EBaseDatos& e) {
            if (!e.ConexionPerdida()) {
                NotarSesion(AOperacion, lectura, false);
                throw;
            }
            if (!Options.LocalFailover) {
                // Without failover, a lost link closes the connection and the error goes up as it
                // is.
                SoltarEnlace(); // a dead link: the connection is closed now
                throw;
            }
            if (!FIrrepetible.empty())
                PerdidaDefinitiva(e);
            // The operation is run again only if it is repeatable and no transaction was open.
            // Otherwise the session is restored and the original error is still thrown.
            TModoReintento modo = AOperacion.Repetible && !enTransaccion
                                      ? TModoReintento::rmReconnectExecute
                                      : TModoReintento::rmReconnect;
            if (!Options.LocalFailover ||
                !Reconectar(AOperacion.Componente, AOperacion.Causa, modo))
                throw;
            // A handler can also downgrade the mode to rmReconnect. Only rmReconnectExecute goes
            // round the loop again.
            if (modo != TModoReintento::rmReconnectExecute)
                throw;
        }
    }
}

// Drops the dead link and opens a new one with the session restored. Returns false
// when the handler answers rmRaise (or, without a handler, when the one attempt fails);
// AModo ends as the mode to follow.
bool TConexion::Reconectar(TComponente* AComponente, TCausaPerdida ACausa, TModoReintento& AModo) {
    // A dead link never goes back to its pool.
    SoltarEnlace();
    // A handler may lower the mode but not raise it. If rmReconnectExecute was not proposed, it is
    // turned back into rmReconnect.
    const TModoReintento propuesto = AModo;
    for (;;) {
        if (OnConnectionLost)
            OnConnectionLost(*this, AComponente, ACausa, AModo);
        if (AModo == TModoReintento::rmRaise)
            return false;
        if (AModo == TModoReintento::rmReconnectExecute &&
            propuesto != TModoReintento::rmReconnectExecute)
            AModo = TModoReintento::rmReconnect;
        // A link lost again while it opens or while its session is restored (a dead
        // link lent by the pool) is one more failed attempt of the same episode.
        try {
            AbrirEnlace();
            RestaurarSesion();
        } catch (const EBaseDatos& e) {
            // Never go on in a session that is not the one that was lost.
            SoltarEnlace();
            // Without a handler, one failed attempt ends the episode with that error. Errors other
            // than a lost link are thrown at once.
            if (!e.ConexionPerdida() || !OnConnectionLost)
                throw;
            ACausa = TCausaPerdida::clConectar;
            // Each later attempt proposes the original mode again, with the cause clConectar.
            AModo = propuesto;
            std::this_thread::sleep_for(PausaReintento);
            continue;
        } catch (...) {
            SoltarEnlace();
            throw;
        }
        FSesionPerdida = false;
        return true;
    }
}

void TConexion::SoltarEnlace() {
    if (!FEnlace)
        return;
    // The session is marked as lost, so a later reopen through Enlace restores it.
    FSesionPerdida = true;
    auto enlace = std::move(FEnlace);
    if (auto pool = std::move(FPool))
        DescartarDelPool(*ComoPool(pool), std::move(enlace));
}

TComponente& TConexion::AgregarComponente(std::unique_ptr<TComponente> AComponente) {
    if (!AComponente)
        throw EArgumento("Falta el componente que se añade a la conexión.");
    // Names are compared without ASCII case, so "Q1" and "q1" collide.
    if (BuscarComponente(AComponente->Nombre()))
        throw EArgumento(
            fmt::format("La conexión ya tiene un componente llamado «{}».", AComponente->Nombre()));
    FComponentes.push_back(std::move(AComponente));
    return *FComponentes.back();
}

TComponente* TConexion::BuscarComponente(std::string_view ANombre) const {
    for (const auto& c : FComponentes)
        if (IgualesSinMayusculasAscii(c->Nombre(), ANombre))
            return c.get();
    return nullptr;
}

bool TConexion::LiberarComponente(std::string_view ANombre) {
    // Erasing destroys the component, because the vector owns it.
    auto it = std::find_if(FComponentes.begin(), FComponentes.end(), [&](const auto& c) {
        return IgualesSinMayusculasAscii(c->Nombre(), ANombre);
    });
    if (it == FComponentes.end())
        return false;
    FComponentes.erase(it);
    return true;
}

} // namespace almacora::datos
