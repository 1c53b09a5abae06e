/*
 * Reads and writes a connection profile's INI section and resolves its passwords. The table
 * ClavesPerfil ties each key to a field of TConfiguracionConexionResuelta through an accessor and
 * a kind. LeerClave and EscribirClave convert one key by its kind; LeerClaves walks a span of the
 * table in its order, and EscribirClaves writes every row sorted by OrdenEscritura. Reading
 * repairs the file in memory, reads the engine first, resets the profile to that engine's
 * defaults, reads the other keys, then finds the database password in the file or the credential
 * store. Saving validates, rewrites every key, replaces the file, and only then deletes an older
 * store entry.
 */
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
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <variant>
#include <vector>

namespace almacora {

namespace fs = std::filesystem;

namespace {

// Every key this file reads or writes lives in this one section.
constexpr std::string_view Seccion = SeccionPerfilIni;
// Saves that keep meeting another writer's changes give up after this many.
constexpr int IntentosGuardado = 5;

// Returns its argument unchanged, so the check can sit inside an initializer, as in the
// TArchivoIni constructor call of the path overload.
const std::string& RutaObligatoria(const std::string& ARuta) {
    if (EsBlanco(ARuta)) {
        throw EArgumento("La ruta del perfil de conexión es obligatoria.");
    }
    return ARuta;
}

// Turns ValidarPerfilConexion's message into an EArgumento built from the shared format.
void ValidarPerfil(const TPerfilConexion& APerfil) {
    std::string mensaje;
    if (!ValidarPerfilConexion(APerfil, mensaje)) {
        throw EArgumento(fmt::format(fmt::runtime(FormatoPerfilNoValido), mensaje));
    }
}

// ASCII and Latin-1 capitals in lower case: enough for every yes/no word,
// "sí" included, to compare without regard to case.
std::u16string PlegarMayusculas(std::string_view ATexto) {
    // Folding works on UTF-16 code units, so "Í" (one unit, 0xCD) becomes "í" (0xED) and "SÍ"
    // matches "sí"; 0xD7 is skipped because it is not a letter.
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
        throw EArgumento(fmt::format(
            fmt::runtime(FormatoPerfilNoValido),
            fmt::format("el archivo {} no tiene la sección [{}]", AArchivo.Ruta(), Seccion)));
    }
}

// Integers are written and used as defaults in plain decimal, so LeerEnteroIni can parse a default
// it gets back from LeerTexto.
std::string Decimal(int AValor) {
    return std::to_string(AValor);
}

std::string TextoRecortado(const TArchivoIni& AArchivo, std::string_view AClave,
                           std::string_view APredeterminado = {}) {
    // The default is trimmed as well as the value read.
    return Recortar(AArchivo.LeerTexto(Seccion, AClave, APredeterminado));
}

// Protected text written and read back: a value that does not come back the
// same would leave a password nobody can use.
void EscribirProtegida(TArchivoIni& AArchivo, std::string_view AClave, const std::string& AClaro) {
    // The written text is compared with what the document returns; a mismatch raises before
    // anything reaches the disk.
    const std::string protegida = CifrarClave(AClaro);
    AArchivo.Escribir(Seccion, AClave, protegida);
    if (AArchivo.LeerTexto(Seccion, AClave, "") != protegida) {
        throw EEntradaSalida("No se pudo guardar la credencial en el perfil de conexión.");
    }
}

// ---- The profile's keys --------------------------------------------------------

// How a key's text becomes its field and back.
enum TTipoClave : std::uint8_t {
    tcMotor,          // EtiquetaMotorBBDD's names; empty means MariaDB
    tcTexto,          // taken as read
    tcTextoRecortado, // blanks at both ends removed
    tcEntero,
    tcSiNo,        // written "1"/"0"
    tcSiNoPalabra, // written "true"/"false"
    tcModoSSL,     // NombreModoSSL's names
    tcProtegida,   // protected password; the key is removed when there is none
};

using TCampoClave = std::variant<std::string*, int*, bool*, TMotorBBDD*, TModoSSLConexion*>;
using TConfiguracion = TConfiguracionConexionResuelta;

// One row of the key table: the key's name, how it converts, its default when absent, its place
// when writing, and the accessor that finds its field.
struct TClavePerfil {
    std::string_view Clave;
    TTipoClave Tipo;
    // The key's value when it is absent; null keeps what the field already holds
    // (the engine's port and schema, the file's own identifier).
    const char* Predeterminado;
    // Must be distinct across rows, because the writer sorts on it alone with an unstable sort.
    int OrdenEscritura;
    // The pointer type it returns must match Tipo, because LeerClave and EscribirClave use
    // std::get, which throws std::bad_variant_access on a mismatch.
    TCampoClave (*Campo)(TConfiguracion&);
};

// Every key of the section in the order the reader reads them; the writer writes
// them in OrdenEscritura. A new key is one more row.
// clang-format off
constexpr TClavePerfil ClavesPerfil[] = {
    {"Motor", tcMotor, "", 2, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Motor; }},
    {"ProfileId", tcTexto, nullptr, 1, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Id; }},
    {"HostName", tcTexto, "127.0.0.1", 3, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Servidor; }},
    {"Puerto", tcEntero, nullptr, 4, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Puerto; }},
    {"Database", tcTexto, "remesial", 5, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.BaseDatos; }},
    {"Schema", tcTexto, nullptr, 6, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Esquema; }},
    {"User", tcTexto, "root", 7, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Usuario; }},
    {"ssh", tcSiNoPalabra, "0", 26, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Ssh.Habilitado; }},
    {"hostssh", tcTextoRecortado, "", 22, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Ssh.Servidor; }},
    {"portssh", tcEntero, "22", 23, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Ssh.Puerto; }},
    {"userssh", tcTextoRecortado, "", 24, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Ssh.Usuario; }},
    {"huellassh", tcTextoRecortado, "", 25, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Ssh.Huella; }},
    {"passh", tcProtegida, "", 21, [](TConfiguracion& c) -> TCampoClave { return &c.CredencialSsh; }},
    {"SSLMode", tcModoSSL, "desactivado", 8, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.SSL; }},
    {"ConnectionTimeout", tcEntero, "5", 9, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.TimeoutConexionSeg; }},
    {"CommandTimeout", tcEntero, "30", 10, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.TimeoutComandoSeg; }},
    {"Pooling", tcSiNo, "1", 11, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Pool.Habilitado; }},
    {"PoolMin", tcEntero, "3", 12, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Pool.MinimoConexiones; }},
    {"PoolMax", tcEntero, "60", 13, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Pool.MaximoConexiones; }},
    {"PoolWaitTimeout", tcEntero, "15", 14, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Pool.TiempoEsperaSeg; }},
    {"PoolLifetime", tcEntero, "0", 15, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Pool.TiempoVidaSeg; }},
    {"PoolValidate", tcSiNo, "1", 16, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.Pool.Validar; }},
    {"SSLCACert", tcTexto, "", 17, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.RutaCertificadoCA; }},
    {"SSLCert", tcTexto, "", 18, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.RutaCertificadoCliente; }},
    {"SSLKey", tcTexto, "", 19, [](TConfiguracion& c) -> TCampoClave { return &c.Perfil.RutaClavePrivada; }},
    // Resolved by the reader itself (the reference in force and the password's
    // sources); listed for the writer.
    {"CredentialRef", tcTextoRecortado, "", 20, [](TConfiguracion& c) -> TCampoClave { return &c.ReferenciaCredencial; }},
    {"PasswordEn", tcProtegida, "", 27, [](TConfiguracion& c) -> TCampoClave { return &c.Credencial; }},
};
// clang-format on

