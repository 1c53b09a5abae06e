/*
 * Exercises reading and saving a connection profile kept as an INI file with a [ConnData] section.
 * LeerConfiguracionConexion combines the file with a credential store to build a resolved
 * configuration. GuardarConfiguracionConexion writes that configuration back, putting passwords in
 * the file in protected form and deleting an older store entry only once the file is written. Each
 * test works in its own temporary folder, writes the CRLF text it needs and then checks file
 * bytes, store entries and exact error messages. Further cases cover credential references built
 * from the profile id and the file path, files that are not profiles, failed saves that must
 * change nothing, and the wiping of passwords from the configuration object.
 */
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "perfiles/Cifrado.h"
#include "perfiles/ConexionPerfil.h"
#include "perfiles/ConexionPerfilIni.h"
#include "perfiles/CredencialesConexion.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/ErroresEsperados.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

using namespace almacora;
namespace fs = std::filesystem;

namespace {

// A store in memory that records what is deleted from it.
class TAlmacenMemoria : public IAlmacenCredenciales {
public:
    // Entries by reference; a test puts a password here to see whether reading picks it up from
    // the store.
    std::map<std::string, std::string> Entradas;
    // Every reference passed to Eliminar, in call order and with repeats, so a test can check both
    // that a deletion happened and that it happened only once.
    std::vector<std::string> Eliminadas;

    // Clears AClave when the reference is absent, so a caller never keeps an earlier value, and
    // reports whether an entry was found.
    bool Leer(const std::string& AReferencia, std::string& AClave) override {
        const auto it = Entradas.find(AReferencia);
        AClave = it == Entradas.end() ? "" : it->second;
        return it != Entradas.end();
    }
    // Records the reference even when no entry exists, so deleting a missing reference still shows
    // up in Eliminadas.
    void Eliminar(const std::string& AReferencia) override {
        Eliminadas.push_back(AReferencia);
        Entradas.erase(AReferencia);
    }
};

std::string Ruta(const fs::path& ARuta) {
    return ARuta.string();
}

// Every field differs from the defaults the reader falls back on, so a write and read round trip
// proves each one is stored under its own key.
TConfiguracionConexionResuelta ConfiguracionCompleta(const std::string& ARuta) {
    TConfiguracionConexionResuelta c;
    TPerfilConexion& p = c.Perfil;
    p = PerfilPredeterminado(mbMariaDB);
    p.Id = "Caja Central";
    p.Servidor = "db.interna";
    p.Puerto = 3307;
    p.BaseDatos = "remesial_prod";
    p.Esquema = "esq";
    p.Usuario = "almacora";
    p.SSL = sslVerificarCompleto;
    p.TimeoutConexionSeg = 9;
    p.TimeoutComandoSeg = 99;
    // The first two flags are the ones written as Pooling=1 and PoolValidate=0 in the first test.
    p.Pool = {true, false, 2, 20, 7, 600};
    p.RutaCertificadoCA = "/etc/ca.pem";
    p.RutaCertificadoCliente = "/etc/cliente.pem";
    p.RutaClavePrivada = "/etc/cliente.key";
    // The fingerprint is 7 + 43 = 50 characters, the length validation requires when the tunnel is
    // on.
    p.Ssh = {true, "ssh.interna", 2222, "tunel", "SHA256:" + std::string(43, 'A')};
    // The reference depends on both the id and the file path, so it must be built from the same
    // path the test saves to.
    c.ReferenciaCredencial = ReferenciaCredencialPerfil(p.Id, ARuta);
    // Contains non-ASCII letters, so the round trip also checks that UTF-8 survives the protected
    // form.
    c.Credencial = "Contraseña ñ 1";
    c.CredencialSsh = "ssh-clave";
    return c;
}

// Makes every file write beyond a few bytes fail, as a full disk would.
class TDiscoLleno {
public:
    // Only the soft limit is lowered and the old limits are kept, so the destructor can raise the
    // limit back.
    TDiscoLleno() {
        getrlimit(RLIMIT_FSIZE, &FAnterior);
        // Going past RLIMIT_FSIZE sends SIGXFSZ, which ends the process by default; ignoring it
        // turns the signal into a failed write that the code under test has to report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limite = FAnterior;
        limite.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &limite);
    }
    // Restores the limit before the signal disposition, so no write can pass the small limit while
    // SIGXFSZ is back at its default.
    ~TDiscoLleno() {
        setrlimit(RLIMIT_FSIZE, &FAnterior);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit FAnterior{};
};

} // namespace

