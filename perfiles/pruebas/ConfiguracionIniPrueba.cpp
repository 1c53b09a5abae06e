/*
 * Tests INI profile handling: line-break repair, whole-file normalization, and reading, editing
 * and saving through TArchivoIni. Each file test writes raw bytes with CarpetaTemporal and passes
 * the path to NormalizarArchivoIni or TArchivoIni. Edits go through Escribir or Eliminar and reach
 * disk only on Guardar, and results are compared byte for byte with Leer. Huella and Envejecer let
 * a test prove a file was left alone. Utf16LE and Utf16BE build encoded fixtures that start with
 * their byte-order mark.
 */
#include "comun/Errores.h"
#include "perfiles/ConfiguracionIni.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/ErroresEsperados.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace almacora;
namespace fs = std::filesystem;

namespace {

// Modification time and inode: both stay when a file is not rewritten.
std::pair<time_t, ino_t> Huella(const fs::path& ARuta) {
    // Together, mtime and inode catch both an in-place write (new mtime) and a replace by a new
    // file (new inode).
    struct stat st {};
    stat(ARuta.c_str(), &st);
    return {st.st_mtime, st.st_ino};
}

// Sets both times to a fixed value, so a rewrite during the test, which stamps the current time,
// shows as a changed mtime in Huella.
void Envejecer(const fs::path& ARuta) {
    const utimbuf tiempos{1000000000, 1000000000};
    utime(ARuta.c_str(), &tiempos);
}

// Mark FF FE, then low byte first for each code unit: u"A" (0x0041) gives FF FE 41 00. Characters
// outside the BMP are already surrogate pairs in a u16string.
std::string Utf16LE(std::u16string_view ATexto) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : ATexto) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Mark FE FF, then high byte first: u"A" gives FE FF 00 41.
std::string Utf16BE(std::u16string_view ATexto) {
    std::string bytes = "\xFE\xFF";
    for (char16_t c : ATexto) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

} // namespace

// Any run of CR before LF collapses to one CRLF, a lone CR is a break ("a\r\r" gives two), a
// missing final break is added, and empty input stays empty.
TEST(ConfiguracionIni, NormalizarSaltosLinea) {
    const struct {
        const char* Entrada;
        const char* Salida;
    } casos[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\r\n", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\r\nb\r\r\r\n", "a\r\nb\r\n"},
        {"a\r\r", "a\r\n\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"a\n\r\nb", "a\r\n\r\nb\r\n"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(NormalizarSaltosLinea(caso.Entrada), caso.Salida) << caso.Entrada;
        // Normalizing twice must give the same result as once.
        EXPECT_EQ(NormalizarSaltosLinea(NormalizarSaltosLinea(caso.Entrada)), caso.Salida);
    }
}

// A UTF-8 mark forces conversion to UTF-16LE even when breaks are already CRLF. LeerTexto still
// returns UTF-8 text.
TEST(ConfiguracionIni, Utf8ConMarcaPasaAUtf16LEAunqueYaSeaNormal) {
    pruebas::CarpetaTemporal carpeta;
    const auto ruta = carpeta.Escribir("p.ini", "\xEF\xBB\xBF[ConnData]\r\nUser=Nómina\r\n");
    NormalizarArchivoIni(ruta);
    EXPECT_EQ(carpeta.Leer("p.ini"), Utf16LE(u"[ConnData]\r\nUser=Nómina\r\n"));
    EXPECT_EQ(TArchivoIni(ruta).LeerTexto("ConnData", "User", ""), "Nómina");
}