// Reads one key into its field by its kind.
void LeerClave(const TArchivoIni& AArchivo, const TClavePerfil& AClave,
               TConfiguracion& AResultado) {
    // The accessor points into AResultado, so each case below writes the field in place.
    const TCampoClave campo = AClave.Campo(AResultado);
    const auto texto = [&](std::string_view APredeterminado) {
        return AArchivo.LeerTexto(Seccion, AClave.Clave, APredeterminado);
    };
    switch (AClave.Tipo) {
    case tcMotor: {
        const std::string nombre = Recortar(texto(AClave.Predeterminado));
        TMotorBBDD& motor = *std::get<TMotorBBDD*>(campo);
        // Set before parsing so that an empty name leaves MariaDB; a name that fails to parse
        // raises instead.
        motor = mbMariaDB;
        if (!nombre.empty() && !IntentarLeerMotorBBDD(nombre, motor)) {
            throw EConversion(
                fmt::format("El motor de base de datos \"{}\" no está soportado.", nombre));
        }
        break;
    }
    case tcTexto: {
        std::string& valor = *std::get<std::string*>(campo);
        // With a null default, the field's current value is the default. This is how ProfileId
        // keeps the Id taken from the file name when the key is absent.
        valor = texto(AClave.Predeterminado ? AClave.Predeterminado : valor);
        break;
    }
    case tcTextoRecortado:
        *std::get<std::string*>(campo) = Recortar(texto(AClave.Predeterminado));
        break;
    case tcEntero: {
        int& valor = *std::get<int*>(campo);
        valor = LeerEnteroIni(AArchivo, Seccion, AClave.Clave,
                              AClave.Predeterminado ? std::atoi(AClave.Predeterminado) : valor);
        break;
    }
    case tcSiNo:
    case tcSiNoPalabra:
        *std::get<bool*>(campo) = LeerBooleanoIni(AArchivo, Seccion, AClave.Clave,
                                                  std::string_view(AClave.Predeterminado) == "1");
        break;
    case tcModoSSL: {
        const std::string nombre = texto(AClave.Predeterminado);
        // IntentarLeerModoSSL writes the field only on success; on failure the read raises.
        if (!IntentarLeerModoSSL(nombre, *std::get<TModoSSLConexion*>(campo))) {
            throw EConversion(fmt::format("El modo SSL \"{}\" no está soportado.", nombre));
        }
        break;
    }
    case tcProtegida: {
        const std::string protegida = Recortar(texto(AClave.Predeterminado));
        // An empty value leaves the field as it was, so a missing key leaves the password empty
        // rather than failing.
        if (!protegida.empty()) {
            *std::get<std::string*>(campo) = DescifrarClave(protegida);
        }
        break;
    }
    }
}