TEST(ConexionPerfilIni, EscribirYLeerConTodosLosCampos) {
    pruebas::CarpetaTemporal carpeta;
    const std::string ruta = Ruta(carpeta / "perfil.ini");
    TAlmacenMemoria almacen;
    const auto original = ConfiguracionCompleta(ruta);
    GuardarConfiguracionConexion(ruta, original, almacen);
    // The store stays untouched because the configuration names no older reference to delete.
    EXPECT_EQ(LeerConfiguracionConexion(ruta, almacen), original);
    EXPECT_TRUE(almacen.Eliminadas.empty());

    const std::string texto = carpeta.Leer("perfil.ini");
    // The section header comes first, followed by ProfileId and Motor, each line ending in CRLF.
    EXPECT_TRUE(texto.starts_with("[ConnData]\r\nProfileId=Caja Central\r\nMotor=MariaDB\r\n"));
    for (const char* linea :
         {"SSLMode=verificar-completo\r\n", "Pooling=1\r\n", "PoolValidate=0\r\n", "ssh=true\r\n",
          "passh=AMK2", "PasswordEn=AMK2"}) {
        // Both protected passwords start with the prefix AMK2; the plain password must not appear
        // anywhere in the text (checked below).
        EXPECT_NE(texto.find(linea), std::string::npos) << linea;
    }
    EXPECT_EQ(texto.find("Contraseña"), std::string::npos);

    // The other engines, their written labels and a tunnel turned off.
    for (const TMotorBBDD motor : {mbPostgreSQL, mbSQLServer}) {
        // Saving over the existing file with each other engine; the tunnel is turned off because
        // validation allows it only for MySQL and MariaDB.
        auto otra = original;
        otra.Perfil.Motor = motor;
        otra.Perfil.Ssh.Habilitado = false;
        GuardarConfiguracionConexion(ruta, otra, almacen);
        EXPECT_EQ(LeerConfiguracionConexion(ruta, almacen), otra);
    }
}

TEST(ConexionPerfilIni, ArchivoSinClavesDaLosValoresDelArchivo) {
    pruebas::CarpetaTemporal carpeta;
    TAlmacenMemoria almacen;
    // An empty section and a file that does not exist must give the same values.
    for (const char* nombre : {"vacio.ini", "ausente.ini"}) {
        if (std::string(nombre) == "vacio.ini") {
            carpeta.Escribir(nombre, "[ConnData]\r\n");
        }
        const auto c = LeerConfiguracionConexion(Ruta(carpeta / nombre), almacen);
        const TPerfilConexion& p = c.Perfil;
        EXPECT_EQ(p.Motor, mbMariaDB);
        // With no ProfileId key, the id is the file name without its extension: "vacio" or
        // "ausente".
        EXPECT_EQ(p.Id, std::string(nombre).substr(0, std::string(nombre).find('.')));
        EXPECT_EQ(p.Servidor, "127.0.0.1");
        EXPECT_EQ(p.Puerto, 3306);
        EXPECT_EQ(p.BaseDatos, "remesial");
        EXPECT_EQ(p.Usuario, "root");
        EXPECT_EQ(p.SSL, sslDesactivado);
        EXPECT_EQ(p.TimeoutConexionSeg, 5);
        EXPECT_EQ(p.TimeoutComandoSeg, 30);
        EXPECT_TRUE(p.Pool.Habilitado && p.Pool.Validar);
        EXPECT_EQ(p.Pool.MinimoConexiones, 3);
        EXPECT_EQ(p.Pool.MaximoConexiones, 60);
        EXPECT_EQ(p.Pool.TiempoEsperaSeg, 15);
        EXPECT_EQ(p.Pool.TiempoVidaSeg, 0);
        EXPECT_FALSE(p.Ssh.Habilitado);
        EXPECT_EQ(p.Ssh.Puerto, 22);
        EXPECT_TRUE(c.Credencial.empty());
        EXPECT_FALSE(c.ProcedeDeFormatoLegado);
    }
    // Reading a missing file does not create it.
    EXPECT_FALSE(fs::exists(carpeta / "ausente.ini"));

    // The value is trimmed and read as an alias, and the first Motor line wins over the later one.
    carpeta.Escribir("pg.ini", "[ConnData]\r\nMotor= postgres \r\nMotor=MariaDB\r\n");
    const auto pg = LeerConfiguracionConexion(Ruta(carpeta / "pg.ini"), almacen).Perfil;
    EXPECT_EQ(pg.Motor, mbPostgreSQL);
    // Once the engine changes, the port and schema come from that engine's values (5432,
    // "public").
    EXPECT_EQ(pg.Puerto, 5432);
    EXPECT_EQ(pg.Esquema, "public");
}