// Files with CRLF breaks and no UTF-8 mark, in any of these encodings or empty, keep their bytes,
// mtime and inode.
TEST(ConfiguracionIni, ArchivoNormalNoSeToca) {
    pruebas::CarpetaTemporal carpeta;
    const std::string casos[] = {
        "[ConnData]\r\nUser=N\xF3mina\r\n",        // Windows-1252
        "[ConnData]\r\nUser=Nómina\r\n",           // UTF-8 without mark
        Utf16LE(u"[ConnData]\r\nUser=Nómina\r\n"), // UTF-16LE
        Utf16BE(u"[ConnData]\r\nUser=Nómina\r\n"), // UTF-16BE
        "",
    };
    for (const auto& bytes : casos) {
        const auto ruta = carpeta.Escribir("p.ini", bytes);
        Envejecer(ruta);
        const auto antes = Huella(ruta);
        NormalizarArchivoIni(ruta);
        EXPECT_EQ(carpeta.Leer("p.ini"), bytes);
        EXPECT_EQ(Huella(ruta), antes);
    }
}

// Breaks are fixed but the encoding stays: byte F3 remains a single Windows-1252 byte and UTF-16BE
// stays big-endian.
TEST(ConfiguracionIni, SaltosReparadosEnLaCodificacionHallada) {
    pruebas::CarpetaTemporal carpeta;
    const struct {
        std::string Antes;
        std::string Despues;
    } casos[] = {
        {"[ConnData]\r\r\nUser=a\r\r\n", "[ConnData]\r\nUser=a\r\n"},
        {"[ConnData]\nUser=N\xF3mina", "[ConnData]\r\nUser=N\xF3mina\r\n"},
        {Utf16BE(u"[ConnData]\nUser=Nómina"), Utf16BE(u"[ConnData]\r\nUser=Nómina\r\n")},
        {Utf16LE(u"[ConnData]\rUser=a\r\r\n"), Utf16LE(u"[ConnData]\r\nUser=a\r\n")},
    };
    for (const auto& caso : casos) {
        const auto ruta = carpeta.Escribir("p.ini", caso.Antes);
        NormalizarArchivoIni(ruta);
        EXPECT_EQ(carpeta.Leer("p.ini"), caso.Despues);
    }
    // A missing path is not created and a blank path is ignored. Neither throws.
    NormalizarArchivoIni((carpeta / "no-existe.ini").string());
    NormalizarArchivoIni("  ");
    EXPECT_FALSE(fs::exists(carpeta / "no-existe.ini"));
}

TEST(ConfiguracionIni, Windows1252ConservaCadaByte) {
    pruebas::CarpetaTemporal carpeta;
    // Every byte from 80 to FF in a comment, the five Windows leaves undefined included.
    std::string todos = "; ";
    for (int b = 0x80; b <= 0xFF; ++b) {
        todos += static_cast<char>(b);
    }
    const std::string antes = "[Otra]\r\nx=1\r\n" + todos + "\r\n[ConnData]\r\nUser=Jos\xE9 " +
                              "\x80\r\nDatabase=a\xF1o\r\n";
    const auto ruta = carpeta.Escribir("p.ini", antes);
    TArchivoIni archivo(ruta);
    // Detected as Windows-1252 because the bytes are not valid UTF-8. Byte 80 then reads as "€".
    EXPECT_EQ(archivo.Codificacion(), TCodificacionIni::ciWindows1252);
    EXPECT_EQ(archivo.LeerTexto("ConnData", "User", ""), "José €");
    EXPECT_EQ(archivo.LeerTexto("ConnData", "Database", ""), "año");

    // The new value is encoded in the detected encoding, so "ñí" becomes F1 ED. Every other byte,
    // including the undefined ones in the comment, is kept.
    archivo.Escribir("ConnData", "Database", "Peñíscola");
    archivo.Guardar();
    EXPECT_EQ(carpeta.Leer("p.ini"), "[Otra]\r\nx=1\r\n" + todos +
                                         "\r\n[ConnData]\r\nUser=Jos\xE9 " +
                                         "\x80\r\nDatabase=Pe\xF1\xEDscola\r\n");

    // A character Windows-1252 has no byte for is refused, and nothing is written.
    EXPECT_THROW(archivo.Escribir("ConnData", "User", "Łódź"), EConversion);
    // The refused Escribir left nothing pending, so this Guardar leaves User as it was.
    archivo.Guardar();
    EXPECT_EQ(TArchivoIni(ruta).LeerTexto("ConnData", "User", ""), "José €");

    // Once "é" goes, the bytes of "Ã±o" would read back as the UTF-8 of "ño": refused.
    const std::string mojibake = "[ConnData]\r\nUser=Jos\xE9\r\nDatabase=\xC3\xB1o\r\n";
    carpeta.Escribir("p.ini", mojibake);
    TArchivoIni otro(ruta);
    EXPECT_EQ(otro.LeerTexto("ConnData", "Database", ""), "Ã±o");
    otro.Escribir("ConnData", "User", "Jose");
    EXPECT_THROW(otro.Guardar(), EConversion);
    EXPECT_EQ(carpeta.Leer("p.ini"), mojibake);
}