// Reads the keys from ADesde to AHasta, both included, in the table's order.
void LeerClaves(const TArchivoIni& AArchivo, TConfiguracion& AResultado, std::string_view ADesde,
                std::string_view AHasta) {
    // Only rows from ADesde through AHasta in table order are read; a row placed outside every
    // span the reader passes is written but never read back by LeerClaves.
    bool dentro = false;
    for (const TClavePerfil& clave : ClavesPerfil) {
        dentro = dentro || clave.Clave == ADesde;
        if (dentro) {
            LeerClave(AArchivo, clave, AResultado);
        }
        if (clave.Clave == AHasta) {
            // Returning at AHasta stops the walk, so rows after it stay unread even when the span
            // was never entered.
            return;
        }
    }
}

void EscribirClave(TArchivoIni& AArchivo, const TClavePerfil& AClave, TConfiguracion& AOrigen) {
    const TCampoClave campo = AClave.Campo(AOrigen);
    switch (AClave.Tipo) {
    case tcMotor:
        AArchivo.Escribir(Seccion, AClave.Clave, EtiquetaMotorBBDD(*std::get<TMotorBBDD*>(campo)));
        break;
    case tcTexto:
    case tcTextoRecortado:
        AArchivo.Escribir(Seccion, AClave.Clave, *std::get<std::string*>(campo));
        break;
    case tcEntero:
        AArchivo.Escribir(Seccion, AClave.Clave, Decimal(*std::get<int*>(campo)));
        break;
    case tcSiNo:
        AArchivo.Escribir(Seccion, AClave.Clave, *std::get<bool*>(campo) ? "1" : "0");
        break;
    case tcSiNoPalabra:
        AArchivo.Escribir(Seccion, AClave.Clave, *std::get<bool*>(campo) ? "true" : "false");
        break;
    case tcModoSSL:
        AArchivo.Escribir(Seccion, AClave.Clave,
                          NombreModoSSL(*std::get<TModoSSLConexion*>(campo)));
        break;
    case tcProtegida: {
        const std::string& clara = *std::get<std::string*>(campo);
        // An empty password removes the key instead of writing a protected empty text, and the
        // removal is checked.
        if (!clara.empty()) {
            EscribirProtegida(AArchivo, AClave.Clave, clara);
            break;
        }
        AArchivo.Eliminar(Seccion, AClave.Clave);
        if (AArchivo.Contiene(Seccion, AClave.Clave)) {
            throw EEntradaSalida("No se pudo retirar la credencial legada del perfil de conexión.");
        }
        break;
    }
    }
}

