/*
 * Tests for staging the bundled SSH runtime and loading libssh2 from it. PrepararRuntimeSsh
 * unpacks a zip archive into a folder, under the data folder that XDG_DATA_HOME names, whose name
 * is the lowercase hex SHA-256 of the archive. TApiSsh2 and ObtenerApiSsh2 then load the libraries
 * from that folder. The fixture points XDG_DATA_HOME at a fresh temporary folder before each test,
 * so each test stages from scratch; tests that unset HOME or XDG_DATA_HOME set them again before
 * they end. Archives are built in memory by CrearZip from pairs of name and content.
 */
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Proceso.h"
#include "tunel/ApiSsh2.h"
#include "tunel/pruebas/Zip.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace almacora {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::CrearZip;

// Lowercase hex of the archive's SHA-256, the name the staging folder must have.
std::string Digesto(std::string_view ABytes) {
    const auto d = Sha256(ABytes);
    return HexadecimalMinusculas(d.data(), d.size());
}

// Finds any ".tmp" file left anywhere below the folder. Staging must leave none, whether it
// succeeds or fails.
std::vector<fs::path> Temporales(const fs::path& ACarpeta) {
    std::vector<fs::path> encontrados;
    for (const auto& e : fs::recursive_directory_iterator(ACarpeta))
        if (e.path().extension() == ".tmp")
            encontrados.push_back(e.path());
    return encontrados;
}

// Every test stages into its own throwaway user data folder.
class Preparacion : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_DATA_HOME", FDatos.Ruta().c_str(), 1); }
    fs::path CarpetaDe(std::string_view AArchivo) const {
        return FDatos.Ruta() / "almacora" / "runtime-ssh" / Digesto(AArchivo);
    }
    CarpetaTemporal FDatos;
};

// Three entries, one of them nested, so staging must create the subfolders a and a/b. The contents
// are short texts, not real libraries.
const std::string ArchivoRuntime =
    CrearZip({{"libssl.so.3", "openssl"}, {"ssh/libssh2.so.1", "libssh2"}, {"a/b/c.txt", "c"}});

