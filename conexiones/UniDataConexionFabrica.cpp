/*
 * Builds data-access connections from a connection profile. Each configuration first disconnects
 * and clears the connection. It then sets the provider, the options shared by both engines and the
 * engine's own options. Last, it routes the connection through a shared SSH tunnel when the
 * profile enables one. Conectar and ConectarTemporal configure, open and then run the dialect's
 * session commands. The factory keeps the profile, the database and SSH passwords, and one cached
 * tunnel. FControlTunel guards the SSH part and that tunnel, because ActualizarTunelSsh can run on
 * another thread. Passwords are wiped when they are replaced and when the factory is destroyed.
 */
#include "conexiones/UniDataConexionFabrica.h"

#include "accesodatos/Conexion.h"
#include "comun/Errores.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"
#include "conexiones/DialectosSql.h"
#include "conexiones/ErroresBBDD.h"
#include "conexiones/UniDataReconexionAcotada.h"
#include "perfiles/ConexionPerfil.h"
#include "tunel/TunelMySqlSsh.h"

#include <algorithm>
#include <fmt/format.h>

namespace almacora {

namespace {

// Window given to the bounded reconnection. Local failover may retry for 15000 ms counted from the
// first loss of an episode.
constexpr std::uint32_t VentanaReconexionMs = 15000;

[[noreturn]] void FallarMotorNoReconocido() {
    throw EFueraDeRango("Motor de base de datos no reconocido.");
}

[[noreturn]] void FallarSslMariaDB(TModoSSLConexion AModo) {
    throw EArgumento(fmt::format(
        "El modo SSL {} no está soportado de forma segura por el adaptador MariaDB/MySQL actual.",
        NombreModoSSL(AModo)));
}

// Every entry point that takes a connection pointer goes through here, so a null connection fails
// with the same argument error before anything is touched.
datos::TConexion& ConexionAsignada(datos::TConexion* AConexion) {
    if (AConexion == nullptr)
        throw EArgumento("La conexión no está asignada.");
    return *AConexion;
}

// Empty values are not written. The options were cleared just before, so an option is present only
// when the profile gives one.
void AsignarSiHay(datos::TConexion& AConexion, const char* AClave, const std::string& AValor) {
    if (!AValor.empty())
        AConexion.SpecificOptions.Asignar(AClave, AValor);
}

// Clearing the specific options first means nothing from an earlier profile or engine survives a
// reconfiguration; the engine functions add theirs afterwards.
void AplicarOpcionesComunes(datos::TConexion& AConexion, const TPerfilConexion& APerfil,
                            const std::string& ACredencial) {
    AConexion.SpecificOptions.Limpiar();
    AConexion.LoginPrompt = false;
    AConexion.Server = APerfil.Servidor;
    AConexion.Port = APerfil.Puerto;
    AConexion.Database = APerfil.BaseDatos;
    AConexion.Username = APerfil.Usuario;
    AConexion.Password = ACredencial;
    AConexion.Pooling = APerfil.Pool.Habilitado;
    AConexion.PoolingOptions.Validate = APerfil.Pool.Validar;
    AConexion.PoolingOptions.MinPoolSize = APerfil.Pool.MinimoConexiones;
    AConexion.PoolingOptions.MaxPoolSize = APerfil.Pool.MaximoConexiones;
    // The lifetime is converted from seconds to milliseconds in 64 bits, for example 3600 s
    // becomes 3600000. A large value therefore cannot overflow int.
    AConexion.PoolingOptions.ConnectionLifetime =
        static_cast<std::int64_t>(APerfil.Pool.TiempoVidaSeg) * 1000;
    AConexion.SpecificOptions.Asignar("ConnectionTimeout",
                                      std::to_string(APerfil.TimeoutConexionSeg));
    // Local failover is the retrying that the bounded reconnection installed next then limits to
    // VentanaReconexionMs.
    AConexion.Options.LocalFailover = true;
    AConexion.Options.DisconnectedMode = true;
    InstalarReconexionAcotada(&AConexion, VentanaReconexionMs);
}

void AplicarOpcionesMariaDB(datos::TConexion& AConexion, const TPerfilConexion& APerfil) {
    auto& opciones = AConexion.SpecificOptions;
    opciones.Asignar("MySQL.UseUnicode", "True");
    opciones.Asignar("MySQL.Charset", "utf8mb4");
    opciones.Asignar("MySQL.Interactive", "True");
    // Only disabled and required SSL map to a protocol. The default case repeats the MariaDB rule
    // of ValidarPerfilSoportado, which ConfigurarConexionTemporal has already applied.
    switch (APerfil.SSL) {
    case sslDesactivado:
        opciones.Asignar("MySQL.Protocol", "mpDefault");
        break;
    case sslRequerido:
        opciones.Asignar("MySQL.Protocol", "mpSSL");
        break;
    default:
        FallarSslMariaDB(APerfil.SSL);
    }
    // Certificate and key paths are set only when the profile gives them.
    AsignarSiHay(AConexion, "MySQL.SSLCACert", APerfil.RutaCertificadoCA);
    AsignarSiHay(AConexion, "MySQL.SSLCert", APerfil.RutaCertificadoCliente);
    AsignarSiHay(AConexion, "MySQL.SSLKey", APerfil.RutaClavePrivada);
}

// Maps each of the five SSL modes to the provider's name for it. A value outside the enumeration
// leaves the switch and throws with its number.
const char* ModoSslPostgreSQL(TModoSSLConexion AModo) {
    switch (AModo) {
    case sslDesactivado:
        return "smDisable";
    case sslPreferido:
        return "smPrefer";
    case sslRequerido:
        return "smRequire";
    case sslVerificarCA:
        return "smVerifyCA";
    case sslVerificarCompleto:
        return "smVerifyFull";
    }
    throw EFueraDeRango(fmt::format("Modo SSL no reconocido ({}).", static_cast<int>(AModo)));
}

void AplicarOpcionesPostgreSQL(datos::TConexion& AConexion, const TPerfilConexion& APerfil) {
    auto& opciones = AConexion.SpecificOptions;
    opciones.Asignar("PostgreSQL.UseUnicode", "True");
    opciones.Asignar("PostgreSQL.Charset", "UTF8");
    opciones.Asignar("PostgreSQL.ApplicationName", "Almacora");
    // The schema is written even when it is empty, unlike the certificate paths below.
    opciones.Asignar("PostgreSQL.Schema", APerfil.Esquema);
    opciones.Asignar("PostgreSQL.SSLMode", ModoSslPostgreSQL(APerfil.SSL));
    AsignarSiHay(AConexion, "PostgreSQL.SSLCACert", APerfil.RutaCertificadoCA);
    AsignarSiHay(AConexion, "PostgreSQL.SSLCert", APerfil.RutaCertificadoCliente);
    AsignarSiHay(AConexion, "PostgreSQL.SSLKey", APerfil.RutaClavePrivada);
}

} // namespace

// Returns an empty string when there is no tunnel component or the component holds no tunnel.
std::string MotivoFinTunel(const datos::TConexion& AConexion) {
    const auto* componente =
        AConexion.BuscarComponente<TComponenteTunelConexion>(NombreComponenteTunel);
    return componente != nullptr && componente->Tunel ? componente->Tunel->MotivoFin()
                                                      : std::string();
}

std::int32_t TiempoTunelMs(int ATimeoutConexionSeg) {
    // 2147483 is the largest second count whose milliseconds fit in 32 bits: 2147483 × 1000 =
    // 2147483000. From 2147484 on, the result clamps to 2147483647.
    return ATimeoutConexionSeg > 2147483 ? 2147483647 : ATimeoutConexionSeg * 1000;
}

bool MismoTunel(const TPerfilConexion& A, const TPerfilConexion& B) {
    // Both profiles must have SSH enabled, so two profiles without SSH never share a tunnel. The
    // SSH password is not compared here; ActualizarTunelSsh checks it separately.
    return A.Ssh.Habilitado && B.Ssh.Habilitado &&
           IgualesSinMayusculasAscii(A.Servidor, B.Servidor) && A.Puerto == B.Puerto &&
           IgualesSinMayusculasAscii(A.Ssh.Servidor, B.Ssh.Servidor) &&
           A.Ssh.Puerto == B.Ssh.Puerto && A.Ssh.Usuario == B.Ssh.Usuario &&
           A.Ssh.Huella == B.Ssh.Huella;
}

// Static, so the constructor can call it before any member is set. General validity is checked
// first. Then MariaDB allows only disabled or required SSL, PostgreSQL allows every mode but full
// verification, and SQL Server is refused as not admitted. Any other engine value falls out of the
// switch to the unrecognised-engine error.
void TFabricaConexionesUniDAC::ValidarPerfilSoportado(const TPerfilConexion& APerfil) {
    std::string problema;
    if (!ValidarPerfilConexion(APerfil, problema))
        throw EArgumento(fmt::format(fmt::runtime(FormatoPerfilNoValido), problema));
    switch (APerfil.Motor) {
    case mbMariaDB:
        if (APerfil.SSL != sslDesactivado && APerfil.SSL != sslRequerido)
            FallarSslMariaDB(APerfil.SSL);
        return;
    case mbPostgreSQL:
        if (APerfil.SSL == sslVerificarCompleto)
            throw EArgumento("La verificación SSL completa de PostgreSQL requiere SecureBridge "
                             "y no está disponible en el adaptador actual.");
        return;
    case mbSQLServer:
        throw ENoAdmitido(fmt::format("El motor {} está previsto por el contrato, pero su "
                                      "adaptador de conexión todavía no está implementado.",
                                      EtiquetaMotorBBDD(APerfil.Motor)));
    }
    FallarMotorNoReconocido();
}

TFabricaConexionesUniDAC::TFabricaConexionesUniDAC(
    const TConfiguracionConexionResuelta& AConfiguracion, const std::string& ARutaIni) {
    // Validation comes before any assignment, so an unsupported profile throws and no factory is
    // left behind.
    ValidarPerfilSoportado(AConfiguracion.Perfil);
    FConfiguracion = AConfiguracion;
    FDialectoSql = CrearDialectoSql(FConfiguracion.Perfil.Motor);
    FRutaIni = ARutaIni;
}

TFabricaConexionesUniDAC::~TFabricaConexionesUniDAC() {
    // Connections whose tunnel component still holds the tunnel keep it alive after SoltarTunel,
    // since the component shares ownership.
    BorrarSecreto(FConfiguracion.Credencial);
    BorrarSecreto(FConfiguracion.CredencialSsh);
    SoltarTunel();
}

TPerfilConexion TFabricaConexionesUniDAC::PerfilActual() const {
    // The SSH part may be changed by another thread through ActualizarTunelSsh.
    std::lock_guard bloqueo(FControlTunel);
    // Returns a copy taken under the lock, so callers never see an SSH part halfway through an
    // update.
    return FConfiguracion.Perfil;
}

void TFabricaConexionesUniDAC::ConfigurarConexion(datos::TConexion* AConexion) {
    ConfigurarConexionTemporal(AConexion, PerfilActual(), FConfiguracion.Credencial);
}

// The order matters. It validates, disconnects, clears the connect string, picks the provider,
// applies common then engine options, and applies the tunnel last, because the tunnel overrides
// the server, port and protocol set before it.
void TFabricaConexionesUniDAC::ConfigurarConexionTemporal(datos::TConexion* AConexion,
                                                          const TPerfilConexion& APerfil,
                                                          const std::string& ACredencial) {
    datos::TConexion& conexion = ConexionAsignada(AConexion);
    ValidarPerfilSoportado(APerfil);
    // The connection is closed before it is reconfigured, so the new settings take effect on the
    // next connect.
    if (conexion.Conectada())
        conexion.Desconectar();
    conexion.AsignarConnectString("");
    switch (APerfil.Motor) {
    case mbMariaDB:
        conexion.ProviderName = "MySQL";
        break;
    case mbPostgreSQL:
        conexion.ProviderName = "PostgreSQL";
        break;
    default:
        FallarMotorNoReconocido();
    }
    AplicarOpcionesComunes(conexion, APerfil, ACredencial);
    if (APerfil.Motor == mbMariaDB)
        AplicarOpcionesMariaDB(conexion, APerfil);
    else
        AplicarOpcionesPostgreSQL(conexion, APerfil);
    AplicarTunelSsh(conexion, APerfil);
}

void TFabricaConexionesUniDAC::AplicarTunelSsh(datos::TConexion& AConexion,
                                               const TPerfilConexion& APerfil) {
    datos::TComponente* existente = AConexion.BuscarComponente(NombreComponenteTunel);
    auto* componente = dynamic_cast<TComponenteTunelConexion*>(existente);
    // Another helper going by that name is not ours to free or replace.
    if (existente != nullptr && componente == nullptr)
        throw EArgumento(
            fmt::format("La conexión ya tiene otro componente llamado {}.", NombreComponenteTunel));
    // With SSH disabled, only a tunnel component left from an earlier configuration is freed; the
    // cached tunnel in the factory stays.
    if (!APerfil.Ssh.Habilitado) {
        if (componente != nullptr)
            AConexion.LiberarComponente(NombreComponenteTunel);
        return;
    }
    // A copy of the tunnel pointer is taken under the lock, so the component still holds the
    // tunnel after the lock is released.
    std::shared_ptr<ITunelMySqlSsh> tunel;
    {
        // Held while a new tunnel connects, so concurrent configurations build one.
        std::lock_guard bloqueo(FControlTunel);
        if (FConfiguracion.CredencialSsh.empty())
            throw EArgumento("Falta la contraseña SSH.");
        // The cached tunnel is reused while MismoTunel matches and it is still active. Otherwise a
        // new one replaces it in the cache, and the old one lives on only through components that
        // still hold it.
        if (!FTunel || !MismoTunel(FPerfilTunel, APerfil) || !FTunel->Activo()) {
            auto nuevo = CrearTunelMySqlSsh(
                APerfil.Ssh.Servidor, APerfil.Ssh.Usuario, FConfiguracion.CredencialSsh,
                APerfil.Ssh.Huella, APerfil.Servidor,
                static_cast<std::uint16_t>(APerfil.Ssh.Puerto),
                static_cast<std::uint16_t>(APerfil.Puerto),
                TiempoTunelMs(APerfil.TimeoutConexionSeg), 30, MaximoClientesTunel);
            FTunel = std::move(nuevo);
            FPerfilTunel = APerfil;
        }
        tunel = FTunel;
    }
    // An existing tunnel component is reused. Otherwise a new one is added, and the connection
    // owns it.
    if (componente == nullptr)
        componente = &static_cast<TComponenteTunelConexion&>(
            AConexion.AgregarComponente(std::make_unique<TComponenteTunelConexion>()));
    componente->Tunel = tunel;
    componente->Perfil = APerfil;
    // The client connects to the tunnel's local port on the loopback address, replacing the server
    // and port set by AplicarOpcionesComunes.
    AConexion.Server = "127.0.0.1";
    AConexion.Port = tunel->Puerto();
    // The tunnel lets through only clients that open TLS.
    AConexion.SpecificOptions.Asignar("MySQL.Protocol", "mpSSL");
}

void TFabricaConexionesUniDAC::SoltarTunel() {
    // Clearing FPerfilTunel as well as FTunel means the next tunnelled configuration always builds
    // a fresh tunnel.
    FTunel.reset();
    FPerfilTunel = TPerfilConexion{};
}

void TFabricaConexionesUniDAC::Conectar(datos::TConexion* AConexion) {
    ConectarTemporal(AConexion, PerfilActual(), FConfiguracion.Credencial);
}

void TFabricaConexionesUniDAC::ConectarTemporal(datos::TConexion* AConexion,
                                                const TPerfilConexion& APerfil,
                                                const std::string& ACredencial) {
    // Configuration validates the pointer, so the dereference on the next line only runs on an
    // assigned connection.
    ConfigurarConexionTemporal(AConexion, APerfil, ACredencial);
    AConexion->Conectar();
    // If the session commands fail, a connection that is still open is taken out of the pool and
    // closed before the same exception is rethrown. This keeps a session without its settings from
    // being handed out again.
    try {
        InicializarSesionTemporal(AConexion, APerfil);
    } catch (...) {
        if (AConexion->Conectada()) {
            AConexion->QuitarDelPool();
            AConexion->Desconectar();
        }
        throw;
    }
}

void TFabricaConexionesUniDAC::InicializarSesion(datos::TConexion* AConexion) {
    InicializarSesionTemporal(AConexion, PerfilActual());
}

// The commands come from a dialect built for the given profile's engine rather than FDialectoSql,
// so a temporary profile gets its own engine's commands. An EAlmacora error from an optional
// command is ignored and the loop goes on; a mandatory one rethrows. Any other exception type
// always propagates.
void TFabricaConexionesUniDAC::InicializarSesionTemporal(datos::TConexion* AConexion,
                                                         const TPerfilConexion& APerfil) {
    datos::TConexion& conexion = ConexionAsignada(AConexion);
    const TComandosInicializacionSesionSql comandos =
        CrearDialectoSql(APerfil.Motor)->ComandosInicializacionSesion();
    for (const TComandoInicializacionSesionSql& comando : comandos) {
        try {
            conexion.Ejecutar(comando.Texto);
        } catch (const EAlmacora&) {
            if (comando.Obligatorio)
                throw;
        }
    }
}

// The profile is validated and the dialect created before anything changes, so a throw leaves the
// old configuration whole. The old password is wiped before it is overwritten.
void TFabricaConexionesUniDAC::ActualizarConfiguracion(const TPerfilConexion& APerfil,
                                                       const std::string& ACredencial) {
    ValidarPerfilSoportado(APerfil);
    std::shared_ptr<IDialectoSql> dialecto = CrearDialectoSql(APerfil.Motor);
    FConfiguracion.Perfil = APerfil;
    BorrarSecreto(FConfiguracion.Credencial);
    FConfiguracion.Credencial = ACredencial;
    FDialectoSql = std::move(dialecto);
    FConfiguracion.ProcedeDeFormatoLegado = false;
}

// Needs an ini path. A successful save clears the legacy-format flag and the previous credential
// reference.
void TFabricaConexionesUniDAC::GuardarConfiguracion() {
    if (EsBlanco(FRutaIni))
        throw EOperacionNoValida("La fábrica de conexiones no tiene una ruta de configuración.");
    GuardarConfiguracionConexion(FRutaIni, FConfiguracion);
    FConfiguracion.ProcedeDeFormatoLegado = false;
    FConfiguracion.ReferenciaCredencialAnterior.clear();
}

TPerfilConexion TFabricaConexionesUniDAC::PerfilConexion() const {
    return PerfilActual();
}

TCapacidadesMotorBBDD TFabricaConexionesUniDAC::CapacidadesMotor() const {
    return CapacidadesMotorBBDD(FConfiguracion.Perfil.Motor);
}

std::shared_ptr<IDialectoSql> TFabricaConexionesUniDAC::DialectoSql() const {
    return FDialectoSql;
}

std::unique_ptr<datos::TConexion> TFabricaConexionesUniDAC::CrearConexion() {
    auto conexion = std::make_unique<datos::TConexion>();
    ConfigurarConexion(conexion.get());
    return conexion;
}

// Starts from a copy of the base profile, so the server, user and SSH settings stay. Only the
// database and schema change: information_schema with no schema for MariaDB, postgres with public
// for PostgreSQL. Other engines throw.
TPerfilConexion
TFabricaConexionesUniDAC::CrearPerfilAdministrativo(const TPerfilConexion& APerfilBase) const {
    TPerfilConexion perfil = APerfilBase;
    switch (perfil.Motor) {
    case mbMariaDB:
        perfil.BaseDatos = "information_schema";
        perfil.Esquema.clear();
        return perfil;
    case mbPostgreSQL:
        perfil.BaseDatos = "postgres";
        perfil.Esquema = "public";
        return perfil;
    default:
        FallarMotorNoReconocido();
    }
}

// Only MariaDB profiles use the code table. The stored password is passed so that
// FormatearErrorBBDD can mask it in the server's message.
std::string TFabricaConexionesUniDAC::FormatearError(int ACodigo, const std::string& AMensaje,
                                                     bool AIncluirDetalle) const {
    return FormatearErrorBBDD(FConfiguracion.Perfil.Motor == mbMariaDB, EtiquetaMotor(),
                              FConfiguracion.Credencial, ACodigo, AMensaje, AIncluirDetalle);
}

std::string TFabricaConexionesUniDAC::EtiquetaMotor() const {
    return EtiquetaMotorBBDD(FConfiguracion.Perfil.Motor);
}

bool TFabricaConexionesUniDAC::TieneCredencial() const {
    return !FConfiguracion.Credencial.empty();
}

// The whole update runs under the lock. The new SSH part is validated on a candidate copy, so a
// rejected part changes nothing. An empty password keeps the current one, and an enabled tunnel
// with no password throws before any change.
void TFabricaConexionesUniDAC::ActualizarTunelSsh(const TPerfilTunelSsh& APerfil,
                                                  const std::string& ACredencial) {
    std::lock_guard bloqueo(FControlTunel);
    TPerfilConexion candidato = FConfiguracion.Perfil;
    candidato.Ssh = APerfil;
    ValidarPerfilSoportado(candidato);
    std::string clave = ACredencial.empty() ? FConfiguracion.CredencialSsh : ACredencial;
    if (APerfil.Habilitado && clave.empty())
        throw EArgumento("Falta la contraseña SSH.");
    // The cached tunnel is dropped when the password changes or MismoTunel fails. MismoTunel needs
    // both profiles enabled, so disabling SSH always drops it.
    if (clave != FConfiguracion.CredencialSsh || !MismoTunel(FConfiguracion.Perfil, candidato))
        SoltarTunel();
    FConfiguracion.Perfil.Ssh = APerfil;
    // The old SSH password is wiped before the new one is moved in.
    BorrarSecreto(FConfiguracion.CredencialSsh);
    FConfiguracion.CredencialSsh = std::move(clave);
}

bool TFabricaConexionesUniDAC::TieneCredencialSsh() const {
    std::lock_guard bloqueo(FControlTunel);
    return !FConfiguracion.CredencialSsh.empty();
}

std::shared_ptr<IFabricaConexionesUniDAC>
CrearFabricaConexiones(const TConfiguracionConexionResuelta& AConfiguracion,
                       const std::string& ARutaIni) {
    return std::make_shared<TFabricaConexionesUniDAC>(AConfiguracion, ARutaIni);
}

} // namespace almacora