TEST(ConexionPerfilIni, ErroresDeLecturaEnElOrdenDeLasClaves) {
    pruebas::CarpetaTemporal carpeta;
    TAlmacenMemoria almacen;
    // 17 + 43 characters, giving a 50-character fingerprint after the "huellassh=" key.
    const std::string huella = "huellassh=SHA256:" + std::string(43, 'A') + "\r\n";
    const std::string tunel =
        "hostssh=h\r\nuserssh=u\r\n" + huella + "passh=" + CifrarClave("s") + "\r\n";
    // In each case with two bad values, the first key listed is the one reported, and the second
    // value would fail on its own.
    const struct {
        std::string Contenido;
        std::string Mensaje;
    } casos[] = {
        {"ssh=sí", "Falta una contraseña SSH cifrada válida."},
        {"ssh=verdadero", "El valor ConnData.ssh no es booleano."},
        {"Puerto=", "El valor ConnData.Puerto no es un número entero."},
        {"Puerto=99999999999", "El valor ConnData.Puerto no es un número entero."},
        {"Puerto=0x10", "El valor ConnData.Puerto no es un número entero."},
        {"Motor=Oracle\r\nPuerto=x", "El motor de base de datos \"Oracle\" no está soportado."},
        {"Puerto=x\r\nssh=x", "El valor ConnData.Puerto no es un número entero."},
        {"ssh=x\r\nSSLMode=x", "El valor ConnData.ssh no es booleano."},
        {"SSLMode= verify-x \r\nPoolMin=x", "El modo SSL \"verify-x\" no está soportado."},
        {"portssh=\r\nSSLMode=x", "El valor ConnData.portssh no es un número entero."},
        {"ssh=on\r\npassh=AMK2basura", "Falta una contraseña SSH cifrada válida."},
        {"PoolValidate=2", "El valor ConnData.PoolValidate no es booleano."},
        {"CredentialRef=Otro/x\r\nPasswordEn=basura",
         "La referencia de credencial no pertenece a Almacora."},
        {"PasswordEn=clave-en-claro", "La credencial de conexión legada no se puede descifrar."},
        {"PasswordEn=AMK2" + CifrarClave("x").substr(5),
         "La credencial de conexión legada no se puede descifrar."},
        {"Puerto=0", "El perfil de conexión no es válido: El puerto debe estar entre 1 y 65535."},
        {"ssh=1\r\n" + tunel + "Motor=PostgreSQL",
         "El perfil de conexión no es válido: El túnel SSH está disponible para MySQL y MariaDB.."},
    };
    // The same p.ini is overwritten for each case, so no case sees the previous one.
    for (const auto& caso : casos) {
        const auto ruta = carpeta.Escribir("p.ini", "[ConnData]\r\n" + caso.Contenido + "\r\n");
        EXPECT_EQ(pruebas::MensajeDeError<EAlmacora>(
                      [&] { LeerConfiguracionConexion(Ruta(ruta), almacen); }),
                  caso.Mensaje)
            << caso.Contenido;
    }
    // A blank path is refused as an argument error before any file access, with a different
    // exception type.
    EXPECT_EQ(pruebas::MensajeDeError<EArgumento>([&] { LeerConfiguracionConexion(" ", almacen); }),
              "La ruta del perfil de conexión es obligatoria.");

    // Yes/no words in any case; SSL mode names written back in their own form.
    const auto ruta =
        carpeta.Escribir("p.ini", "[ConnData]\r\n" + tunel +
                                      "ssh=SÍ\r\nPooling= Off \r\nSSLMode=verify-full\r\n"
                                      "SSLCACert=/ca.pem\r\n");
    // "SÍ" is read as true in any letter case, and " Off " is trimmed before being read as false.
    auto c = LeerConfiguracionConexion(Ruta(ruta), almacen);
    EXPECT_TRUE(c.Perfil.Ssh.Habilitado);
    EXPECT_EQ(c.CredencialSsh, "s");
    EXPECT_FALSE(c.Perfil.Pool.Habilitado);
    EXPECT_EQ(c.Perfil.SSL, sslVerificarCompleto);
    // SSLCACert is given because verify-full would otherwise fail validation for lacking a CA;
    // saving writes the mode under its own name, not the alias it was read from.
    GuardarConfiguracionConexion(Ruta(ruta), c, almacen);
    EXPECT_NE(carpeta.Leer("p.ini").find("SSLMode=verificar-completo\r\n"), std::string::npos);
}