// Section and key names match without case, and key and value are trimmed. Only the first "="
// splits, "#" starts a comment, and surrounding double quotes are stripped from a value.
TEST(ConfiguracionIni, SintaxisYLugarDeLasClavesNuevas) {
    pruebas::CarpetaTemporal carpeta;
    const auto ruta = carpeta.Escribir("p.ini", "; cabecera\r\n"
                                                "[connDATA]\r\n"
                                                "  HOSTNAME  =  servidor = uno  \r\n"
                                                "# Puerto=9\r\n"
                                                "Desconocida=x\r\n"
                                                "Citado=\" dos \"\r\n"
                                                "\r\n"
                                                "[Otra]\r\n"
                                                "Puerto=7\r\n");
    TArchivoIni archivo(ruta);
    EXPECT_EQ(archivo.LeerTexto("ConnData", "HostName", "-"), "servidor = uno");
    EXPECT_EQ(archivo.LeerTexto("ConnData", "Puerto", "-"), "-");
    EXPECT_EQ(archivo.LeerTexto("ConnData", "Citado", "-"), " dos ");
    EXPECT_EQ(archivo.LeerTexto("Otra", "puerto", "-"), "7");

    // An existing key is rewritten in place with the spelling given to Escribir, while the header
    // keeps its own. A new key goes after the section's last key line, before the blank line. A
    // new section is appended at the end.
    archivo.Escribir("ConnData", "Puerto", "3307");
    archivo.Escribir("CONNDATA", "hostname", "nuevo");
    archivo.Escribir("Tercera", "a", "b");
    archivo.Guardar();
    EXPECT_EQ(carpeta.Leer("p.ini"), "; cabecera\r\n"
                                     "[connDATA]\r\n"
                                     "hostname=nuevo\r\n"
                                     "# Puerto=9\r\n"
                                     "Desconocida=x\r\n"
                                     "Citado=\" dos \"\r\n"
                                     "Puerto=3307\r\n"
                                     "\r\n"
                                     "[Otra]\r\n"
                                     "Puerto=7\r\n"
                                     "[Tercera]\r\n"
                                     "a=b\r\n");
}

TEST(ConfiguracionIni, LoEscritoSeLeeIgual) {
    // Builds from in-memory bytes. Each value must survive Bytes() then re-parse.
    TArchivoIni archivo("nuevo.ini", "");
    const std::string valores[] = {
        "", " a ", "\"x\"", "'y'", "\"", "a=b;c", "[s]", "tab\t", "Ñandú 😀", std::string(2047, 'x'),
    };
    for (const auto& valor : valores) {
        archivo.Escribir("ConnData", "Clave", valor);
        EXPECT_EQ(TArchivoIni("nuevo.ini", archivo.Bytes()).LeerTexto("ConnData", "Clave", "-"),
                  valor);
    }
    // What would not read back the same is refused.
    EXPECT_THROW(archivo.Escribir("ConnData", "Clave", "a\r\nPasswordEn=x"), EArgumento);
    EXPECT_THROW(archivo.Escribir("ConnData", "Clave", "a\nb"), EArgumento);
    EXPECT_THROW(archivo.Escribir("ConnData", "Clave", std::string(2048, 'x')), EArgumento);
    EXPECT_FALSE(archivo.Contiene("ConnData", "PasswordEn"));

    // Reading stops at 2047 UTF-16 code units, never inside a surrogate pair.
    const std::string largo = std::string(2046, 'a') + "😀" + "b";
    const TArchivoIni leido("x.ini", "[s]\r\nk=" + largo + "\r\n");
    EXPECT_EQ(leido.LeerTexto("s", "k", ""), std::string(2046, 'a'));
}

