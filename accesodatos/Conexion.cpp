#include "accesodatos/Conexion.h"

#include "accesodatos/Enlace.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"

#include <algorithm>
#include <fmt/format.h>
#include <thread>

namespace almacora::datos {

namespace {

constexpr auto PausaReintento = std::chrono::milliseconds(200);

// A statement whose effect lasts for the session and must be repeated on a new link:
// SET (not GLOBAL, PASSWORD or a one-transaction SET TRANSACTION), also inside the
// conditional comment that dumps wrap it in ("/*!40101 SET NAMES utf8mb4 */").
bool EsComandoSesion(std::string_view ASql) {
    std::string t = MayusculasAscii(Recortar(ASql));
    for (std::string_view prefijo : {"/*!", "/*M!"})
        if (t.starts_with(prefijo)) {
            std::size_t i = prefijo.size();
            while (i < t.size() && t[i] >= '0' && t[i] <= '9')
                ++i;
            t = Recortar(std::string_view(t).substr(i));
        }
    if (!t.starts_with("SET ") && !t.starts_with("SET\t") && !t.starts_with("SET\n"))
        return false;
    std::string resto = Recortar(std::string_view(t).substr(4));
    for (std::string_view no :
         {"GLOBAL", "@@GLOBAL", "PASSWORD", "TRANSACTION", "STATEMENT", "DEFAULT ROLE"})
        if (resto.starts_with(no))
            return false;
    return true;
}

std::string ValorConnectString(const std::string& AValor) {
    if (AValor.find_first_of(";=\"") == std::string::npos && AValor == Recortar(AValor))
        return AValor;
    return "\"" + DuplicarCaracter(AValor, '"') + "\"";
}

TPoolEnlaces* ComoPool(const std::shared_ptr<void>& APool) {
    return static_cast<TPoolEnlaces*>(APool.get());
}

} // namespace

TConexion::TConexion() = default;

TConexion::~TConexion() {
    try {
        Desconectar();
    } catch (...) {
    }
    FComponentes.clear();
    BorrarSecreto(Password);
}

std::string TConexion::ConnectString() const {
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
            j = ATexto.find(';', j);
        } else {
            std::size_t fin = ATexto.find(';', j);
            valor = Recortar(
                ATexto.substr(j, fin == std::string_view::npos ? std::string_view::npos : fin - j));
            j = fin;
        }
        pares.emplace_back(clave, valor);
        i = j == std::string_view::npos ? ATexto.size() : j + 1;
    }
    std::string proveedor, servidor, base, usuario, clave;
    int puerto = 0;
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
            bool bien = !v.empty() && v.size() <= 5 && std::all_of(v.begin(), v.end(), ::isdigit);
            if (!bien || std::stoi(v) > 65535)
                throw EArgumento(
                    fmt::format("El puerto «{}» del texto de conexión no es válido.", v));
            puerto = std::stoi(v);
        } else
            throw EArgumento(
                fmt::format("El texto de conexión tiene la clave desconocida «{}».", k));
        BorrarSecreto(v);
    }
    ProviderName = proveedor;
    Server = servidor;
    Port = puerto;
    Database = base;
    Username = usuario;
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
    if (Port < 0 || Port > 65535)
        throw EArgumento(fmt::format("El puerto {} no es válido.", Port));
    if (Pooling) {
        auto pool = PoolPara(p, PoolingOptions);
        FEnlace = TomarDelPool(*pool, p);
        FPool = pool;
    } else {
        FEnlace = datos::AbrirEnlace(p);
        FPool.reset();
    }
}

void TConexion::Conectar() {
    if (FEnlace)
        return;
    AbrirEnlace();
    FBaseDatosActual = FEnlace->BaseDatosActual();
    FComandosSesion.clear();
    FSesionPerdida = false;
}

void TConexion::Desconectar() {
    FSesionPerdida = false;
    FComandosSesion.clear();
    if (!FEnlace)
        return;
    auto enlace = std::move(FEnlace);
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
    FComandosSesion.clear();
}

bool TConexion::Conectada() const {
    return FEnlace != nullptr;
}

IEnlace& TConexion::Enlace() {
    if (!FEnlace) {
        if (!Options.DisconnectedMode)
            throw EOperacionNoValida("La conexión no está abierta.");
        if (!FSesionPerdida) {
            Conectar();
        } else {
            // Reopening after a lost link (failover gave up): the session goes on where
            // it was, never in the connection's first database.
            AbrirEnlace();
            try {
                RestaurarSesion();
            } catch (...) {
                SoltarEnlace();
                throw;
            }
            FSesionPerdida = false;
        }
    }
    return *FEnlace;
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
        resultado = {};
        AEnlace.Ejecutar(ASql, &resultado);
    };
    EjecutarConRecuperacion(op);
    return resultado.Afectadas;
}

void TConexion::RecordarSesion(const std::string& ASql) {
    if (!EsComandoSesion(ASql))
        return;
    // Replayed in the order they ran: a later SET may read what an earlier one set
    // ("SET @s = @@sql_mode"), so only an immediate repeat is dropped.
    if (!FComandosSesion.empty() && FComandosSesion.back() == ASql)
        return;
    FComandosSesion.push_back(ASql);
}

void TConexion::RestaurarSesion() {
    if (!FBaseDatosActual.empty() && FEnlace->BaseDatosActual() != FBaseDatosActual)
        FEnlace->CambiarBaseDatos(FBaseDatosActual);
    for (const auto& comando : FComandosSesion)
        FEnlace->Ejecutar(comando, nullptr);
}

void TConexion::EjecutarConRecuperacion(TOperacion& AOperacion) {
    Enlace(); // opens the link first in disconnected mode
    for (;;) {
        bool enTransaccion = FEnlace->EnTransaccion();
        try {
            AOperacion.Correr(*FEnlace);
            FBaseDatosActual = FEnlace->BaseDatosActual();
            if (!AOperacion.Sql.empty())
                RecordarSesion(std::string(AOperacion.Sql));
            return;
        } catch (const EBaseDatos& e) {
            if (!e.ConexionPerdida())
                throw;
            if (!Options.LocalFailover) {
                SoltarEnlace(); // a dead link: the connection is closed now
                throw;
            }
            TModoReintento modo = AOperacion.Repetible && !enTransaccion
                                      ? TModoReintento::rmReconnectExecute
                                      : TModoReintento::rmReconnect;
            if (!Options.LocalFailover ||
                !Reconectar(AOperacion.Componente, AOperacion.Causa, modo))
                throw;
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
            if (!e.ConexionPerdida() || !OnConnectionLost)
                throw;
            ACausa = TCausaPerdida::clConectar;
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
    FSesionPerdida = true;
    auto enlace = std::move(FEnlace);
    if (auto pool = std::move(FPool))
        DescartarDelPool(*ComoPool(pool), std::move(enlace));
}

TComponente& TConexion::AgregarComponente(std::unique_ptr<TComponente> AComponente) {
    if (!AComponente)
        throw EArgumento("Falta el componente que se añade a la conexión.");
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
    auto it = std::find_if(FComponentes.begin(), FComponentes.end(), [&](const auto& c) {
        return IgualesSinMayusculasAscii(c->Nombre(), ANombre);
    });
    if (it == FComponentes.end())
        return false;
    FComponentes.erase(it);
    return true;
}

} // namespace almacora::datos