TEST(ConexionPerfilIni, IdentificadorYReferencias) {
    const struct {
        const char* Ruta;
        const char* Id;
    } archivos[] = {
        {"/perfiles/Mi Perfil (1).ini", "Mi_Perfil__1_"},
        {"/perfiles/.ini", "predeterminado"},
        {"/perfiles/Nómina.ini", "N_mina"},
        {"/perfiles/caja-1.b.ini", "caja-1.b"},
        {"relativo/sin-extension", "sin-extension"},
    };
    for (const auto& a : archivos) {
        // Characters other than letters, digits, '.' and '-' become '_'; an empty stem gives
        // "predeterminado"; only the last extension is removed, so "caja-1.b" keeps its dot.
        EXPECT_EQ(IdentificadorPerfilArchivo(a.Ruta), a.Id) << a.Ruta;
    }
    const struct {
        const char* Texto;
        const char* Segmento;
    } segmentos[] = {{"Mi Perfil", "Mi_Perfil"}, {"Nómina", "N_mina"}, {"  caja-1.b  ", "caja-1.b"},
                     {"   ", "predeterminado"},  {"a😀b", "a__b"},      {"x/y\\z", "x_y_z"}};
    for (const auto& s : segmentos) {
        // Surrounding spaces are trimmed, '/' and '\' are replaced, "ó" gives one underscore and
        // "😀" gives two.
        EXPECT_EQ(SegmentoReferencia(s.Texto), s.Segmento) << s.Texto;
    }
    EXPECT_EQ(ReferenciaCredencialSimple("Mi Perfil"), "Remesial/BBDD/Mi_Perfil");

    // The digest of the absolute path with ASCII capitals, first 8 bytes.
    const auto resumen = Sha256("/PERFILES/A.INI");
    // The derived reference is the simple one plus '/' and 16 lowercase hex digits, that is 8
    // digest bytes.
    EXPECT_EQ(ReferenciaCredencialPerfil("Mi Perfil", "/perfiles/a.ini"),
              "Remesial/BBDD/Mi_Perfil/" + HexadecimalMinusculas(resumen.data(), 8));
    // The path is made absolute, "." and ".." are resolved and ASCII letters are folded before
    // hashing, so these two spellings give one reference.
    EXPECT_EQ(ReferenciaCredencialPerfil("x", "/perfiles/a.ini"),
              ReferenciaCredencialPerfil("x", "/PERFILES/./otra/../A.ini"));
    EXPECT_NE(ReferenciaCredencialPerfil("x", "/perfiles/a.ini"),
              ReferenciaCredencialPerfil("x", "/perfiles/b.ini"));
    // Only ASCII letters fold, so "ñ" and "Ñ" give different references.
    EXPECT_NE(ReferenciaCredencialPerfil("x", "/perfiles/ñ.ini"),
              ReferenciaCredencialPerfil("x", "/perfiles/Ñ.ini"));

    pruebas::CarpetaTemporal carpeta;
    fs::create_directories(carpeta / "sub");
    const fs::path anterior = fs::current_path();
    // Relative paths are resolved against the current directory; it is changed here and restored
    // before any check, so a failure cannot leave it inside a folder that is about to be removed.
    fs::current_path(carpeta / "sub");
    const auto relativa1 = ReferenciaCredencialPerfil("x", "p.ini");
    const auto relativa2 = ReferenciaCredencialPerfil("x", "../sub/./p.ini");
    fs::current_path(anterior);
    EXPECT_EQ(relativa1, relativa2);
    EXPECT_EQ(relativa1, ReferenciaCredencialPerfil("x", Ruta(carpeta / "sub" / "p.ini")));

    for (const char* propia : {"Remesial/BBDD/x", "remesial/bbdd/x"}) {
        // The prefix is matched in any letter case.
        EXPECT_NO_THROW(ComprobarReferenciaPropia(propia));
    }
    for (const char* ajena : {"Otro/x", "", "Remesial/BBDD"}) {
        // A reference with another prefix, an empty one, and the bare prefix with no segment are
        // all refused.
        EXPECT_EQ(pruebas::MensajeDeError<EArgumento>([&] { ComprobarReferenciaPropia(ajena); }),
                  "La referencia de credencial no pertenece a Almacora.");
    }
    // A reference made only of blanks is refused as missing, not as foreign.
    EXPECT_EQ(pruebas::MensajeDeError<EArgumento>([] { ComprobarReferenciaCredencial(" \t"); }),
              "La referencia de credencial es obligatoria.");
}