// Removes every case-insensitive match in that section only and keeps the header. A missing key or
// section is a no-op.
TEST(ConfiguracionIni, EliminarQuitaTodasLasLineasDeLaClave) {
    TArchivoIni archivo("x.ini", "[ConnData]\r\nPasswordEn=a\r\npasswordEN=b\r\n[Otra]\r\n"
                                 "PasswordEn=c\r\n");
    archivo.Eliminar("ConnData", "PasswordEn");
    EXPECT_FALSE(archivo.Contiene("ConnData", "PasswordEn"));
    EXPECT_TRUE(archivo.Contiene("Otra", "PasswordEn"));
    archivo.Eliminar("ConnData", "Ausente");
    archivo.Eliminar("Ausente", "PasswordEn");
    EXPECT_EQ(archivo.Bytes(), "[ConnData]\r\n[Otra]\r\nPasswordEn=c\r\n");
}

TEST(ConfiguracionIni, BytesQueNoSonTextoDanErrorSinTocarElArchivo) {
    pruebas::CarpetaTemporal carpeta;
    // Invalid bytes throw EEntradaSalida and leave the file unchanged.
    const std::string casos[] = {
        std::string("\xFF\xFE[\0s", 5),     // UTF-16 with an odd number of bytes
        std::string("\xEF\xBB\xBF[s]\xC3"), // UTF-8 mark, then bytes that are not UTF-8
    };
    for (const auto& bytes : casos) {
        const auto ruta = carpeta.Escribir("p.ini", bytes);
        EXPECT_THROW(NormalizarArchivoIni(ruta), EEntradaSalida);
        EXPECT_EQ(carpeta.Leer("p.ini"), bytes);
    }
    // A directory with an .ini name is refused by both the normalizer and the constructor.
    fs::create_directory(carpeta / "carpeta.ini");
    EXPECT_THROW(NormalizarArchivoIni(carpeta / "carpeta.ini"), EEntradaSalida);
    EXPECT_THROW(TArchivoIni{(carpeta / "carpeta.ini").string()}, EEntradaSalida);

    // A lone surrogate in a UTF-16 file survives a rewrite; only its value is refused.
    const auto ruta = carpeta.Escribir("s.ini", Utf16LE(u"[ConnData]\nk=\xD800\n"));
    EXPECT_THROW(TArchivoIni(ruta).Leer("ConnData", "k"), EConversion);
    NormalizarArchivoIni(ruta);
    EXPECT_EQ(carpeta.Leer("s.ini"), Utf16LE(u"[ConnData]\r\nk=\xD800\r\n"));
}

