#include "perfiles/ConexionPerfilIni.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"
#include "perfiles/Cifrado.h"
#include "perfiles/ConexionPerfil.h"
#include "perfiles/ConfiguracionIni.h"
#include "perfiles/CredencialesConexion.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fmt/format.h>

namespace almacora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Seccion = SeccionPerfilIni;

std::string RutaObligatoria(const std::string& ARuta) {
    if (EsBlanco(ARuta)) {
        throw EArgumento("La ruta del perfil de conexión es obligatoria.");
    }
    return ARuta;
}

void ValidarPerfil(const TPerfilConexion& APerfil) {
    std::string mensaje;
    if (!ValidarPerfilConexion(APerfil, mensaje)) {
        throw EArgumento(fmt::format(fmt::runtime(FormatoPerfilNoValido), mensaje));
    }
}

// ASCII and Latin-1 capitals in lower case: enough for every yes/no word,
// "sí" included, to compare without regard to case.
std::u16string PlegarMayusculas(std::string_view ATexto) {
    std::u16string texto = Utf8AUtf16(ATexto);
    for (char16_t& c : texto) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return texto;
}

// A file that exists but lacks the profile's section is some other file given
// by mistake (or on purpose): it is neither read as defaults nor written to.
void ComprobarQueEsPerfil(const TArchivoIni& AArchivo) {
    if (AArchivo.Existe() && !AArchivo.TieneSeccion(Seccion)) {
        throw EArgumento(fmt::format(fmt::runtime(FormatoPerfilNoValido),
                                     fmt::format("el archivo {} no tiene la sección [{}]",
                                                 AArchivo.Ruta(), Seccion)));
    }
}

std::string Decimal(int AValor) {
    return std::to_string(AValor);
}

std::string TextoRecortado(const TArchivoIni& AArchivo, std::string_view AClave,
                           std::string_view APredeterminado = {}) {
    return Recortar(AArchivo.LeerTexto(Seccion, AClave, APredeterminado));
}

// Protected text written and read back: a value that does not come back the
// same would leave a password nobody can use.
void EscribirProtegida(TArchivoIni& AArchivo, std::string_view AClave, const std::string& AClaro) {
    const std::string protegida = CifrarClave(AClaro);
    AArchivo.Escribir(Seccion, AClave, protegida);
    if (AArchivo.LeerTexto(Seccion, AClave, "") != protegida) {
        throw EEntradaSalida("No se pudo guardar la credencial en el perfil de conexión.");
    }
}

} // namespace

TConfiguracionConexionResuelta::TConfiguracionConexionResuelta(
    TConfiguracionConexionResuelta&& AOtra)
    : Perfil(std::move(AOtra.Perfil)), ReferenciaCredencial(std::move(AOtra.ReferenciaCredencial)),
      ReferenciaCredencialAnterior(std::move(AOtra.ReferenciaCredencialAnterior)),
      Credencial(AOtra.Credencial), CredencialSsh(AOtra.CredencialSsh),
      ProcedeDeFormatoLegado(AOtra.ProcedeDeFormatoLegado) {
    AOtra.BorrarCredenciales();
}

TConfiguracionConexionResuelta&
TConfiguracionConexionResuelta::operator=(const TConfiguracionConexionResuelta& AOtra) {
    if (this == &AOtra) {
        return *this;
    }
    // Wiped first: a shorter password copied into the same buffer would leave
    // the tail of the old one behind.
    BorrarCredenciales();
    Perfil = AOtra.Perfil;
    ReferenciaCredencial = AOtra.ReferenciaCredencial;
    ReferenciaCredencialAnterior = AOtra.ReferenciaCredencialAnterior;
    Credencial = AOtra.Credencial;
    CredencialSsh = AOtra.CredencialSsh;
    ProcedeDeFormatoLegado = AOtra.ProcedeDeFormatoLegado;
    return *this;
}

TConfiguracionConexionResuelta&
TConfiguracionConexionResuelta::operator=(TConfiguracionConexionResuelta&& AOtra) {
    if (this != &AOtra) {
        *this = static_cast<const TConfiguracionConexionResuelta&>(AOtra);
        AOtra.BorrarCredenciales();
    }
    return *this;
}

void TConfiguracionConexionResuelta::BorrarCredenciales() {
    BorrarSecreto(Credencial);
    BorrarSecreto(CredencialSsh);
}