TEST(ConexionPerfilIni, ContrasenaDelArchivoEnAmbosFormatos) {
    pruebas::CarpetaTemporal carpeta;
    TAlmacenMemoria almacen;
    const auto legado = ParClaveLegada();
    // The same password in the current protected format and in the older AES form made with the
    // legacy key and IV.
    const std::string formatos[] = {CifrarClave("Clave 1"),
                                    CifrarAes("Clave 1", legado.Clave, legado.Iv)};
    for (const auto& protegida : formatos) {
        const auto ruta =
            Ruta(carpeta.Escribir("p.ini", "[ConnData]\r\nPasswordEn= " + protegida + "\r\n"));
        // A store entry under the derived reference is ignored when the file already holds a
        // password.
        almacen.Entradas[ReferenciaCredencialPerfil("p", ruta)] = "del almacén";
        auto c = LeerConfiguracionConexion(ruta, almacen);
        EXPECT_EQ(c.Credencial, "Clave 1");
        // The flag stays false even for the AES form, so it reflects where the password came from,
        // not how it was encrypted.
        EXPECT_FALSE(c.ProcedeDeFormatoLegado);
        GuardarConfiguracionConexion(ruta, c, almacen);
        // Saving always rewrites the password in CifrarClave's form, and this check relies on that
        // form being the same text for the same password.
        EXPECT_NE(carpeta.Leer("p.ini").find("PasswordEn=" + CifrarClave("Clave 1") + "\r\n"),
                  std::string::npos);
    }
}

