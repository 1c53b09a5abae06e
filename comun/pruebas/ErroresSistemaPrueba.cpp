/*
 * Tests that system error codes turn into distinct Spanish texts and that messages are built as
 * prefix, path, cause and a final period. The second test provokes real failures of
 * EscribirArchivoAtomico: a permission denial as another user, a file size limit, a missing
 * folder, a file used as a folder, and a folder in the target's place. Both helper classes change
 * process-wide state (effective uid, the RLIMIT_FSIZE limit, the SIGXFSZ handler) and restore it
 * in their destructors. The suite therefore expects to run as root.
 */
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ManejadoresC.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace almacora;
namespace fs = std::filesystem;

// The causes a user meets when a file cannot be written must read apart, in
// Spanish, whatever the session's language.
TEST(ErroresSistema, CadaCausaDeEscrituraTieneSuTextoEnEspanol) {
    // Codes without a text of their own, such as 0 and 9999, must fall back to the generic
    // numbered text.
    const std::pair<int, std::string_view> casos[] = {
        {ENOSPC, "no queda espacio en el disco"},
        {EDQUOT, "se ha superado la cuota de disco"},
        {EROFS, "el sistema de archivos es de solo lectura"},
        {EACCES, "permiso denegado"},
        {EPERM, "operación no permitida"},
        {ENOENT, "no existe el archivo o la carpeta"},
        {ENOTDIR, "una parte de la ruta no es una carpeta"},
        {EISDIR, "es una carpeta"},
        {EFBIG, "el archivo es demasiado grande"},
        {EIO, "error de lectura o escritura en el dispositivo"},
        {ENAMETOOLONG, "el nombre del archivo es demasiado largo"},
        {ELOOP, "demasiados enlaces simbólicos en la ruta"},
        {EXDEV, "el archivo está en otro sistema de archivos"},
        {ETXTBSY, "el archivo del programa está ocupado"},
        {EMFILE, "el programa tiene demasiados archivos abiertos"},
        {ENOMEM, "no hay memoria suficiente"},
        {ENOEXEC, "no es un programa ejecutable válido"},
        {EAGAIN, "recurso no disponible por ahora; vuelve a intentarlo"},
        {ECONNREFUSED, "conexión rechazada"},
        {ETIMEDOUT, "se agotó el tiempo de espera"},
        {0, "error del sistema número 0"},
        {9999, "error del sistema número 9999"},
    };
    // Inserting each text into a set fails the test when two codes share a wording.
    std::set<std::string> vistos;
    for (const auto& [codigo, texto] : casos) {
        EXPECT_EQ(TextoErrorSistema(codigo), texto) << codigo;
        EXPECT_TRUE(vistos.insert(TextoErrorSistema(codigo)).second) << "repetido: " << texto;
    }

    // The message is joined as prefix, space, path, ": ", cause and a final period.
    EXPECT_EQ(MensajeErrorSistemaEn("No se pudo escribir el archivo", "/datos/enero.json", ENOSPC),
              "No se pudo escribir el archivo /datos/enero.json: no queda espacio en el disco.");
    const struct {
        std::function<void()> Lanzar;
        std::string Mensaje;
        int Codigo;
    } lanzados[] = {
        {[] { LanzarErrorSistemaEn("No se pudo iniciar el motor", "/opt/m", EACCES); },
         "No se pudo iniciar el motor /opt/m: permiso denegado.", EACCES},
        {[] { LanzarErrorSistema(EROFS); }, "El sistema de archivos es de solo lectura.", EROFS},
    };
    for (const auto& caso : lanzados) {
        try {
            caso.Lanzar();
            // Reached only if Lanzar returned normally, meaning nothing was thrown.
            ADD_FAILURE() << caso.Mensaje;
        } catch (const ESistemaOperativo& e) {
            EXPECT_EQ(e.what(), caso.Mensaje);
            EXPECT_EQ(e.Codigo(), caso.Codigo);
        }
    }
}