TEST(ConfiguracionIni, ArchivoNuevoSoloParaElPropietarioYEnlaceConservado) {
    pruebas::CarpetaTemporal carpeta;
    {
        // Closed before the next save: a file open elsewhere is not replaced.
        TArchivoIni nuevo((carpeta / "nuevo.ini").string());
        // A file that does not exist yet starts as UTF-8, is written without a mark, and is
        // created with mode 0600.
        EXPECT_EQ(nuevo.Codificacion(), TCodificacionIni::ciUtf8);
        nuevo.Escribir("ConnData", "User", "Nómina");
        nuevo.Guardar();
    }
    struct stat st {};
    stat((carpeta / "nuevo.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(carpeta.Leer("nuevo.ini"), "[ConnData]\r\nUser=Nómina\r\n");

    // Saving through a symlink writes the target, and the link stays a link.
    fs::create_symlink("nuevo.ini", carpeta / "enlace.ini");
    TArchivoIni porEnlace((carpeta / "enlace.ini").string());
    porEnlace.Escribir("ConnData", "User", "otro");
    porEnlace.Guardar();
    EXPECT_TRUE(fs::is_symlink(carpeta / "enlace.ini"));
    EXPECT_EQ(carpeta.Leer("nuevo.ini"), "[ConnData]\r\nUser=otro\r\n");
}

// Text files that are not profiles, given directly or through a link of the
// user's own, are never rewritten: not a byte, not the time, not the mode.
TEST(ConfiguracionIni, SoloSeReescribeUnArchivoDePerfil) {
    // No case has a [ConnData] header, and each uses bare LF breaks. Treated as a profile, each
    // would be rewritten.
    pruebas::CarpetaTemporal carpeta;
    const std::string casos[] = {
        "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534::/:/bin/false\n",
        "[Otra]\nclave=valor\n",
        "\xEF\xBB\xBF# texto con marca\n",
        "ConnData=1\n",
    };
    for (const auto& bytes : casos) {
        const auto ruta = carpeta.Escribir("texto", bytes);
        chmod(ruta.c_str(), 0640);
        fs::remove(carpeta / "enlace.ini");
        fs::create_symlink("texto", carpeta / "enlace.ini");
        Envejecer(ruta);
        const auto antes = Huella(ruta);
        NormalizarArchivoIni(ruta);
        NormalizarArchivoIni(carpeta / "enlace.ini");
        EXPECT_EQ(carpeta.Leer("texto"), bytes);
        EXPECT_EQ(Huella(ruta), antes);
        struct stat st {};
        stat(ruta.c_str(), &st);
        // 07777 also checks the setuid, setgid and sticky bits, not only the permissions.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// A link someone else owns is not followed at all, even to a real profile.
TEST(ConfiguracionIni, EnlaceDeOtroUsuarioNoSeSigue) {
    // Only root can give a link to another user with lchown.
    if (geteuid() != 0)
        GTEST_SKIP() << "dar un enlace a otro usuario requiere ser root";
    pruebas::CarpetaTemporal carpeta;
    const std::string perfil = "[ConnData]\nUser=a\n";
    const auto ruta = carpeta.Escribir("p.ini", perfil);
    const auto enlace = carpeta / "ajeno.ini";
    fs::create_symlink("p.ini", enlace);
    // Changes the owner of the link itself, not of p.ini.
    ASSERT_EQ(lchown(enlace.c_str(), 65534, 65534), 0);
    const std::string mensaje =
        "El enlace " + enlace.string() + " pertenece a otro usuario y no se sigue.";
    // Both entry points refuse with the same message, and p.ini is not touched.
    EXPECT_EQ(pruebas::MensajeDeError<EEntradaSalida>([&] { NormalizarArchivoIni(enlace); }),
              mensaje);
    EXPECT_EQ(pruebas::MensajeDeError<EEntradaSalida>([&] { TArchivoIni{enlace.string()}; }),
              mensaje);
    EXPECT_EQ(carpeta.Leer("p.ini"), perfil);

    // Pointed elsewhere and given away between reading and saving: the save
    // goes to the file that was read, in the folder it was read from, and the
    // link is not followed again.
    fs::remove(enlace);
    fs::create_symlink("p.ini", enlace);
    TArchivoIni archivo(enlace.string());
    archivo.Escribir("ConnData", "User", "b");
    carpeta.Escribir("otro.ini", perfil);
    fs::remove(enlace);
    fs::create_symlink("otro.ini", enlace);
    ASSERT_EQ(lchown(enlace.c_str(), 65534, 65534), 0);
    archivo.Guardar();
    EXPECT_EQ(carpeta.Leer("p.ini"), "[ConnData]\r\nUser=b\r\n");
    EXPECT_EQ(carpeta.Leer("otro.ini"), perfil);
}