TEST_F(Preparacion, DesempaquetaCadaEntradaEnUnaCarpetaConElNombreDelResumen) {
    const fs::path carpeta = PrepararRuntimeSsh(ArchivoRuntime);
    EXPECT_EQ(carpeta, CarpetaDe(ArchivoRuntime));
    EXPECT_EQ(LeerArchivoBinario(carpeta / "libssl.so.3"), "openssl");
    EXPECT_EQ(LeerArchivoBinario(carpeta / "ssh" / "libssh2.so.1"), "libssh2");
    EXPECT_EQ(LeerArchivoBinario(carpeta / "a" / "b" / "c.txt"), "c");
    // The staging folder is private: exactly owner read, write and search (0700).
    EXPECT_EQ(fs::status(carpeta).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(Temporales(FDatos.Ruta()).empty());
}

TEST_F(Preparacion, SoloReescribeLosArchivosCuyoContenidoDifiere) {
    const fs::path carpeta = PrepararRuntimeSsh(ArchivoRuntime);
    const auto antiguo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // All three files are backdated by a day, so any file that gets rewritten shows a newer time.
    for (const char* nombre : {"libssl.so.3", "ssh/libssh2.so.1", "a/b/c.txt"})
        fs::last_write_time(carpeta / nombre, antiguo);
    {
        // The new text has the same length as "openssl" but differs in case, so only a comparison
        // of content, not of size, can find the change.
        std::ofstream alterado(carpeta / "libssl.so.3", std::ios::binary | std::ios::trunc);
        alterado << "OPENSSL";
    }
    // Truncated to 3 bytes: a change of size.
    fs::resize_file(carpeta / "ssh" / "libssh2.so.1", 3);

    PrepararRuntimeSsh(ArchivoRuntime);

    EXPECT_EQ(LeerArchivoBinario(carpeta / "libssl.so.3"), "openssl");
    EXPECT_EQ(LeerArchivoBinario(carpeta / "ssh" / "libssh2.so.1"), "libssh2");
    // The untouched file keeps its old time, so it was compared and not rewritten.
    EXPECT_EQ(fs::last_write_time(carpeta / "a" / "b" / "c.txt"), antiguo);
    EXPECT_NE(fs::last_write_time(carpeta / "libssl.so.3"), antiguo);
}

TEST_F(Preparacion, OtroArchivoVaAOtraCarpetaYNoTocaLaPrimera) {
    const fs::path primera = PrepararRuntimeSsh(ArchivoRuntime);
    const auto antes = fs::last_write_time(primera / "libssl.so.3");
    // Different content hashes to another folder, and the first folder's file keeps its time.
    const std::string otro = CrearZip({{"libssl.so.3", "otra version"}});
    const fs::path segunda = PrepararRuntimeSsh(otro);
    EXPECT_NE(primera, segunda);
    EXPECT_EQ(LeerArchivoBinario(segunda / "libssl.so.3"), "otra version");
    EXPECT_EQ(LeerArchivoBinario(primera / "libssl.so.3"), "openssl");
    EXPECT_EQ(fs::last_write_time(primera / "libssl.so.3"), antes);
}

// A non-empty folder where the file belongs cannot be replaced (even by root).
TEST_F(Preparacion, UnDestinoQueNoSePuedeEscribirSeNombraSoloYNoDejaTemporales) {
    const fs::path carpeta = CarpetaDe(ArchivoRuntime);
    // A folder holding an entry sits where libssh2.so.1 must go. The error names only the file and
    // the reason.
    fs::create_directories(carpeta / "ssh" / "libssh2.so.1" / "ocupado");
    try {
        PrepararRuntimeSsh(ArchivoRuntime);
        FAIL() << "se esperaba un error";
    } catch (const EEntradaSalida& e) {
        EXPECT_STREQ(e.what(), "No se pudo preparar libssh2.so.1 para SSH: es una carpeta.");
    }
    EXPECT_TRUE(Temporales(FDatos.Ruta()).empty());
}

TEST_F(Preparacion, UnDestinoYaCorrectoNiSeEscribeNiSeCopia) {
    const fs::path destino = FDatos.Ruta() / "f.bin";
    FDatos.Escribir("f.bin", "igual");
    // The target is read-only and identical. Unchanged time and permissions show it was neither
    // written nor replaced.
    fs::permissions(destino, fs::perms::owner_read);
    const auto antes = fs::last_write_time(destino);
    EscribirSiDistinto(destino, "igual");
    EXPECT_EQ(fs::last_write_time(destino), antes);
    EXPECT_EQ(fs::status(destino).permissions() & fs::perms::all, fs::perms::owner_read);
}

TEST_F(Preparacion, UnaEntradaNoValidaDaUnErrorClaro) {
    EXPECT_THROW(PrepararRuntimeSsh("esto no es un zip"), EEntradaSalida);
    // An entry that climbs out with "../" is refused, and nothing is written beside the staging
    // folders.
    EXPECT_THROW(PrepararRuntimeSsh(CrearZip({{"../fuera.txt", "x"}})), EEntradaSalida);
    EXPECT_FALSE(fs::exists(FDatos.Ruta() / "almacora" / "runtime-ssh" / "fuera.txt"));

    ::unsetenv("XDG_DATA_HOME");
    // If HOME was unset it comes back as an empty string. With neither XDG_DATA_HOME nor HOME
    // there is no data folder to stage in.
    const std::string casa = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("HOME");
    try {
        PrepararRuntimeSsh(ArchivoRuntime);
        ADD_FAILURE() << "se esperaba un error";
    } catch (const EEntradaSalida& e) {
        EXPECT_STREQ(e.what(), "No se pudo obtener la carpeta local de usuario.");
    }
    ::setenv("HOME", casa.c_str(), 1);
}

std::string Mensaje(std::string_view AArchivo) {
    try {
        // Builds the API from an archive and returns the error's text, or "(sin error)" when
        // loading succeeds.
        TApiSsh2 api(AArchivo);
    } catch (const EAlmacora& e) {
        return e.what();
    }
    return "(sin error)";
}

// The lines of /proc/self/maps that map a file of ACarpeta.
std::size_t Mapeados(const fs::path& ACarpeta, const std::string& ANombre = {}) {
    std::ifstream mapas("/proc/self/maps");
    std::size_t n = 0;
    // Counts each mapping line that contains the path. An empty ANombre counts every mapping of
    // the folder.
    for (std::string linea; std::getline(mapas, linea);)
        n += linea.find((ACarpeta / ANombre).string()) != std::string::npos;
    return n;
}

TEST_F(Preparacion, LosFallosDeCargaNombranLoQueFalta) {
    const std::string libcrypto = LeerArchivoBinario(LIBCRYPTO_SISTEMA);
    const std::string libssl = LeerArchivoBinario(LIBSSL_SISTEMA);
    // This libssh2 has no libssh2_keepalive_send, as the last check shows. The other two are the
    // system's OpenSSL libraries.
    const std::string incompleta = LeerArchivoBinario(LIBSSH2_INCOMPLETA);

    // Without libcrypto, or without libssl, the OpenSSL step fails first, with the same message in
    // both cases.
    EXPECT_EQ(Mensaje(CrearZip({{"libssl.so.3", libssl}, {"ssh/libssh2.so.1", incompleta}})),
              "No se pudo cargar OpenSSL de Almacora: no existe el archivo o la carpeta.");
    EXPECT_EQ(Mensaje(CrearZip({{"libcrypto.so.3", libcrypto}, {"ssh/libssh2.so.1", incompleta}})),
              "No se pudo cargar OpenSSL de Almacora: no existe el archivo o la carpeta.");
    EXPECT_EQ(Mensaje(CrearZip({{"libcrypto.so.3", libcrypto}, {"libssl.so.3", libssl}})),
              "No se pudo cargar libssh2 de Almacora: no existe el archivo o la carpeta.");

    const std::string sinKeepAlive = CrearZip(
        {{"libcrypto.so.3", libcrypto}, {"libssl.so.3", libssl}, {"ssh/libssh2.so.1", incompleta}});
    EXPECT_EQ(Mensaje(sinKeepAlive), "No se encuentra libssh2_keepalive_send en libssh2.");
    // What the failed creation had loaded is unloaded again.
    EXPECT_EQ(Mapeados(CarpetaDe(sinKeepAlive), "ssh/libssh2.so.1"), 0u);
}

// Where the runtime may be staged: every level owned by root or this user and
// writable by nobody else (a root-owned sticky folder aside), none of ours a link.
TEST_F(Preparacion, SeRechazanLasCarpetasInsegurasYUnaNuevaSeCreaPrivada) {
    const fs::path raiz = FDatos.Ruta();
    fs::create_directories(raiz / "ajena" / "datos");
    // Giving the folder to another uid needs root, and the test stops here without it.
    ASSERT_EQ(::chown((raiz / "ajena").c_str(), 65534, 65534), 0) << "hace falta ser root";
    fs::create_directories(raiz / "abierta");
    // World-writable, with no sticky bit.
    fs::permissions(raiz / "abierta", fs::perms::all);
    fs::create_directories(raiz / "enlazada");
    fs::create_directories(raiz / "destino-del-enlace");
    // The program's own level under the data folder is a link here, and it must not be followed.
    fs::create_directory_symlink(raiz / "destino-del-enlace", raiz / "enlazada" / "almacora");
    // Links of another user, as the data folder itself and above it.
    fs::create_directory_symlink(raiz / "destino-del-enlace", raiz / "datos-ajenos");
    // lchown changes the owner of the link itself, not of its target.
    ASSERT_EQ(::lchown((raiz / "datos-ajenos").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink(raiz, raiz / "raiz-ajena");
    ASSERT_EQ(::lchown((raiz / "raiz-ajena").c_str(), 65534, 65534), 0);
    const auto ajeno = [](const fs::path& AEnlace) {
        return "El enlace " + AEnlace.string() + " pertenece a otro usuario y no se sigue.";
    };

    // Each case gives a data folder and its exact error. A failing level names its last component;
    // a link of another user is named by its full path.
    const struct {
        fs::path Datos;
        std::string Mensaje;
    } casos[] = {
        {raiz / "ajena" / "datos", "No se pudo preparar ajena para SSH."},
        {raiz / "abierta", "No se pudo preparar abierta para SSH."},
        {raiz / "enlazada", "No se pudo preparar almacora para SSH."},
        {raiz / "datos-ajenos", ajeno(raiz / "datos-ajenos")},
        {raiz / "raiz-ajena" / "destino-del-enlace", ajeno(raiz / "raiz-ajena")},
    };
    for (const auto& caso : casos) {
        ::setenv("XDG_DATA_HOME", caso.Datos.c_str(), 1);
        try {
            PrepararRuntimeSsh(ArchivoRuntime);
            ADD_FAILURE() << caso.Datos << ": se esperaba un error";
        } catch (const EEntradaSalida& e) {
            EXPECT_EQ(e.what(), caso.Mensaje) << caso.Datos;
        }
    }
    // Nothing was staged through any of the links.
    EXPECT_TRUE(fs::is_empty(raiz / "destino-del-enlace"));

    // A data folder that does not exist yet is created.
    const fs::path nueva = raiz / "nueva" / "datos";
    ::setenv("XDG_DATA_HOME", nueva.c_str(), 1);
    const fs::path carpeta = PrepararRuntimeSsh(ArchivoRuntime);
    EXPECT_EQ(LeerArchivoBinario(carpeta / "ssh" / "libssh2.so.1"), "libssh2");
    // Every level from ssh up to, but not including, the test's root was created as 0700.
    for (fs::path nivel = carpeta / "ssh"; nivel != raiz; nivel = nivel.parent_path())
        EXPECT_EQ(fs::status(nivel).permissions() & fs::perms::all, fs::perms::owner_all) << nivel;
}

// Something other than a regular file where a staged file belongs is replaced
// without being opened for a wait: a FIFO there would block the reader for ever.
TEST_F(Preparacion, UnaFifoEnLugarDeUnArchivoSeSustituyeSinEsperar) {
    const fs::path carpeta = PrepararRuntimeSsh(ArchivoRuntime);
    for (const char* nombre : {"libssl.so.3", "a/b/c.txt"}) {
        // Each file is replaced by a FIFO. Opening one to read would block until a writer came.
        fs::remove(carpeta / nombre);
        ASSERT_EQ(::mkfifo((carpeta / nombre).c_str(), 0600), 0);
    }
    // The staging runs in a child process with a 10-second limit, so a blocked open fails the test
    // instead of hanging it.
    const auto preparado = pruebas::EjecutarEnHijo(
        [&] {
            PrepararRuntimeSsh(ArchivoRuntime);
            return LeerArchivoBinario(carpeta / "libssl.so.3") +
                   LeerArchivoBinario(carpeta / "a" / "b" / "c.txt");
        },
        10);
    ASSERT_TRUE(preparado.has_value()) << "sin respuesta en 10 s";
    // Both FIFOs were replaced by their real contents: "openssl" then "c".
    EXPECT_EQ(*preparado, "opensslc");
}

TEST_F(Preparacion, ElRuntimeIncorporadoSeCargaYLoComparteTodoElProceso) {
    // A first use that fails leaves nothing behind; the next one starts again.
    const std::string casa = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // With no data folder the first use fails, and the next call starts the preparation again.
    EXPECT_THROW(ObtenerApiSsh2(), EEntradaSalida);
    ::setenv("HOME", casa.c_str(), 1);
    ::setenv("XDG_DATA_HOME", FDatos.Ruta().c_str(), 1);

    const auto api = ObtenerApiSsh2();
    ASSERT_NE(api, nullptr);
    // The folder for the runtime archive that ships with the program.
    const fs::path carpeta = CarpetaDe(ArchivoRuntimeSsh());
    for (const char* nombre : {"libssl.so.3", "libcrypto.so.3", "ssh/libssh2.so.1"})
        EXPECT_TRUE(fs::is_regular_file(carpeta / nombre)) << nombre;
    EXPECT_GT(Mapeados(carpeta, "ssh/libssh2.so.1"), 0u) << "cargada desde el runtime";
    // A session can be created and freed through the loaded library.
    LIBSSH2_SESSION* sesion = api->CrearSesion(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sesion, nullptr);
    api->LiberarSesion(sesion);

    // With the folder gone, the second call still returns the same shared instance and stages
    // nothing.
    fs::remove_all(carpeta);
    EXPECT_EQ(ObtenerApiSsh2(), api);
    EXPECT_FALSE(fs::exists(carpeta)) << "la segunda vez no se prepara nada";
}

} // namespace
} // namespace almacora