namespace {

// Runs as another user while alive (the tests run as root, whom no mode bit stops).
class TComoOtroUsuario {
public:
    // FActivo records whether the switch succeeded, so the destructor switches back only when it
    // must.
    TComoOtroUsuario() { FActivo = ::seteuid(65534) == 0; }
    ~TComoOtroUsuario() {
        // The rest of the run would go on as the other user.
        if (FActivo && ::seteuid(0) != 0)
            std::abort();
    }
    TComoOtroUsuario(const TComoOtroUsuario&) = delete;
    TComoOtroUsuario& operator=(const TComoOtroUsuario&) = delete;

private:
    bool FActivo = false;
};

// A file size limit of a few bytes: a longer write fails as on a full medium, with EFBIG.
class TLimiteTamano {
public:
    TLimiteTamano() {
        ::getrlimit(RLIMIT_FSIZE, &FAnterior);
        // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of the signal
        // ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limite = FAnterior;
        // Only the soft limit changes; the hard limit is kept from FAnterior, so the destructor
        // can raise the soft limit back.
        limite.rlim_cur = 4;
        ::setrlimit(RLIMIT_FSIZE, &limite);
    }
    ~TLimiteTamano() {
        ::setrlimit(RLIMIT_FSIZE, &FAnterior);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    TLimiteTamano(const TLimiteTamano&) = delete;
    TLimiteTamano& operator=(const TLimiteTamano&) = delete;

private:
    rlimit FAnterior{};
};

enum class TCondicion { Ninguna, OtroUsuario, LimiteTamano };

} // namespace

// Real failed writes through the writer every program uses: the message names
// the file and the cause, the code is errno, and the old file stays.
TEST(ErroresSistema, UnaEscrituraFallidaNombraElArchivoYLaCausa) {
    // Root is needed because seteuid(65534) and the return to 0 both require it.
    ASSERT_EQ(::geteuid(), 0u) << "la prueba necesita ser root para cambiar de usuario";
    pruebas::CarpetaTemporal carpeta;
    ::chmod(carpeta.Ruta().c_str(), 0755);
    carpeta.Escribir("solo-lectura/f.json", "viejo");
    ::chmod((carpeta / "solo-lectura").c_str(), 0555);
    carpeta.Escribir("ocupada/dentro", "x");
    const auto archivo = carpeta.Escribir("archivo", "x");
    carpeta.Escribir("grande/f.json", "viejo");

    const struct {
        fs::path Ruta;
        TCondicion Condicion;
        int Codigo;
        std::string Causa;
    } casos[] = {
        {carpeta / "solo-lectura" / "f.json", TCondicion::OtroUsuario, EACCES, "permiso denegado"},
        {carpeta / "grande" / "f.json", TCondicion::LimiteTamano, EFBIG,
         "el archivo es demasiado grande"},
        {carpeta / "falta" / "f.json", TCondicion::Ninguna, ENOENT,
         "no existe el archivo o la carpeta"},
        {archivo / "f.json", TCondicion::Ninguna, ENOTDIR,
         "una parte de la ruta no es una carpeta"},
        {carpeta / "ocupada", TCondicion::Ninguna, EISDIR, "es una carpeta"},
    };
    for (const auto& caso : casos) {
        std::optional<EEntradaSalida> error;
        {
            // The optionals live only inside this block, so the uid and the size limit are
            // restored before any ASSERT can leave the loop.
            std::optional<TComoOtroUsuario> otro;
            std::optional<TLimiteTamano> limite;
            if (caso.Condicion == TCondicion::OtroUsuario)
                otro.emplace();
            if (caso.Condicion == TCondicion::LimiteTamano)
                limite.emplace();
            try {
                EscribirArchivoAtomico(caso.Ruta, "un contenido nuevo");
            } catch (const EEntradaSalida& e) {
                // The exception is copied out of the block, so it is checked after the conditions
                // are restored.
                error = e;
            }
        }
        ASSERT_TRUE(error.has_value()) << caso.Ruta;
        EXPECT_EQ(error->what(),
                  "No se pudo escribir el archivo " + caso.Ruta.string() + ": " + caso.Causa + ".");
        EXPECT_EQ(error->Codigo(), caso.Codigo) << caso.Ruta;
    }
    EXPECT_EQ(carpeta.Leer("solo-lectura/f.json"), "viejo");
    EXPECT_EQ(carpeta.Leer("grande/f.json"), "viejo");
    // The failed write in grande left only the old f.json, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta / "grande"), fs::directory_iterator()),
              1);

    // The descriptor writer keeps errno for its caller: a full device says so.
    const TDescriptor lleno(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(lleno);
    // errno is cleared first, so the check proves that EscribirDescriptorCompleto set it and did
    // not just leave an older value.
    errno = 0;
    EXPECT_FALSE(EscribirDescriptorCompleto(lleno.Obtener(), "x"));
    EXPECT_EQ(TextoErrorSistema(errno), "no queda espacio en el disco");
}
