#include "comun/RutasSeguras.h"

#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/Reloj.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace almacora {

namespace fs = std::filesystem;

bool EnlaceConfiable(const struct stat& AEstado) {
    return AEstado.st_uid == ::geteuid() || AEstado.st_uid == 0;
}

fs::path ResolverEnlacesConfiables(const fs::path& ARuta) {
    constexpr int MaximoEnlaces = 40; // as the kernel's own limit
    std::error_code error;
    const fs::path absoluta = fs::absolute(ARuta, error);
    if (error)
        throw EEntradaSalida(
            MensajeErrorSistemaEn("No se pudo resolver la ruta", ARuta, error.value()),
            error.value());
    std::deque<std::string> pendientes;
    for (const fs::path& parte : absoluta.relative_path())
        pendientes.push_back(parte.string());

    fs::path actual = "/";
    int enlaces = 0;
    while (!pendientes.empty()) {
        const std::string parte = std::move(pendientes.front());
        pendientes.pop_front();
        if (parte.empty() || parte == ".")
            continue;
        // What precedes is already free of links, so ".." is its parent by name.
        if (parte == "..") {
            actual = actual.parent_path();
            continue;
        }
        const fs::path siguiente = actual / parte;
        struct stat estado {};
        if (::lstat(siguiente.c_str(), &estado) != 0) {
            // Nothing (or nothing visible) there: the rest stays as written, and
            // whoever opens it meets the reason.
            fs::path resto = siguiente;
            for (const std::string& p : pendientes)
                resto /= p;
            return resto.lexically_normal();
        }
        if (!S_ISLNK(estado.st_mode)) {
            actual = siguiente;
            continue;
        }
        if (!EnlaceConfiable(estado))
            throw EEntradaSalida(fmt::format("El enlace {} pertenece a otro usuario y no se sigue.",
                                             siguiente.string()));
        const fs::path destino = fs::read_symlink(siguiente, error);
        if (error || ++enlaces > MaximoEnlaces) {
            const int codigo = error ? error.value() : ELOOP;
            throw EEntradaSalida(
                MensajeErrorSistemaEn("No se pudo seguir el enlace", siguiente, codigo), codigo);
        }
        if (destino.is_absolute())
            actual = "/";
        std::vector<std::string> partes;
        for (const fs::path& p : destino.relative_path())
            partes.push_back(p.string());
        pendientes.insert(pendientes.begin(), partes.begin(), partes.end());
    }
    return actual;
}

TDescriptor AbrirArchivoRegular(int ACarpeta, const char* ANombre) {
    struct stat estado {};
    // Looked at before it is opened: opening a device may already act on it.
    if (::fstatat(ACarpeta, ANombre, &estado, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (!S_ISREG(estado.st_mode)) {
        errno = S_ISLNK(estado.st_mode) ? ELOOP : EINVAL;
        return {};
    }
    TDescriptor archivo(
        ::openat(ACarpeta, ANombre, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!archivo)
        return {};
    // Checked again on what was opened: the name may have been given to
    // something else in between.
    if (::fstat(archivo.Obtener(), &estado) != 0 || !S_ISREG(estado.st_mode)) {
        const int motivo = S_ISREG(estado.st_mode) ? errno : EINVAL;
        archivo.Restablecer();
        errno = motivo;
        return {};
    }
    ::fcntl(archivo.Obtener(), F_SETFL, ::fcntl(archivo.Obtener(), F_GETFL) & ~O_NONBLOCK);
    return archivo;
}

bool LeerArchivoAcotado(int ADescriptor, std::size_t AMaximo, std::string& ABytes) {
    struct stat estado {};
    if (::fstat(ADescriptor, &estado) != 0)
        return false;
    if (estado.st_size < 0 || static_cast<std::uintmax_t>(estado.st_size) > AMaximo) {
        errno = EFBIG;
        return false;
    }
    ABytes.clear();
    ABytes.reserve(static_cast<std::size_t>(estado.st_size));
    char bloque[65536];
    for (;;) {
        // One byte past the bound is enough to tell a file that grew too large.
        const std::size_t pedidos = std::min(sizeof bloque, AMaximo + 1 - ABytes.size());
        const ssize_t leidos =
            ::pread(ADescriptor, bloque, pedidos, static_cast<off_t>(ABytes.size()));
        if (leidos == 0)
            return true;
        if (leidos < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        ABytes.append(bloque, static_cast<std::size_t>(leidos));
        if (ABytes.size() > AMaximo) {
            errno = EFBIG;
            return false;
        }
    }
}

bool BloquearArchivo(int ADescriptor, int AEsperaMs) {
    const std::uint64_t plazo =
        MilisegundosMonotonicos() + static_cast<std::uint64_t>(std::max(AEsperaMs, 0));
    for (;;) {
        if (::flock(ADescriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (MilisegundosMonotonicos() >= plazo)
            return false;
        ::usleep(10000);
    }
}

} // namespace almacora