TEST(ConexionPerfilIni, ReferenciaDelArchivo) {
    pruebas::CarpetaTemporal carpeta;
    TAlmacenMemoria almacen;
    const auto ruta = Ruta(carpeta / "p.ini");
    const auto derivada = ReferenciaCredencialPerfil("Caja", ruta);
    almacen.Entradas["Remesial/BBDD/Caja"] = "simple";
    almacen.Entradas["Remesial/BBDD/Explicita"] = "explicita";

    // The simple reference in other letter case gives way to the derived one.
    carpeta.Escribir("p.ini",
                     "[ConnData]\r\nProfileId=Caja\r\nCredentialRef= REMESIAL/bbdd/caja \r\n");
    auto c = LeerConfiguracionConexion(ruta, almacen);
    // It is replaced by the path-derived reference, the simple one is kept as the previous
    // reference for later deletion, and the password is read from it.
    EXPECT_EQ(c.ReferenciaCredencial, derivada);
    EXPECT_EQ(c.ReferenciaCredencialAnterior, "Remesial/BBDD/Caja");
    EXPECT_EQ(c.Credencial, "simple");

    // Any other reference of ours is used as it is, and the simple one is not tried.
    carpeta.Escribir("p.ini",
                     "[ConnData]\r\nProfileId=Caja\r\nCredentialRef=Remesial/BBDD/Otra\r\n");
    // "Otra" has no store entry, so the password is empty and no previous reference is set.
    c = LeerConfiguracionConexion(ruta, almacen);
    EXPECT_EQ(c.ReferenciaCredencial, "Remesial/BBDD/Otra");
    EXPECT_TRUE(c.Credencial.empty());
    EXPECT_TRUE(c.ReferenciaCredencialAnterior.empty());

    carpeta.Escribir("p.ini",
                     "[ConnData]\r\nProfileId=Caja\r\nCredentialRef=Remesial/BBDD/Explicita\r\n");
    c = LeerConfiguracionConexion(ruta, almacen);
    EXPECT_EQ(c.Credencial, "explicita");
    // A password found in the store rather than in the file marks the configuration as coming from
    // the legacy format.
    EXPECT_TRUE(c.ProcedeDeFormatoLegado);
}

TEST(ConexionPerfilIni, GuardarSinContrasenasRetiraLasClaves) {
    pruebas::CarpetaTemporal carpeta;
    TAlmacenMemoria almacen;
    const auto ruta = Ruta(carpeta / "p.ini");
    auto c = ConfiguracionCompleta(ruta);
    GuardarConfiguracionConexion(ruta, c, almacen);
    // A second PasswordEn line hidden behind the first must not come back.
    carpeta.Escribir("p.ini",
                     carpeta.Leer("p.ini") + "PasswordEn=" + CifrarClave("vieja") + "\r\n");
    c.Credencial.clear();
    c.CredencialSsh.clear();
    c.Perfil.Ssh.Habilitado = false;
    GuardarConfiguracionConexion(ruta, c, almacen);
    const std::string texto = carpeta.Leer("p.ini");
    // With both passwords empty, every PasswordEn and passh line is removed, including the
    // appended duplicate.
    EXPECT_EQ(texto.find("PasswordEn"), std::string::npos);
    EXPECT_EQ(texto.find("passh"), std::string::npos);
    EXPECT_NE(texto.find("ssh=false\r\n"), std::string::npos);
    EXPECT_TRUE(LeerConfiguracionConexion(ruta, almacen).Credencial.empty());
}

