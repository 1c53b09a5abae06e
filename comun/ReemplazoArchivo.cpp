#include "comun/ReemplazoArchivo.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/Reloj.h"
#include "comun/RutasSeguras.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace almacora {

namespace {

// Time given to a writer that found the old file by its name an instant before
// the swap to reach the point where its opening shows on the lease.
constexpr int GraciaMs = 20;
// How long the file left under the temporary name is waited on before it is
// left there for good.
constexpr std::uint64_t EsperaRescateMs = 5000;
// More than this added to the file left aside is not moved over.
constexpr std::size_t MaximoRescate = 16 * 1024 * 1024;

bool MismoArchivo(int ACarpeta, const std::string& ANombre, int AArchivo) {
    struct stat propio {};
    struct stat actual {};
    return ::fstat(AArchivo, &propio) == 0 &&
           ::fstatat(ACarpeta, ANombre.c_str(), &actual, AT_SYMLINK_NOFOLLOW) == 0 &&
           propio.st_dev == actual.st_dev && propio.st_ino == actual.st_ino;
}

bool ConLosBytes(int AArchivo, std::string_view ABytes) {
    std::string bytes;
    return LeerArchivoAcotado(AArchivo, ABytes.size(), bytes) && bytes == ABytes;
}

// Waits AMs unless the lease breaks first; true when it held.
bool AguantaArriendo(const TArriendoEscritura& AArriendo, int AMs) {
    const std::uint64_t plazo = MilisegundosMonotonicos() + static_cast<std::uint64_t>(AMs);
    while (!AArriendo.Roto()) {
        if (MilisegundosMonotonicos() >= plazo)
            return true;
        ::usleep(2000);
    }
    return false;
}

// The temporary name: removed at the end unless what it holds must stay.
struct TNombreTemporal {
    int Carpeta;
    std::string Nombre;
    bool Creado = false;
    ~TNombreTemporal() {
        if (Creado)
            ::unlinkat(Carpeta, Nombre.c_str(), 0);
    }
};

bool AnadirAlFinal(int AArchivo, std::string_view ABytes) {
    // Opened anew for appending: the descriptor held may be read-only. Through
    // the descriptor, so it is this very file whatever its name gives now.
    TDescriptor destino(
        ::open(fmt::format("/proc/self/fd/{}", AArchivo).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    return destino && EscribirDescriptorCompleto(destino.Obtener(), ABytes);
}

// Moves to AGanador what was added to APerdedor (left under the temporary name)
// beyond AConocidos, once nobody else holds it open, and removes it.
void Rescatar(TNombreTemporal& ATemporal, int APerdedor, std::string_view AConocidos,
              int AGanador) {
    const std::uint64_t plazo = MilisegundosMonotonicos() + EsperaRescateMs;
    for (;;) {
        TArriendoEscritura arriendo(APerdedor, 0);
        if (arriendo.Valido() && AguantaArriendo(arriendo, GraciaMs)) {
            std::string bytes;
            if (!LeerArchivoAcotado(APerdedor, AConocidos.size() + MaximoRescate, bytes) ||
                !bytes.starts_with(AConocidos) ||
                (bytes.size() > AConocidos.size() &&
                 !AnadirAlFinal(AGanador, std::string_view(bytes).substr(AConocidos.size())))) {
                ATemporal.Creado = false; // kept, with what it holds
                return;
            }
            ::unlinkat(ATemporal.Carpeta, ATemporal.Nombre.c_str(), 0);
            ATemporal.Creado = false;
            return;
        }
        if (MilisegundosMonotonicos() >= plazo) {
            // Someone keeps it open: it stays, and so does what they write.
            ATemporal.Creado = false;
            return;
        }
        ::usleep(10000);
    }
}

} // namespace

TDescriptor ReemplazarArchivoAbierto(int ACarpeta, const std::string& ANombre, int AArchivo,
                                     std::string_view ALeidos, std::string_view ABytes,
                                     const std::string& ARuta, int AEsperaMs) {
    const auto fallo = [&ARuta](int ACodigo) {
        // A file system that lacks leases or the exchange answers EINVAL.
        const int codigo = ACodigo == EINVAL ? EOPNOTSUPP : ACodigo != 0 ? ACodigo : EIO;
        return EEntradaSalida(
            MensajeErrorSistemaEn("No se pudo escribir el archivo", ARuta, codigo), codigo);
    };
    TArriendoEscritura viejo(AArchivo, AEsperaMs);
    if (!viejo.Valido()) {
        if (errno == EAGAIN)
            throw EEntradaSalida(
                fmt::format("El archivo {} está abierto por otro proceso y no se reescribe.",
                            ARuta),
                EBUSY);
        throw fallo(errno);
    }
    if (!MismoArchivo(ACarpeta, ANombre, AArchivo) || !ConLosBytes(AArchivo, ALeidos))
        return {};

    TNombreTemporal temporal{ACarpeta, "." + ANombre + "." + NuevoGuid() + ".tmp"};
    TDescriptor nuevo(::openat(ACarpeta, temporal.Nombre.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!nuevo)
        throw fallo(errno);
    temporal.Creado = true;
    errno = 0;
    if (!CopiarPropiedadYAtributos(AArchivo, nuevo.Obtener()) ||
        !EscribirDescriptorCompleto(nuevo.Obtener(), ABytes))
        throw fallo(errno);
    TArriendoEscritura reciente(nuevo.Obtener(), 0);
    if (!reciente.Valido())
        throw fallo(errno);
    // Compared once more, as close to the swap as can be.
    if (viejo.Roto() || !MismoArchivo(ACarpeta, ANombre, AArchivo) ||
        !ConLosBytes(AArchivo, ALeidos))
        return {};
    if (::renameat2(ACarpeta, temporal.Nombre.c_str(), ACarpeta, ANombre.c_str(),
                    RENAME_EXCHANGE) != 0)
        throw fallo(errno);
    // The name gives the new file now. Whoever opens the old one meanwhile
    // found it by that name just before: it goes back under the name.
    const bool devuelto = !AguantaArriendo(viejo, GraciaMs) &&
                          ::renameat2(ACarpeta, temporal.Nombre.c_str(), ACarpeta, ANombre.c_str(),
                                      RENAME_EXCHANGE) == 0;
    viejo.Soltar();
    reciente.Soltar();
    if (devuelto) {
        Rescatar(temporal, nuevo.Obtener(), ABytes, AArchivo);
        return {};
    }
    Rescatar(temporal, AArchivo, ALeidos, nuevo.Obtener());
    return nuevo;
}

} // namespace almacora