void EscribirClaves(TArchivoIni& AArchivo, const TConfiguracion& AConfiguracion) {
    std::vector<const TClavePerfil*> orden;
    for (const TClavePerfil& clave : ClavesPerfil) {
        orden.push_back(&clave);
    }
    // Sorting by the projection gives ProfileId (1) first, then Motor (2), and PasswordEn (27)
    // last.
    std::ranges::sort(orden, {}, &TClavePerfil::OrdenEscritura);
    // The fields are only read here; the table's accessors serve reading and writing.
    auto& origen = const_cast<TConfiguracion&>(AConfiguracion);
    for (const TClavePerfil* clave : orden) {
        EscribirClave(AArchivo, *clave, origen);
    }
}

} // namespace

// Perfil and the references are moved; the two passwords are copied so the source can be wiped
// afterwards.
TConfiguracionConexionResuelta::TConfiguracionConexionResuelta(
    TConfiguracionConexionResuelta&& AOtra)
    : Perfil(std::move(AOtra.Perfil)), ReferenciaCredencial(std::move(AOtra.ReferenciaCredencial)),
      ReferenciaCredencialAnterior(std::move(AOtra.ReferenciaCredencialAnterior)),
      Credencial(AOtra.Credencial), CredencialSsh(AOtra.CredencialSsh),
      ProcedeDeFormatoLegado(AOtra.ProcedeDeFormatoLegado) {
    // Leaves the source without passwords after the move.
    AOtra.BorrarCredenciales();
}

TConfiguracionConexionResuelta&
TConfiguracionConexionResuelta::operator=(const TConfiguracionConexionResuelta& AOtra) {
    // Without this check, the wipe below would erase the source's passwords before they were
    // copied.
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
    // Delegates to the copy assignment, which wipes the target first, then wipes the source.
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
    // Absence is told apart from an empty value: a key present but empty reaches the word lists
    // and raises.
    const auto leido = AArchivo.Leer(ASeccion, AClave);
    if (!leido) {
        return APredeterminado;
    }
    // The value is trimmed and folded; for example, " Sí " folds to "sí" and returns true, while
    // "2" matches neither list and raises.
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
    // An absent key yields the default's decimal text, which is then parsed like any other value.
    const std::string texto =
        Recortar(AArchivo.LeerTexto(ASeccion, AClave, Decimal(APredeterminado)));
    // An optional sign, then decimal digits and nothing else.
    std::string_view cifras = texto;
    // std::from_chars accepts no leading "+", so one is dropped: "+5" becomes "5". "+-5" and a
    // lone "+" are left as they are, so the parse rejects them.
    if (cifras.starts_with('+') && cifras.size() > 1 && cifras[1] != '-') {
        cifras.remove_prefix(1);
    }
    int valor = 0;
    const auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), valor);
    // Empty text, overflow (for example "99999999999" gives result_out_of_range), and trailing
    // characters such as "12abc" all raise.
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
        // Each UTF-16 code unit outside the admitted set becomes one "_": "año" becomes "a_o" and
        // "Mi perfil" becomes "Mi_perfil".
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
    // A text that trims to nothing still gives a non-empty segment.
    return segmento.empty() ? "predeterminado" : segmento;
}

std::string IdentificadorPerfilArchivo(const std::string& ARuta) {
    std::string nombre = fs::path(ARuta).filename().string();
    // Only the last extension is removed, so "a.b.ini" gives "a.b". ".ini" gives an empty name,
    // which becomes "predeterminado".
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
    // A relative path is resolved against the current directory, so the same relative path from
    // different directories yields different references.
    const fs::path absoluta = fs::absolute(fs::path(ARuta), ec);
    if (ec) {
        throw EEntradaSalida(fmt::format("No se pudo resolver la ruta {}.", ARuta));
    }
    // Resolved by text: links are not followed, so the reference does not move
    // when a link changes target.
    const std::string ruta = MayusculasAscii(absoluta.lexically_normal().string());
    const auto resumen = Sha256(ruta);
    // The first 8 bytes of the digest give the 16 hexadecimal digits.
    return ReferenciaCredencialSimple(AId) + "/" + HexadecimalMinusculas(resumen.data(), 8);
}

void ComprobarReferenciaPropia(std::string_view AReferencia) {
    // The prefix is compared without regard to ASCII case.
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
    TArchivoIni archivo(RutaObligatoria(ARuta));
    return LeerConfiguracionConexion(archivo, AAlmacen);
}

