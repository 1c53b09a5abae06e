// Internal: the certificate and key files a link names, opened before the client
// library sees them. Each is opened as the profile itself is: links followed only
// when trusted, never through a link at the last level, and without waiting on a
// FIFO or a device, which are refused. The library is then handed
// /proc/self/fd/N of the checked file, so it reads that file and no other, and a
// name it would take for something else ("pkcs11:…", "system") never reaches it.
#pragma once

#include "comun/ManejadoresC.h"

#include <string>
#include <vector>

namespace almacora::datos {

class TArchivosTls {
public:
    // The path for the library, "" for an empty ARuta. AOpcion names the
    // setting in messages. EEntradaSalida when the file cannot be opened or is
    // no regular file.
    std::string Abrir(const std::string& ARuta, const char* AOpcion);

private:
    // Open until the link has connected: the library reads them while it does.
    std::vector<TDescriptor> FAbiertos;
};

} // namespace almacora::datos