TEST(ConexionPerfilIni, GuardadoFallidoDejaElArchivoIntacto) {
    pruebas::CarpetaTemporal carpeta;
    const auto ruta = Ruta(carpeta / "p.ini");
    auto c = ConfiguracionCompleta(ruta);
    c.Credencial.clear();
    c.Perfil.Ssh.Habilitado = false;
    c.CredencialSsh.clear();
    // A comment line, a stale password and another section make the byte comparison check that
    // nothing in the file was rewritten.
    const std::string antes = "; perfil de la caja\r\n[ConnData]\r\nHostName=viejo\r\nPasswordEn=" +
                              CifrarClave("vieja") + "\r\n[Otra]\r\nx=1\r\n";
    const auto reponer = [&] { carpeta.Escribir("p.ini", antes); };

    const struct {
        const char* Caso;
        std::function<void(TConfiguracionConexionResuelta&)> Cambio;
        bool DiscoLleno;
        std::string Mensaje;
    } casos[] = {
        {"ssh sin contraseña", [](auto& x) { x.Perfil.Ssh.Habilitado = true; }, false,
         "Falta la contraseña SSH."},
        {"perfil no válido", [](auto& x) { x.Perfil.Usuario = " "; }, false,
         "El perfil de conexión no es válido: El usuario es obligatorio."},
        {"referencia ajena", [](auto& x) { x.ReferenciaCredencial = "Otro/x"; }, false,
         "La referencia de credencial no pertenece a Almacora."},
        {"salto de línea a mitad", [](auto& x) { x.Perfil.RutaClavePrivada = "a\nPasswordEn=x"; },
         false, "El valor ConnData.SSLKey no puede contener saltos de línea."},
        {"disco lleno al final", [](auto&) {}, true,
         "No se pudo escribir el archivo " + ruta + ": el archivo es demasiado grande."},
    };
    for (const auto& caso : casos) {
        // Each case starts from the same file and a fresh store.
        reponer();
        // The older entry must stay in the store when the file was not written.
        TAlmacenMemoria almacen;
        almacen.Entradas["Remesial/BBDD/Caja_Central"] = "x";
        auto config = c;
        // A successful save would delete this entry, as the store-to-file move test shows, so an
        // empty Eliminadas proves no deletion happened before the failure.
        config.ReferenciaCredencialAnterior = "Remesial/BBDD/Caja_Central";
        caso.Cambio(config);
        std::string mensaje;
        {
            // The limit lives only inside this block, so it is lifted before p.ini is read for the
            // checks and before the next case rewrites it.
            std::optional<TDiscoLleno> lleno;
            if (caso.DiscoLleno) {
                lleno.emplace();
            }
            mensaje = pruebas::MensajeDeError<EAlmacora>(
                [&] { GuardarConfiguracionConexion(ruta, config, almacen); });
        }
        EXPECT_EQ(mensaje, caso.Mensaje) << caso.Caso;
        EXPECT_EQ(carpeta.Leer("p.ini"), antes) << caso.Caso;
        EXPECT_TRUE(almacen.Eliminadas.empty()) << caso.Caso;
        // Exactly one entry, p.ini, means the failed save left no other file behind in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(carpeta.Ruta()), fs::directory_iterator()),
                  1)
            << caso.Caso;
    }

    // A Windows-1252 file cannot hold every character: refused, nothing written.
    const std::string ansi = "[ConnData]\r\nHostName=Jos\xE9\r\n";
    carpeta.Escribir("p.ini", ansi);
    auto config = c;
    // Łódź contains letters that Windows-1252 lacks, so this value cannot be written into that
    // file's encoding.
    config.Perfil.BaseDatos = "Łódź";
    TAlmacenMemoria almacen;
    EXPECT_THROW(GuardarConfiguracionConexion(ruta, config, almacen), EConversion);
    EXPECT_EQ(carpeta.Leer("p.ini"), ansi);
}

TEST(ConexionPerfilIni, GuardarMueveLaContrasenaDelAlmacenAlArchivo) {
    pruebas::CarpetaTemporal carpeta;
    TAlmacenMemoria almacen;
    // The file has an id but no CredentialRef, so only the simple reference holds the password.
    const auto ruta = Ruta(carpeta.Escribir("p.ini", "[ConnData]\r\nProfileId=Caja\r\n"));
    almacen.Entradas["Remesial/BBDD/Caja"] = "de la simple";
    auto c = LeerConfiguracionConexion(ruta, almacen);
    EXPECT_TRUE(c.ProcedeDeFormatoLegado);
    GuardarConfiguracionConexion(ruta, c, almacen);
    // The simple entry is deleted exactly once, after the file holds both the derived reference
    // and the protected password.
    EXPECT_EQ(almacen.Eliminadas, std::vector<std::string>{"Remesial/BBDD/Caja"});
    const std::string texto = carpeta.Leer("p.ini");
    EXPECT_NE(texto.find("CredentialRef=" + ReferenciaCredencialPerfil("Caja", ruta) + "\r\n"),
              std::string::npos);
    EXPECT_NE(texto.find("PasswordEn=" + CifrarClave("de la simple") + "\r\n"), std::string::npos);
    // Reading again takes the password from the file, so it is no longer marked as legacy.
    c = LeerConfiguracionConexion(ruta, almacen);
    EXPECT_EQ(c.Credencial, "de la simple");
    EXPECT_FALSE(c.ProcedeDeFormatoLegado);
}