bool LeerBooleanoIni(const TArchivoIni& AArchivo, std::string_view ASeccion,
                     std::string_view AClave, bool APredeterminado) {
    const auto leido = AArchivo.Leer(ASeccion, AClave);
    if (!leido) {
        return APredeterminado;
    }
    const std::u16string valor = PlegarMayusculas(Recortar(*leido));
    for (const char* palabra : {"1", "true", "yes", "si", "sí", "on"}) {
        if (valor == PlegarMayusculas(palabra)) {
            return true;
        }
    }
    for (const char* palabra : {"0", "false", "no", "off"}) {
        if (valor == PlegarMayusculas(palabra)) {
            return false;
        }
    }
    throw EConversion(fmt::format("El valor {}.{} no es booleano.", ASeccion, AClave));
}

int LeerEnteroIni(const TArchivoIni& AArchivo, std::string_view ASeccion, std::string_view AClave,
                  int APredeterminado) {
    const std::string texto =
        Recortar(AArchivo.LeerTexto(ASeccion, AClave, Decimal(APredeterminado)));
    // An optional sign, then decimal digits and nothing else.
    std::string_view cifras = texto;
    if (cifras.starts_with('+') && cifras.size() > 1 && cifras[1] != '-') {
        cifras.remove_prefix(1);
    }
    int valor = 0;
    const auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), valor);
    if (cifras.empty() || error != std::errc() || fin != cifras.data() + cifras.size()) {
        throw EConversion(fmt::format("El valor {}.{} no es un número entero.", ASeccion, AClave));
    }
    return valor;
}

std::string SegmentoReferencia(std::string_view ATexto) {
    const std::string recortado = Recortar(ATexto);
    std::string segmento;
    const auto admitido = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_';
    };
    if (EsUtf8Valido(recortado)) {
        for (const char16_t c : Utf8AUtf16(recortado)) {
            segmento +=
                (c < 0x80 && admitido(static_cast<unsigned char>(c))) ? static_cast<char>(c) : '_';
        }
    } else {
        // A file name that is not UTF-8: one "_" for each byte that is not admitted.
        for (const char c : recortado) {
            segmento += admitido(static_cast<unsigned char>(c)) ? c : '_';
        }
    }
    return segmento.empty() ? "predeterminado" : segmento;
}

std::string IdentificadorPerfilArchivo(const std::string& ARuta) {
    std::string nombre = fs::path(ARuta).filename().string();
    const auto punto = nombre.rfind('.');
    if (punto != std::string::npos) {
        nombre.erase(punto);
    }
    return SegmentoReferencia(nombre);
}

std::string ReferenciaCredencialSimple(std::string_view AId) {
    return std::string(PrefijoReferenciaCredencial) + SegmentoReferencia(AId);
}

std::string ReferenciaCredencialPerfil(std::string_view AId, const std::string& ARuta) {
    std::error_code ec;
    const fs::path absoluta = fs::absolute(fs::path(ARuta), ec);
    if (ec) {
        throw EEntradaSalida(fmt::format("No se pudo resolver la ruta {}.", ARuta));
    }
    // Resolved by text: links are not followed, so the reference does not move
    // when a link changes target.
    const std::string ruta = MayusculasAscii(absoluta.lexically_normal().string());
    const auto resumen = Sha256(ruta);
    return ReferenciaCredencialSimple(AId) + "/" + HexadecimalMinusculas(resumen.data(), 8);
}

void ComprobarReferenciaPropia(std::string_view AReferencia) {
    if (!EmpiezaSinMayusculasAscii(AReferencia, PrefijoReferenciaCredencial)) {
        throw EArgumento("La referencia de credencial no pertenece a Almacora.");
    }
}

void ComprobarReferenciaCredencial(std::string_view AReferencia) {
    if (EsBlanco(AReferencia)) {
        throw EArgumento("La referencia de credencial es obligatoria.");
    }
}

TConfiguracionConexionResuelta LeerConfiguracionConexion(const std::string& ARuta) {
    return LeerConfiguracionConexion(ARuta, AlmacenCredencialesSistema());
}

