/*
 * Checks connection profiles and converts engine and SSL modes to and from text. Text is
 * normalised by NormalizarAlias and looked up in alias tables, while names and labels come from
 * switches whose outputs normalise back to those aliases. PerfilPredeterminado fills per-engine
 * defaults; ValidarPerfilConexion runs the rules in a fixed order and reports only the first one
 * broken. CapacidadesMotorBBDD returns a fixed capability row per engine and throws for any other
 * value.
 */
#include "perfiles/ConexionPerfil.h"

#include "comun/Errores.h"
#include "comun/Servidores.h"
#include "comun/Texto.h"

#include <array>
#include <initializer_list>

namespace almacora {

namespace {

constexpr const char* MotorNoReconocido = "Motor de base de datos no reconocido.";

// Values outside the three engines, such as a cast integer, are refused.
bool EsMotorConocido(TMotorBBDD AMotor) {
    return AMotor == mbMariaDB || AMotor == mbPostgreSQL || AMotor == mbSQLServer;
}

// Treats every value not above sslVerificarCompleto as a known mode.
bool EsModoSSLConocido(TModoSSLConexion AModo) {
    return AModo <= sslVerificarCompleto;
}

template <typename T> struct TAlias {
    T Valor;
    std::initializer_list<const char*> Nombres;
};

// Looked up in row order; the first row listing the normalised name wins.
const std::array<TAlias<TMotorBBDD>, 3> AliasMotor{{
    {mbMariaDB, {"mariadb", "maria", "mysql"}},
    {mbPostgreSQL, {"postgresql", "postgres", "pgsql", "postgre"}},
    {mbSQLServer, {"sqlserver", "mssql", "sqlsrv"}},
}};

// Matched after normalising, so "Verify-Full" or "VERIFY_FULL" both become sslVerificarCompleto;
// "si" matches only without an accent, since non-ASCII letters are left unchanged.
const std::array<TAlias<TModoSSLConexion>, 5> AliasModoSSL{{
    {sslDesactivado,
     {"desactivado", "deshabilitado", "disabled", "disable", "off", "none", "no", "false"}},
    {sslPreferido, {"preferido", "preferred", "prefer"}},
    {sslRequerido, {"requerido", "required", "require", "on", "yes", "si", "true"}},
    {sslVerificarCA, {"verificarca", "verifyca", "ca"}},
    {sslVerificarCompleto, {"verificarcompleto", "verifyfull", "full"}},
}};

template <typename T, std::size_t N>
bool BuscarAlias(const std::array<TAlias<T>, N>& ATabla, std::string_view ATexto, T& AValor) {
    const std::string normalizado = NormalizarAlias(ATexto);
    for (const auto& fila : ATabla)
        for (const char* nombre : fila.Nombres)
            if (normalizado == nombre) {
                AValor = fila.Valor;
                return true;
            }
    return false;
}

bool PuertoValido(int APuerto) {
    return APuerto >= 1 && APuerto <= 65535;
}

bool HuellaValida(const std::string& AHuella) {
    // 50 characters as the fingerprint shows them, not bytes.
    return AHuella.starts_with("SHA256:") && EsUtf8Valido(AHuella) && LongitudUtf16(AHuella) == 50;
}

// The first rule broken, or nullptr. The order of the checks is the rule order.
const char* PrimeraReglaIncumplida(const TPerfilConexion& P) {
    // The engine comes first because later rules, the schema and the SSH tunnel, depend on it.
    if (!EsMotorConocido(P.Motor))
        return "El motor de base de datos no es válido";
    if (EsBlanco(P.Id))
        return "El identificador del perfil es obligatorio";
    if (EsBlanco(P.Servidor))
        return "El servidor es obligatorio";
    if (!EsServidorValido(P.Servidor))
        return MensajeServidorNoValido;
    if (!PuertoValido(P.Puerto))
        return "El puerto debe estar entre 1 y 65535";
    if (EsBlanco(P.BaseDatos))
        return "La base de datos es obligatoria";
    // MariaDB is the only engine that may leave the schema blank.
    if ((P.Motor == mbPostgreSQL || P.Motor == mbSQLServer) && EsBlanco(P.Esquema))
        return "El esquema es obligatorio para el motor seleccionado";
    if (EsBlanco(P.Usuario))
        return "El usuario es obligatorio";
    if (!EsModoSSLConocido(P.SSL))
        return "El modo SSL no es válido";
    if (P.TimeoutConexionSeg <= 0)
        return "El timeout de conexión debe ser mayor que cero";
    if (P.TimeoutComandoSeg <= 0)
        return "El timeout de comando debe ser mayor que cero";

    // These limits apply even with the pool disabled, so a disabled pool with a negative value
    // still fails.
    const auto& pool = P.Pool;
    if (pool.MinimoConexiones < 0)
        return "El mínimo del pool no puede ser negativo";
    if (pool.MaximoConexiones < 0)
        return "El máximo del pool no puede ser negativo";
    if (pool.TiempoEsperaSeg < 0)
        return "La espera del pool no puede ser negativa";
    if (pool.TiempoVidaSeg < 0)
        return "La vida de una conexión no puede ser negativa";
    if (pool.TiempoVidaSeg > 2147483)
        return "La vida de una conexión supera el máximo admitido";
    // Only an enabled pool needs a nonzero maximum and wait; a disabled pool with maximum 0
    // passes.
    if (pool.Habilitado) {
        if (pool.MaximoConexiones == 0)
            return "El máximo del pool debe ser mayor que cero";
        if (pool.MinimoConexiones > pool.MaximoConexiones)
            return "El mínimo del pool no puede superar al máximo";
        if (pool.TiempoEsperaSeg == 0)
            return "La espera del pool debe ser mayor que cero";
    }

    const bool sinCA = EsBlanco(P.RutaCertificadoCA);
    const bool sinCliente = EsBlanco(P.RutaCertificadoCliente);
    const bool sinClave = EsBlanco(P.RutaClavePrivada);
    // Certificates are refused when SSL is off, even though nothing would use them.
    if (P.SSL == sslDesactivado && (!sinCA || !sinCliente || !sinClave))
        return "No se admiten certificados con SSL desactivado";
    // sslPreferido and sslRequerido may omit the CA; only the two verifying modes need it.
    if ((P.SSL == sslVerificarCA || P.SSL == sslVerificarCompleto) && sinCA)
        return "La verificación SSL necesita un certificado de CA";
    // Both blank or both set; one without the other is refused in every SSL mode.
    if (sinCliente != sinClave)
        return "El certificado de cliente y su clave deben indicarse juntos";

    const auto& ssh = P.Ssh;
    // The tunnel is only accepted for MariaDB, which also covers profiles read from the "mysql"
    // alias.
    if (ssh.Habilitado) {
        if (P.Motor != mbMariaDB)
            return "El túnel SSH está disponible para MySQL y MariaDB.";
        if (EsBlanco(ssh.Servidor) || EsBlanco(ssh.Usuario))
            return "El túnel SSH requiere hostssh y userssh.";
        if (!EsServidorValido(ssh.Servidor))
            return MensajeServidorSshNoValido;
        if (!PuertoValido(ssh.Puerto))
            return "El puerto SSH debe estar entre 1 y 65535.";
        if (!HuellaValida(ssh.Huella))
            return "Indica la huella SHA256 confirmada del servidor SSH.";
    }
    return nullptr;
}

} // namespace

// Example: PostgreSQL gets id "postgresql", port 5432, schema "public" and SSL preferred, while
// MariaDB switches SSL to disabled and leaves the schema unset.
TPerfilConexion PerfilPredeterminado(TMotorBBDD AMotor) {
    if (!EsMotorConocido(AMotor))
        throw EFueraDeRango(MotorNoReconocido);

    TPerfilConexion p;
    p.Motor = AMotor;
    p.Servidor = "localhost";
    p.SSL = sslPreferido;
    p.TimeoutConexionSeg = 15;
    p.TimeoutComandoSeg = 30;
    // Disabled, but with values that already meet the enabled-pool rules, so turning it on needs
    // no other change.
    p.Pool = {.Habilitado = false,
              .Validar = true,
              .MinimoConexiones = 0,
              .MaximoConexiones = 60,
              .TiempoEsperaSeg = 15,
              .TiempoVidaSeg = 300};
    p.Ssh.Habilitado = false;
    // Preset so that enabling the tunnel needs only host, user and fingerprint.
    p.Ssh.Puerto = 22;
    switch (AMotor) {
    case mbMariaDB:
        p.Id = "mariadb";
        p.Puerto = 3306;
        p.SSL = sslDesactivado;
        break;
    case mbPostgreSQL:
        p.Id = "postgresql";
        p.Puerto = 5432;
        p.Esquema = "public";
        break;
    case mbSQLServer:
        p.Id = "sqlserver";
        p.Puerto = 1433;
        p.Esquema = "dbo";
        break;
    }
    return p;
}

// Example: " Verify_CA " is trimmed, lowercased to "verify_ca", then loses the underscore to give
// "verifyca".
std::string NormalizarAlias(std::string_view ATexto) {
    const std::string minusculas = MinusculasAscii(Recortar(ATexto));
    std::string resultado;
    resultado.reserve(minusculas.size());
    for (char c : minusculas)
        if (c != '\t' && c != ' ' && c != '-' && c != '_')
            resultado += c;
    return resultado;
}

bool IntentarLeerMotorBBDD(std::string_view ATexto, TMotorBBDD& AMotor) {
    return BuscarAlias(AliasMotor, ATexto, AMotor);
}

// Each label normalises to one of the engine aliases, for example "SQL Server" to "sqlserver", so
// it can be read back.
std::string EtiquetaMotorBBDD(TMotorBBDD AMotor) {
    switch (AMotor) {
    case mbMariaDB:
        return "MariaDB";
    case mbPostgreSQL:
        return "PostgreSQL";
    case mbSQLServer:
        return "SQL Server";
    }
    // Reached only for values outside the three engines.
    return "Desconocido";
}

bool IntentarLeerModoSSL(std::string_view ATexto, TModoSSLConexion& AModo) {
    return BuscarAlias(AliasModoSSL, ATexto, AModo);
}

// Names read back through IntentarLeerModoSSL: "verificar-ca" normalises to "verificarca".
std::string NombreModoSSL(TModoSSLConexion AModo) {
    switch (AModo) {
    case sslDesactivado:
        return "desactivado";
    case sslPreferido:
        return "preferido";
    case sslRequerido:
        return "requerido";
    case sslVerificarCA:
        return "verificar-ca";
    case sslVerificarCompleto:
        return "verificar-completo";
    }
    return "desconocido";
}

bool ValidarPerfilConexion(const TPerfilConexion& APerfil, std::string& AMensaje) {
    const char* mensaje = PrimeraReglaIncumplida(APerfil);
    // The message is emptied on success, so no stale text from an earlier call remains.
    AMensaje = mensaje ? mensaje : "";
    return mensaje == nullptr;
}

// The flags follow the field order of TCapacidadesMotorBBDD after the engine.
TCapacidadesMotorBBDD CapacidadesMotorBBDD(TMotorBBDD AMotor) {
    switch (AMotor) {
    case mbMariaDB:
        return {AMotor, false, false, false, false, false, true, false, true, true};
    case mbPostgreSQL:
        return {AMotor, true, true, true, true, true, true, true, true, true};
    case mbSQLServer:
        return {AMotor, true, false, false, true, true, false, false, true, true};
    }
    // Reached only for a value outside the three engines, such as a cast integer.
    throw EFueraDeRango(MotorNoReconocido);
}

} // namespace almacora
