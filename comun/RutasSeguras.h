// Paths walked with care: which symbolic links may be followed, and files opened
// so that nothing but a regular file is ever read, and never one without bound.
#pragma once

#include "comun/ManejadoresC.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace almacora {

// A link is followed only when it belongs to the user running the program or to
// root: one planted by anybody else could send a read or a rewrite anywhere that
// user may go, while root could do that anyway.
bool EnlaceConfiable(const struct stat& AEstado);

// ARuta made absolute with every link along it followed under that rule, at
// every level (at most 40 links); the levels that do not exist are kept as
// written. EEntradaSalida names a link owned by another user.
std::filesystem::path ResolverEnlacesConfiables(const std::filesystem::path& ARuta);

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

// Takes an exclusive advisory lock on the open file, waiting at most AEsperaMs
// for another holder to let it go; false when it could not be taken.
bool BloquearArchivo(int ADescriptor, int AEsperaMs);

} // namespace almacora
