/*
 * Opens each TLS file named in a link's settings as a descriptor and returns a /proc/self/fd path
 * to it for the client library. Abrir resolves the path, walks its folders one level at a time
 * with AbrirCarpeta, opens the last component through AbrirArchivoRegular, and keeps the
 * descriptor in FAbiertos so the returned path stays valid.
 */
#include "accesodatos/ArchivosTls.h"

#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/RutasSeguras.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>

namespace almacora::datos {

namespace fs = std::filesystem;

namespace {

// The folder of ARuta, walked one level at a time and never through a link, so
// one put in place of a folder meanwhile makes the walk fail.
TDescriptor AbrirCarpeta(const fs::path& ARuta) {
    // The walk starts at the root, so each folder of the resolved path is reopened from "/" with
    // O_NOFOLLOW.
    TDescriptor carpeta(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const fs::path& parte : ARuta.parent_path().relative_path()) {
        if (!carpeta)
            break;
        // Assigning replaces the previous folder descriptor. A failed openat leaves an empty
        // descriptor and errno set, and the loop then stops.
        carpeta = TDescriptor(::openat(carpeta.Obtener(), parte.c_str(),
                                       O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return carpeta;
}

} // namespace

std::string TArchivosTls::Abrir(const std::string& ARuta, const char* AOpcion) {
    if (ARuta.empty())
        return {};
    const fs::path ruta = ResolverEnlacesConfiables(ARuta);
    const TDescriptor carpeta = AbrirCarpeta(ruta);
    TDescriptor archivo;
    // A path with no last component, such as one ending in a slash, gets EINVAL, so it is reported
    // as not a regular file.
    if (carpeta && !ruta.filename().empty())
        archivo = AbrirArchivoRegular(carpeta.Obtener(), ruta.filename().c_str());
    else if (carpeta)
        errno = EINVAL;
    if (!archivo) {
        // errno is copied at once, before fmt::format can change it.
        const int motivo = errno;
        if (motivo == EINVAL)
            throw EEntradaSalida(
                fmt::format("El archivo {} de {} no es un archivo regular.", ARuta, AOpcion),
                motivo);
        throw EEntradaSalida(
            MensajeErrorSistemaEn(fmt::format("No se pudo abrir el archivo de {}", AOpcion), ARuta,
                                  motivo),
            motivo);
    }
    // The number in the returned path belongs to this descriptor only while FAbiertos keeps it
    // open.
    FAbiertos.push_back(std::move(archivo));
    return fmt::format("/proc/self/fd/{}", FAbiertos.back().Obtener());
}

} // namespace almacora::datos