TConfiguracionConexionResuelta LeerConfiguracionConexion(TArchivoIni& AArchivo) {
    return LeerConfiguracionConexion(AArchivo, AlmacenCredencialesSistema());
}

TConfiguracionConexionResuelta LeerConfiguracionConexion(TArchivoIni& AArchivo,
                                                         IAlmacenCredenciales& AAlmacen) {
    // The path comes from the open file, and a blank one raises before anything is read.
    const std::string& ruta = RutaObligatoria(AArchivo.Ruta());
    const TArchivoIni& archivo = AArchivo;
    // The settings come from these bytes whether or not the repair reaches the disk.
    AArchivo.Reparar(true);
    // Checked after the repair, so the section test sees the repaired bytes.
    ComprobarQueEsPerfil(archivo);
    TConfiguracionConexionResuelta resultado;

    // The engine is read alone and first, because the defaults applied next depend on it.
    LeerClaves(archivo, resultado, "Motor", "Motor");
    TPerfilConexion& perfil = resultado.Perfil;
    // Resets every field, so anything read before this line other than Motor would be lost.
    perfil = PerfilPredeterminado(perfil.Motor);
    // Set before ProfileId is read, so an absent ProfileId keeps this Id.
    perfil.Id = IdentificadorPerfilArchivo(ruta);
    // This span ends at passh, so the SSH password is known before the check below.
    LeerClaves(archivo, resultado, "ProfileId", "passh");
    if (perfil.Ssh.Habilitado && resultado.CredencialSsh.empty()) {
        throw EConversion("Falta una contraseña SSH cifrada válida.");
    }
    // The SSL span, read last of the table-driven keys; CredentialRef and PasswordEn are handled
    // below instead.
    LeerClaves(archivo, resultado, "SSLMode", "SSLKey");

    const std::string simple = ReferenciaCredencialSimple(perfil.Id);
    const std::string referencia = TextoRecortado(archivo, "CredentialRef");
    // An empty reference, or one equal to the simple form in any ASCII case, is replaced by the
    // path-based form, so a file that still names the simple form moves to the current one.
    const bool derivada = referencia.empty() || IgualesSinMayusculasAscii(referencia, simple);
    resultado.ReferenciaCredencial =
        derivada ? ReferenciaCredencialPerfil(perfil.Id, ruta) : referencia;
    // Also rejects an explicit CredentialRef that lies outside the prefix.
    ComprobarReferenciaPropia(resultado.ReferenciaCredencial);

    const std::string passwordEn = TextoRecortado(archivo, "PasswordEn");
    if (!passwordEn.empty()) {
        // A protected password in the file wins over the store; one that decrypts to nothing
        // raises rather than falling through to the store.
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

    // Validation comes last, so an invalid profile raises only after all conversions have
    // succeeded.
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
    // Only the check matters here; the returned path is discarded.
    RutaObligatoria(ARuta);
    const TPerfilConexion& perfil = AConfiguracion.Perfil;
    ValidarPerfil(perfil);
    if (perfil.Ssh.Habilitado && AConfiguracion.CredencialSsh.empty()) {
        throw EArgumento("Falta la contraseña SSH.");
    }
    ComprobarReferenciaPropia(AConfiguracion.ReferenciaCredencial);

    // The whole document changes in memory; the file is replaced once at the end,
    // unless another writer changed it meanwhile: then it is read again and the
    // keys written anew, so that nothing the other writer added is lost.
    for (int intento = 1;; ++intento) {
        // Each attempt opens the file anew, so it works on the latest contents another writer
        // left.
        TArchivoIni archivo(ARuta);
        ComprobarQueEsPerfil(archivo);
        EscribirClaves(archivo, AConfiguracion);
        // The last attempt replaces the file without the change check, so after four conflicts the
        // fifth save overwrites.
        if (intento == IntentosGuardado) {
            archivo.Guardar();
            break;
        }
        // On attempts 1 to 4, a false return means the file changed since it was opened, and the
        // loop starts over.
        if (archivo.GuardarSiNoCambio()) {
            break;
        }
    }

    const std::string& anterior = AConfiguracion.ReferenciaCredencialAnterior;
    // The older entry is deleted only after the file is saved, and not when it is the reference in
    // force in another letter case.
    if (!anterior.empty() &&
        !IgualesSinMayusculasAscii(anterior, AConfiguracion.ReferenciaCredencial)) {
        AAlmacen.Eliminar(anterior);
    }
}

} // namespace almacora
