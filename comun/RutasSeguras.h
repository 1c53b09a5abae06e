// Paths walked with care: which symbolic links may be followed, and files opened
// so that nothing but a regular file is ever read, and never one without bound.
#pragma once

#include "comun/ManejadoresC.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace almacora {

// A link is followed only when it belongs to the user running the program or to
// root: one planted by anybody else could send a read or a rewrite anywhere that
// user may go, while root could do that anyway.
bool EnlaceConfiable(const struct stat& AEstado);

// ARuta made absolute with every link along it followed under that rule, at
// every level (at most 40 links); the levels that do not exist are kept as
// written. EEntradaSalida names a link owned by another user, and a link of
// /proc that stands for an open file (/proc/self/fd/0, /proc/self/cwd...): the
// name it shows is no path, and the file it shows may be gone and another one
// planted under that name.
std::filesystem::path ResolverEnlacesConfiables(const std::filesystem::path& ARuta);

// The descriptor of this process a path stands for (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N, also through trusted links), or nothing for any other path.
// Such a file is read from the descriptor itself, never opened again by name.
// Raises as ResolverEnlacesConfiables does.
std::optional<int> DescriptorNombrado(const std::filesystem::path& ARuta);

// Opens ANombre inside the folder ACarpeta (or AT_FDCWD) for reading, never
// through a link at its last level, without waiting on a FIFO or a device, and
// keeps it only when it is a regular file. Otherwise the descriptor is invalid
// and errno says why: ENOENT when nothing is there, EINVAL for something that is
// no regular file, ELOOP for a link.
TDescriptor AbrirArchivoRegular(int ACarpeta, const char* ANombre);

// The bytes of an open regular file from its start, when it holds at most
// AMaximo of them: a larger one is refused on its size, before it is read, and
// one that grows past the bound while it is read is refused too. False on a
// read error or a file that is too large (errno EFBIG).
bool LeerArchivoAcotado(int ADescriptor, std::size_t AMaximo, std::string& ABytes);

// A write lease on an open file: while it is held, nobody else has the file
// open, and whoever opens it (by any name) waits until it is let go, or gets
// EWOULDBLOCK when not waiting; the lease then shows as broken. The kernel
// grants it only to the file's owner (or a privileged user), and only while no
// other descriptor has the file open. No signal is sent for a break: Roto asks.
class TArriendoEscritura {
public:
    TArriendoEscritura() = default;
    // Tries for AEsperaMs while the file is open elsewhere. On failure Valido()
    // is false and errno says why: EAGAIN open elsewhere, EACCES another
    // user's file, EINVAL a file system without leases.
    TArriendoEscritura(int ADescriptor, int AEsperaMs);
    TArriendoEscritura(TArriendoEscritura&& AOtro) noexcept
        : FDescriptor(std::exchange(AOtro.FDescriptor, -1)) {}
    TArriendoEscritura& operator=(TArriendoEscritura&& AOtro) noexcept;
    TArriendoEscritura(const TArriendoEscritura&) = delete;
    TArriendoEscritura& operator=(const TArriendoEscritura&) = delete;
    ~TArriendoEscritura() { Soltar(); }

    bool Valido() const { return FDescriptor >= 0; }
    // Someone opened the file, or is waiting to, since the lease was taken.
    bool Roto() const;
    // Lets the lease go; those waiting to open the file go on.
    void Soltar();

private:
    int FDescriptor = -1;
};

} // namespace almacora