TConfiguracionConexionResuelta LeerConfiguracionConexion(const std::string& ARuta,
                                                         IAlmacenCredenciales& AAlmacen) {
    RutaObligatoria(ARuta);
    TConfiguracionConexionResuelta resultado;
    NormalizarArchivoIni(ARuta);
    const TArchivoIni archivo(ARuta);
    ComprobarQueEsPerfil(archivo);

    const std::string textoMotor = TextoRecortado(archivo, "Motor");
    TMotorBBDD motor = mbMariaDB;
    if (!textoMotor.empty() && !IntentarLeerMotorBBDD(textoMotor, motor)) {
        throw EConversion(
            fmt::format("El motor de base de datos \"{}\" no está soportado.", textoMotor));
    }
    TPerfilConexion& perfil = resultado.Perfil;
    perfil = PerfilPredeterminado(motor);

    perfil.Id = archivo.LeerTexto(Seccion, "ProfileId", IdentificadorPerfilArchivo(ARuta));
    perfil.Servidor = archivo.LeerTexto(Seccion, "HostName", "127.0.0.1");
    perfil.Puerto = LeerEnteroIni(archivo, Seccion, "Puerto", perfil.Puerto);
    perfil.BaseDatos = archivo.LeerTexto(Seccion, "Database", "remesial");
    perfil.Esquema = archivo.LeerTexto(Seccion, "Schema", perfil.Esquema);
    perfil.Usuario = archivo.LeerTexto(Seccion, "User", "root");
    perfil.Ssh.Habilitado = LeerBooleanoIni(archivo, Seccion, "ssh", false);
    perfil.Ssh.Servidor = TextoRecortado(archivo, "hostssh");
    perfil.Ssh.Puerto = LeerEnteroIni(archivo, Seccion, "portssh", 22);
    perfil.Ssh.Usuario = TextoRecortado(archivo, "userssh");
    perfil.Ssh.Huella = TextoRecortado(archivo, "huellassh");

    const std::string passh = TextoRecortado(archivo, "passh");
    if (!passh.empty()) {
        resultado.CredencialSsh = DescifrarClave(passh);
    }
    if (perfil.Ssh.Habilitado && resultado.CredencialSsh.empty()) {
        throw EConversion("Falta una contraseña SSH cifrada válida.");
    }

    const std::string textoSsl = archivo.LeerTexto(Seccion, "SSLMode", "desactivado");
    if (!IntentarLeerModoSSL(textoSsl, perfil.SSL)) {
        throw EConversion(fmt::format("El modo SSL \"{}\" no está soportado.", textoSsl));
    }
    perfil.TimeoutConexionSeg = LeerEnteroIni(archivo, Seccion, "ConnectionTimeout", 5);
    perfil.TimeoutComandoSeg = LeerEnteroIni(archivo, Seccion, "CommandTimeout", 30);
    perfil.Pool.Habilitado = LeerBooleanoIni(archivo, Seccion, "Pooling", true);
    perfil.Pool.MinimoConexiones = LeerEnteroIni(archivo, Seccion, "PoolMin", 3);
    perfil.Pool.MaximoConexiones = LeerEnteroIni(archivo, Seccion, "PoolMax", 60);
    perfil.Pool.TiempoEsperaSeg = LeerEnteroIni(archivo, Seccion, "PoolWaitTimeout", 15);
    perfil.Pool.TiempoVidaSeg = LeerEnteroIni(archivo, Seccion, "PoolLifetime", 0);
    perfil.Pool.Validar = LeerBooleanoIni(archivo, Seccion, "PoolValidate", true);
    perfil.RutaCertificadoCA = archivo.LeerTexto(Seccion, "SSLCACert", "");
    perfil.RutaCertificadoCliente = archivo.LeerTexto(Seccion, "SSLCert", "");
    perfil.RutaClavePrivada = archivo.LeerTexto(Seccion, "SSLKey", "");

    const std::string simple = ReferenciaCredencialSimple(perfil.Id);
    const std::string referencia = TextoRecortado(archivo, "CredentialRef");
    const bool derivada = referencia.empty() || IgualesSinMayusculasAscii(referencia, simple);
    resultado.ReferenciaCredencial =
        derivada ? ReferenciaCredencialPerfil(perfil.Id, ARuta) : referencia;
    ComprobarReferenciaPropia(resultado.ReferenciaCredencial);

    const std::string passwordEn = TextoRecortado(archivo, "PasswordEn");
    if (!passwordEn.empty()) {
        resultado.Credencial = DescifrarClave(passwordEn);
        if (resultado.Credencial.empty()) {
            throw EConversion("La credencial de conexión legada no se puede descifrar.");
        }
    } else if (AAlmacen.Leer(resultado.ReferenciaCredencial, resultado.Credencial)) {
        resultado.ProcedeDeFormatoLegado = true;
    } else if (derivada && AAlmacen.Leer(simple, resultado.Credencial)) {
        resultado.ReferenciaCredencialAnterior = simple;
        resultado.ProcedeDeFormatoLegado = true;
    }

    ValidarPerfil(perfil);
    return resultado;
}

