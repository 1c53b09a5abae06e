#include "comun/RutasSeguras.h"

#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/Reloj.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace almacora {

namespace fs = std::filesystem;

namespace {

// How long an opening waits for a lease held elsewhere.
constexpr std::uint64_t EsperaArriendoMs = 3000;

} // namespace

bool EnlaceConfiable(const struct stat& AEstado) {
    return AEstado.st_uid == ::geteuid() || AEstado.st_uid == 0;
}

namespace {

// A link inside a process's folder of /proc (its descriptors, its cwd, its
// executable) leads to an open object, whatever name it shows; only /proc's
// own links (self, thread-self, mounts...) are plain ones.
bool EnlaceDeProceso(const fs::path& ACarpeta) {
    struct statfs sistema {};
    return ACarpeta != "/proc" && ::statfs(ACarpeta.c_str(), &sistema) == 0 &&
           sistema.f_type == PROC_SUPER_MAGIC;
}

// The number N when ACarpeta/ANombre is this process's (or this thread's)
// /proc/.../fd/N.
std::optional<int> DescriptorPropio(const fs::path& ACarpeta, const std::string& ANombre) {
    const fs::path proceso = fs::path("/proc") / std::to_string(::getpid());
    if (ACarpeta != proceso / "fd" &&
        ACarpeta != proceso / "task" / std::to_string(::gettid()) / "fd")
        return std::nullopt;
    int numero = -1;
    const auto [fin, error] =
        std::from_chars(ANombre.data(), ANombre.data() + ANombre.size(), numero);
    if (error != std::errc() || fin != ANombre.data() + ANombre.size() || numero < 0)
        return std::nullopt;
    return numero;
}

fs::path Resolver(const fs::path& ARuta, std::optional<int>* ADescriptor) {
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
            // A descriptor that is not open is no missing file to create.
            if (EnlaceDeProceso(actual))
                throw EEntradaSalida(
                    MensajeErrorSistemaEn("No se pudo leer el archivo", ARuta, EBADF), EBADF);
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
        if (EnlaceDeProceso(actual)) {
            const auto descriptor = DescriptorPropio(actual, parte);
            if (ADescriptor != nullptr && descriptor && pendientes.empty()) {
                *ADescriptor = descriptor;
                return siguiente;
            }
            throw EEntradaSalida(fmt::format(
                "El enlace {} representa un archivo abierto y no se sigue por su nombre.",
                siguiente.string()));
        }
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

} // namespace

fs::path ResolverEnlacesConfiables(const fs::path& ARuta) {
    return Resolver(ARuta, nullptr);
}

std::optional<int> DescriptorNombrado(const fs::path& ARuta) {
    std::optional<int> descriptor;
    Resolver(ARuta, &descriptor);
    return descriptor;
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
    // A file under a lease (another process rewriting it) answers EWOULDBLOCK
    // to an opening that does not wait: it is tried again until the lease is
    // let go, which a rewrite does within moments.
    const std::uint64_t plazo = MilisegundosMonotonicos() + EsperaArriendoMs;
    TDescriptor archivo;
    for (;;) {
        archivo = TDescriptor(
            ::openat(ACarpeta, ANombre, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (archivo || errno != EWOULDBLOCK || MilisegundosMonotonicos() >= plazo)
            break;
        ::usleep(5000);
    }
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

TArriendoEscritura::TArriendoEscritura(int ADescriptor, int AEsperaMs) {
    // The break would send SIGIO, which ends a process that does not expect it:
    // the signal becomes SIGURG (ignored unless asked for) and goes to nobody.
    if (::fcntl(ADescriptor, F_SETSIG, SIGURG) != 0)
        return;
    const std::uint64_t plazo =
        MilisegundosMonotonicos() + static_cast<std::uint64_t>(std::max(AEsperaMs, 0));
    for (;;) {
        if (::fcntl(ADescriptor, F_SETLEASE, F_WRLCK) == 0)
            break;
        if ((errno != EAGAIN && errno != EINTR) || MilisegundosMonotonicos() >= plazo)
            return;
        ::usleep(5000);
    }
    ::fcntl(ADescriptor, F_SETOWN, 0);
    FDescriptor = ADescriptor;
}

TArriendoEscritura& TArriendoEscritura::operator=(TArriendoEscritura&& AOtro) noexcept {
    if (this != &AOtro) {
        Soltar();
        FDescriptor = std::exchange(AOtro.FDescriptor, -1);
    }
    return *this;
}

bool TArriendoEscritura::Roto() const {
    return Valido() && ::fcntl(FDescriptor, F_GETLEASE) != F_WRLCK;
}

void TArriendoEscritura::Soltar() {
    if (FDescriptor >= 0)
        ::fcntl(std::exchange(FDescriptor, -1), F_SETLEASE, F_UNLCK);
}

} // namespace almacora
