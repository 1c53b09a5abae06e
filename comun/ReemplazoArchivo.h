// Replacing a file that other processes may add to, so that nothing they add
// is lost and a crash at any instant leaves either the old bytes or the new.
#pragma once

#include "comun/ManejadoresC.h"

#include <string>
#include <string_view>

namespace almacora {

// Replaces the file ANombre of the folder ACarpeta, open here as AArchivo and
// read as ALeidos, with ABytes, keeping its owner, group, permissions, ACLs and
// extended attributes. Gives the new file's descriptor, or an invalid one when
// the file is not replaced because it changed (other bytes, another file under
// the name) or someone opened it meanwhile: the old file is then in place, with
// whatever was added to it.
//
// The new file is written and flushed under a temporary name and swapped in by
// an exchanging rename, so the name always gives a whole file. Throughout, a
// write lease on the old file shows whether anyone else opens it: nobody may
// hold it open when the replacement starts (a writer that keeps it open would
// go on writing into a file nobody reads), and one who opens it by its name
// meanwhile gets it back, the new file being swapped out again. Lines added to
// whichever file ends up under the temporary name (by a writer that found it
// by the profile's name an instant before a swap) are moved to the file in
// force once nobody holds it open; until then it stays where it is.
//
// Raises EEntradaSalida naming ARuta, errno as its code: EBUSY when the file is
// still open elsewhere after AEsperaMs, EACCES or EPERM for a file of another
// user (or an owner, group or attribute that cannot be kept), EOPNOTSUPP for a
// file system without leases or exchanging renames, ENOSPC, EDQUOT, EROFS...
TDescriptor ReemplazarArchivoAbierto(int ACarpeta, const std::string& ANombre, int AArchivo,
                                     std::string_view ALeidos, std::string_view ABytes,
                                     const std::string& ARuta, int AEsperaMs);

} // namespace almacora