// Run without a reachable session bus (see the test's environment).
TEST(ConexionPerfilIni, SinServicioDeSecretosNoHayEntrada) {
    // Set to a value so the check below shows that a failed read clears it.
    std::string clave = "sin tocar";
    EXPECT_FALSE(LeerCredencialConexion("Remesial/BBDD/x", clave));
    EXPECT_EQ(clave, "");
    EXPECT_NO_THROW(EliminarCredencialConexion("Remesial/BBDD/x"));
    pruebas::CarpetaTemporal carpeta;
    const auto ruta = carpeta.Escribir("p.ini", "[ConnData]\r\n");
    // The overload without a store argument uses the system service and, when it cannot reach it,
    // gives an empty password instead of failing.
    EXPECT_TRUE(LeerConfiguracionConexion(Ruta(ruta)).Credencial.empty());
}

// A file without the profile's section is not read as defaults nor written to,
// directly or through a link: it fails with the profile's message, untouched.
TEST(ConexionPerfilIni, ArchivoQueNoEsPerfilNoSeLeeNiSeEscribe) {
    // The same text is reached directly and through a symbolic link, and the message must name the
    // path given, not the link's target.
    pruebas::CarpetaTemporal carpeta;
    TAlmacenMemoria almacen;
    const std::string bytes = "root:x:0:0:root:/root:/bin/bash\n";
    const auto texto = carpeta.Escribir("passwd", bytes);
    fs::create_symlink("passwd", carpeta / "perfil.ini");
    for (const fs::path& ruta : {texto, carpeta / "perfil.ini"}) {
        const std::string mensaje = "El perfil de conexión no es válido: el archivo " +
                                    ruta.string() + " no tiene la sección [ConnData].";
        pruebas::EsperarError<EArgumento>(
            [&] { LeerConfiguracionConexion(ruta.string(), almacen); }, mensaje);
        pruebas::EsperarError<EArgumento>(
            [&] {
                // Saving a complete, valid configuration is refused for the same reason, before
                // anything is written.
                GuardarConfiguracionConexion(ruta.string(), ConfiguracionCompleta(ruta.string()),
                                             almacen);
            },
            mensaje);
        EXPECT_EQ(carpeta.Leer("passwd"), bytes);
    }
}

// Where a copy of the resolved configuration ends, its passwords are zeros: its
// own bytes (short passwords live inside the object) hold no trace of them.
TEST(ConexionPerfilIni, LaConfiguracionResueltaBorraSusContrasenas) {
    // Both passwords are 8 characters; the search below looks for them in the raw bytes of the
    // objects.
    const std::string clave = "clave-db";
    const std::string claveSsh = "ssh-1234";
    const auto rastro = [&](const unsigned char* ABytes, std::size_t ALongitud) {
        const std::string_view bytes(reinterpret_cast<const char*>(ABytes), ALongitud);
        return bytes.find(clave) != std::string_view::npos ||
               bytes.find(claveSsh) != std::string_view::npos;
    };
    using T = TConfiguracionConexionResuelta;
    // Raw buffers with placement new let the test inspect an object's bytes after it is moved from
    // or destroyed.
    alignas(T) unsigned char origen[sizeof(T)];
    alignas(T) unsigned char destino[sizeof(T)];
    T* a = new (origen) T;
    a->Credencial = clave;
    a->CredencialSsh = claveSsh;
    // Confirms the scan can see the passwords at all, so the later negative checks cannot pass by
    // accident.
    ASSERT_TRUE(rastro(origen, sizeof origen));

    T* b = new (destino) T(std::move(*a)); // the source is wiped by the move
    EXPECT_EQ(b->Credencial, clave);
    EXPECT_EQ(b->CredencialSsh, claveSsh);
    EXPECT_FALSE(rastro(origen, sizeof origen));

    *a = *b; // copies still carry the passwords
    EXPECT_EQ(a->Credencial, clave);
    // Objects built with placement new need their destructors called explicitly.
    b->~T();
    EXPECT_FALSE(rastro(destino, sizeof destino));

    T corta;
    corta.Credencial = "ab";
    *a = corta; // a shorter password leaves no tail of the longer one
    EXPECT_EQ(a->Credencial, "ab");
    EXPECT_FALSE(rastro(origen, sizeof origen));
    a->~T();
}