void GuardarConfiguracionConexion(const std::string& ARuta,
                                  const TConfiguracionConexionResuelta& AConfiguracion) {
    GuardarConfiguracionConexion(ARuta, AConfiguracion, AlmacenCredencialesSistema());
}

void GuardarConfiguracionConexion(const std::string& ARuta,
                                  const TConfiguracionConexionResuelta& AConfiguracion,
                                  IAlmacenCredenciales& AAlmacen) {
    RutaObligatoria(ARuta);
    const TPerfilConexion& perfil = AConfiguracion.Perfil;
    ValidarPerfil(perfil);
    if (perfil.Ssh.Habilitado && AConfiguracion.CredencialSsh.empty()) {
        throw EArgumento("Falta la contraseña SSH.");
    }
    ComprobarReferenciaPropia(AConfiguracion.ReferenciaCredencial);

    // The whole document changes in memory; the file is replaced once at the end.
    TArchivoIni archivo(ARuta);
    ComprobarQueEsPerfil(archivo);
    const auto escribir = [&archivo](std::string_view AClave, const std::string& AValor) {
        archivo.Escribir(Seccion, AClave, AValor);
    };
    escribir("ProfileId", perfil.Id);
    escribir("Motor", EtiquetaMotorBBDD(perfil.Motor));
    escribir("HostName", perfil.Servidor);
    escribir("Puerto", Decimal(perfil.Puerto));
    escribir("Database", perfil.BaseDatos);
    escribir("Schema", perfil.Esquema);
    escribir("User", perfil.Usuario);
    escribir("SSLMode", NombreModoSSL(perfil.SSL));
    escribir("ConnectionTimeout", Decimal(perfil.TimeoutConexionSeg));
    escribir("CommandTimeout", Decimal(perfil.TimeoutComandoSeg));
    escribir("Pooling", perfil.Pool.Habilitado ? "1" : "0");
    escribir("PoolMin", Decimal(perfil.Pool.MinimoConexiones));
    escribir("PoolMax", Decimal(perfil.Pool.MaximoConexiones));
    escribir("PoolWaitTimeout", Decimal(perfil.Pool.TiempoEsperaSeg));
    escribir("PoolLifetime", Decimal(perfil.Pool.TiempoVidaSeg));
    escribir("PoolValidate", perfil.Pool.Validar ? "1" : "0");
    escribir("SSLCACert", perfil.RutaCertificadoCA);
    escribir("SSLCert", perfil.RutaCertificadoCliente);
    escribir("SSLKey", perfil.RutaClavePrivada);
    escribir("CredentialRef", AConfiguracion.ReferenciaCredencial);

    if (!AConfiguracion.CredencialSsh.empty()) {
        EscribirProtegida(archivo, "passh", AConfiguracion.CredencialSsh);
    } else {
        archivo.Eliminar(Seccion, "passh");
    }
    escribir("hostssh", perfil.Ssh.Servidor);
    escribir("portssh", Decimal(perfil.Ssh.Puerto));
    escribir("userssh", perfil.Ssh.Usuario);
    escribir("huellassh", perfil.Ssh.Huella);
    escribir("ssh", perfil.Ssh.Habilitado ? "true" : "false");

    if (!AConfiguracion.Credencial.empty()) {
        EscribirProtegida(archivo, "PasswordEn", AConfiguracion.Credencial);
    } else {
        archivo.Eliminar(Seccion, "PasswordEn");
        if (archivo.Contiene(Seccion, "PasswordEn")) {
            throw EEntradaSalida("No se pudo retirar la credencial legada del perfil de conexión.");
        }
    }
    archivo.Guardar();

    const std::string& anterior = AConfiguracion.ReferenciaCredencialAnterior;
    if (!anterior.empty() &&
        !IgualesSinMayusculasAscii(anterior, AConfiguracion.ReferenciaCredencial)) {
        AAlmacen.Eliminar(anterior);
    }
}

} // namespace almacora
