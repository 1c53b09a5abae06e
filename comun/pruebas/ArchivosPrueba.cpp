/*
 * Tests for the file helpers, run against real files in a temporary folder. They cover atomic
 * writing, including the kept mode and owner, and the absence of leftovers on failure. They also
 * cover reading absent paths, folders and FIFOs, the regular-file and taken-path questions on
 * links, and the GUID and SHA-256 formats. The ownership case needs root.
 */
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Proceso.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace almacora;
namespace fs = std::filesystem;

namespace {
// If stat fails, st stays zeroed and the result is 0, so a missing file shows up as a permissions
// mismatch.
unsigned Permisos(const fs::path& ARuta) {
    struct stat st {};
    stat(ARuta.c_str(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(Archivos, EscrituraAtomicaCreaSoloParaElPropietarioYConservaPermisos) {
    pruebas::CarpetaTemporal carpeta;
    const auto nuevo = carpeta / "nuevo.ini";
    // The explicit length keeps the NUL byte; the test expects the write and the read to be
    // binary-exact.
    EscribirArchivoAtomico(nuevo, std::string("a\0b", 3));
    EXPECT_EQ(LeerArchivoBinario(nuevo), std::string("a\0b", 3));
    // A file that did not exist before is created with mode 0600.
    EXPECT_EQ(Permisos(nuevo), 0600u);

    const auto existente = carpeta.Escribir("existente.ini", "viejo");
    chmod(existente.c_str(), 0644);
    EscribirArchivoAtomico(existente, "nuevo");
    EXPECT_EQ(carpeta.Leer("existente.ini"), "nuevo");
    EXPECT_EQ(Permisos(existente), 0644u);
    // Only nuevo.ini and existente.ini remain, so no temporary file is left next to the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta.Ruta()), fs::directory_iterator()), 2);

    // Another user's file stays theirs, mode bits included.
    const auto ajeno = carpeta.Escribir("ajeno.ini", "viejo");
    // uid and gid 65534 stand for any other user; chown to them needs root, which the message
    // says.
    ASSERT_EQ(chown(ajeno.c_str(), 65534, 65534), 0) << "la prueba necesita ser root";
    chmod(ajeno.c_str(), 0640);
    EscribirArchivoAtomico(ajeno, "nuevo");
    struct stat st {};
    ASSERT_EQ(stat(ajeno.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // Masking with 07777 also checks that no setuid, setgid or sticky bit is added.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(carpeta.Leer("ajeno.ini"), "nuevo");
}

TEST(Archivos, EscrituraFallidaNoDejaRastro) {
    pruebas::CarpetaTemporal carpeta;
    // A folder in the target's place makes the final rename fail.
    carpeta.Escribir("destino/dentro.txt", "x");
    // The folder under the target's name must raise EEntradaSalida and leave the folder's contents
    // as they were.
    EXPECT_THROW(EscribirArchivoAtomico(carpeta / "destino", "cambiado"), EEntradaSalida);
    EXPECT_EQ(carpeta.Leer("destino/dentro.txt"), "x");
    // Only the destino folder is left: no temporary file stays behind after the failed rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta.Ruta()), fs::directory_iterator()), 1);
}

// A folder or a FIFO is no file: refused at once, a FIFO without a writer
// included (reading it would wait for one for ever).
TEST(Archivos, LecturaDeArchivoAusenteCarpetaOFifo) {
    pruebas::CarpetaTemporal carpeta;
    EXPECT_THROW(LeerArchivoBinario(carpeta / "no-existe"), EArchivoNoEncontrado);
    carpeta.Escribir("carpeta/dentro.txt", "x");
    ASSERT_EQ(mkfifo((carpeta / "fifo").c_str(), 0600), 0);
    const std::pair<const char*, const char*> casos[] = {{"carpeta", "es una carpeta"},
                                                         {"fifo", "no es un archivo normal"}};
    for (const auto& [nombre, causa] : casos) {
        // Each read runs in a child process with a 10-second limit, so a read that blocked on the
        // FIFO would fail the test rather than hang it.
        const auto mensaje = pruebas::EjecutarEnHijo(
            [&] {
                LeerArchivoBinario(carpeta / nombre);
                return std::string("sin error");
            },
            10);
        ASSERT_TRUE(mensaje.has_value()) << nombre << ": sin respuesta en 10 s";
        // The child reports a thrown exception as "excepción: " followed by what(), which is the
        // full path and the cause.
        EXPECT_EQ(*mensaje, "excepción: No se pudo leer el archivo " + (carpeta / nombre).string() +
                                ": " + causa + ".");
    }
}

// The two questions differ on links: a dangling one holds no document, yet
// its name is taken.
TEST(Archivos, QueHayEnUnaRuta) {
    pruebas::CarpetaTemporal carpeta;
    carpeta.Escribir("archivo", "x");
    carpeta.Escribir("carpeta/dentro", "x");
    fs::create_symlink(carpeta / "archivo", carpeta / "enlace");
    // roto points at falta, which is never created, so it is a dangling link.
    fs::create_symlink(carpeta / "falta", carpeta / "roto");
    const struct {
        fs::path Ruta;
        bool Regular, Ocupada;
    } casos[] = {
        {carpeta / "archivo", true, true},  {carpeta / "enlace", true, true},
        {carpeta / "carpeta", false, true}, {carpeta / "roto", false, true},
        {carpeta / "falta", false, false},  {fs::path(), false, false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(EsArchivoRegular(caso.Ruta), caso.Regular) << caso.Ruta;
        EXPECT_EQ(RutaOcupada(caso.Ruta), caso.Ocupada) << caso.Ruta;
    }
    // After this, archivo and falta must be unchanged, as the later checks on archivo confirm.
    BorrarSiExiste(carpeta / "roto"); // the link goes, not what it names
    BorrarSiExiste(carpeta / "falta");
    // An empty path and an absent one are both accepted without an exception.
    BorrarSiExiste(fs::path());
    BorrarSiExiste(carpeta / "enlace");
    EXPECT_FALSE(RutaOcupada(carpeta / "roto"));
    EXPECT_FALSE(RutaOcupada(carpeta / "enlace"));
    EXPECT_TRUE(EsArchivoRegular(carpeta / "archivo"));
}

TEST(Archivos, GuidConFormaDeWindows) {
    const std::string guid = NuevoGuid();
    // The braces, the capital hex digits, version 4 and the variant digit 8, 9, A or B are all
    // fixed by the pattern.
    EXPECT_TRUE(std::regex_match(
        guid,
        std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
        << guid;
    // Two calls in a row must give different values.
    EXPECT_NE(guid, NuevoGuid());
}

TEST(Archivos, Sha256Conocido) {
    // The digest of "abc" is compared with a fixed hex string, which also checks that
    // HexadecimalMinusculas writes small letters.
    const auto resumen = Sha256("abc");
    EXPECT_EQ(HexadecimalMinusculas(resumen.data(), resumen.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
