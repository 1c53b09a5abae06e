// File helpers shared by the programs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace almacora {

// Whole file as bytes; EArchivoNoEncontrado when missing, EEntradaSalida otherwise
// ("No se pudo leer el archivo <ruta>: <causa>.", errno as its code), also at once
// for anything but a regular file (a FIFO is never waited on).
std::string LeerArchivoBinario(const std::filesystem::path& ARuta);

// Replaces the file in one step: the bytes go to a temporary file in the same
// folder, are flushed to disk and renamed over the target, so a crash or a full
// disk never leaves half a file. A file that did not exist is created readable
// and writable by its owner only; an existing one keeps its permissions.
// Failures raise EEntradaSalida naming the file and the cause ("No se pudo
// escribir el archivo <ruta>: no queda espacio en el disco.", errno as its code)
// and leave the target as it was.
void EscribirArchivoAtomico(const std::filesystem::path& ARuta, std::string_view ABytes);

// Gives the new file written in place of another (open as ADescriptor) the
// owner and permissions APrevio had, as far as this user may; false on failure.
bool ConservarDuenoYPermisos(int ADescriptor, const struct stat& APrevio);

// Gives ADestino exactly the owner, group, permissions, ACLs and extended
// attributes of AOrigen (attributes AOrigen lacks are removed), and checks the
// result; false, with errno, when any of them could not be given (EPERM for an
// owner this user may not give away).
bool CopiarPropiedadYAtributos(int AOrigen, int ADestino);

// The rest of an open descriptor's bytes, appended to ABytes; false on a read error.
bool LeerDescriptorCompleto(int ADescriptor, std::string& ABytes);
// Every byte written to an open descriptor and flushed to disk; false on failure.
bool EscribirDescriptorCompleto(int ADescriptor, std::string_view ABytes);

// What lies at a path, one name per question; an empty path holds nothing.
// A regular file, links followed: a document that can still be opened.
bool EsArchivoRegular(const std::filesystem::path& ARuta);
// Anything, a dangling link too: a name that writing would go through or replace.
bool RutaOcupada(const std::filesystem::path& ARuta);
// Removes what lies at the path (not a folder's content); nothing there is no error.
void BorrarSiExiste(const std::filesystem::path& ARuta);

// Random (version 4) UUID, braced and upper-case like a Windows GUID.
std::string NuevoGuid();

std::array<std::uint8_t, 32> Sha256(std::string_view ABytes);
std::string HexadecimalMinusculas(const std::uint8_t* ABytes, std::size_t ALongitud);

} // namespace almacora
