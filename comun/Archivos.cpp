#include "comun/Archivos.h"

#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ManejadoresC.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace almacora {

namespace fs = std::filesystem;

std::string LeerArchivoBinario(const fs::path& ARuta) {
    const auto fallo = [&ARuta](int ACodigo) {
        return EEntradaSalida(MensajeErrorSistemaEn("No se pudo leer el archivo", ARuta, ACodigo),
                              ACodigo);
    };
    // Opened without waiting, so that a FIFO or a device put where a file was
    // expected is refused at once instead of blocking; a folder would only fail
    // on the first read.
    TDescriptor archivo(open(ARuta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!archivo) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw EArchivoNoEncontrado("No se encuentra el archivo " + ARuta.string() + ".");
        }
        throw fallo(errno);
    }
    struct stat estado {};
    if (fstat(archivo.Obtener(), &estado) != 0) {
        throw fallo(errno);
    }
    if (S_ISDIR(estado.st_mode)) {
        throw fallo(EISDIR);
    }
    if (!S_ISREG(estado.st_mode)) {
        throw EEntradaSalida("No se pudo leer el archivo " + ARuta.string() +
                             ": no es un archivo normal.");
    }
    fcntl(archivo.Obtener(), F_SETFL, fcntl(archivo.Obtener(), F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    if (!LeerDescriptorCompleto(archivo.Obtener(), bytes)) {
        throw fallo(errno);
    }
    return bytes;
}

void EscribirArchivoAtomico(const fs::path& ARuta, std::string_view ABytes) {
    // The first failing call's errno names the cause: full disk, read-only
    // medium, permission, a folder in the file's place...
    int causa = 0;
    const auto paso = [&causa](bool ACorrecto) {
        if (!ACorrecto && causa == 0)
            causa = errno != 0 ? errno : EIO;
        return ACorrecto;
    };
    const auto fallo = [&ARuta, &causa]() {
        return EEntradaSalida(MensajeErrorSistemaEn("No se pudo escribir el archivo", ARuta, causa),
                              causa);
    };
    const fs::path carpeta = ARuta.has_parent_path() ? ARuta.parent_path() : fs::path(".");
    std::string plantilla = (carpeta / ("." + ARuta.filename().string() + ".XXXXXX")).string();
    errno = 0;
    TDescriptor temporal(mkstemp(plantilla.data()));
    if (!paso(temporal.Valido())) {
        throw fallo();
    }
    const int fd = temporal.Obtener();
    bool correcto = true;
    struct stat previo {};
    if (stat(ARuta.c_str(), &previo) == 0) {
        correcto = paso(ConservarDuenoYPermisos(fd, previo));
    }
    errno = 0;
    correcto = correcto && paso(EscribirDescriptorCompleto(fd, ABytes));
    // Closed here, not by the owner, since only close may report a failed write.
    correcto = paso(temporal.Cerrar()) && correcto;
    correcto = correcto && paso(rename(plantilla.c_str(), ARuta.c_str()) == 0);
    if (!correcto) {
        unlink(plantilla.c_str());
        throw fallo();
    }
}

bool ConservarDuenoYPermisos(int ADescriptor, const struct stat& APrevio) {
    // A new file gives 0600; a replaced one keeps the permissions it had, and its
    // owner, so that rewriting someone's file (an administrator repairing a
    // profile, say) does not lock them out of it. Only a privileged writer can
    // give a file away; anyone else's rewrite stays theirs, as a new file would.
    if (APrevio.st_uid != geteuid() || APrevio.st_gid != getegid()) {
        const bool cedido = fchown(ADescriptor, APrevio.st_uid, APrevio.st_gid) == 0;
        static_cast<void>(cedido);
    }
    return fchmod(ADescriptor, APrevio.st_mode & 07777) == 0;
}

namespace {

// The names of a file's extended attributes (ACLs included); false with errno.
bool NombresAtributos(int ADescriptor, std::vector<std::string>& ANombres) {
    std::string lista;
    for (;;) {
        const ssize_t longitud = flistxattr(ADescriptor, nullptr, 0);
        if (longitud < 0) {
            ANombres.clear();
            return errno == ENOTSUP; // a file system without them has none to keep
        }
        lista.resize(static_cast<std::size_t>(longitud));
        const ssize_t leida = flistxattr(ADescriptor, lista.data(), lista.size());
        if (leida >= 0) {
            lista.resize(static_cast<std::size_t>(leida));
            break;
        }
        if (errno != ERANGE) // grew meanwhile: asked again
            return false;
    }
    ANombres.clear();
    for (std::size_t inicio = 0; inicio < lista.size();) {
        const std::size_t fin = lista.find('\0', inicio);
        ANombres.push_back(lista.substr(inicio, fin - inicio));
        inicio = fin == std::string::npos ? lista.size() : fin + 1;
    }
    return true;
}

bool ValorAtributo(int ADescriptor, const std::string& ANombre, std::string& AValor) {
    for (;;) {
        const ssize_t longitud = fgetxattr(ADescriptor, ANombre.c_str(), nullptr, 0);
        if (longitud < 0)
            return false;
        AValor.resize(static_cast<std::size_t>(longitud));
        const ssize_t leido = fgetxattr(ADescriptor, ANombre.c_str(), AValor.data(), AValor.size());
        if (leido >= 0) {
            AValor.resize(static_cast<std::size_t>(leido));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

} // namespace

bool CopiarPropiedadYAtributos(int AOrigen, int ADestino) {
    struct stat origen {};
    if (fstat(AOrigen, &origen) != 0 || fchown(ADestino, origen.st_uid, origen.st_gid) != 0)
        return false;
    std::vector<std::string> nombres;
    std::vector<std::string> sobrantes;
    if (!NombresAtributos(AOrigen, nombres) || !NombresAtributos(ADestino, sobrantes))
        return false;
    // A default ACL of the folder gives the new file an ACL the old one lacked.
    for (const std::string& nombre : sobrantes) {
        if (std::find(nombres.begin(), nombres.end(), nombre) == nombres.end() &&
            fremovexattr(ADestino, nombre.c_str()) != 0)
            return false;
    }
    std::string valor;
    for (const std::string& nombre : nombres) {
        if (!ValorAtributo(AOrigen, nombre, valor) ||
            fsetxattr(ADestino, nombre.c_str(), valor.data(), valor.size(), 0) != 0)
            return false;
    }
    // After the owner, which clears the set-id bits, and the ACL, whose mask
    // the group bits follow.
    struct stat destino {};
    if (fchmod(ADestino, origen.st_mode & 07777) != 0 || fstat(ADestino, &destino) != 0)
        return false;
    if (destino.st_uid != origen.st_uid || destino.st_gid != origen.st_gid ||
        (destino.st_mode & 07777) != (origen.st_mode & 07777)) {
        errno = EPERM;
        return false;
    }
    return true;
}

bool LeerDescriptorCompleto(int ADescriptor, std::string& ABytes) {
    char bloque[65536];
    for (;;) {
        const ssize_t leidos = read(ADescriptor, bloque, sizeof bloque);
        if (leidos == 0) {
            return true;
        }
        if (leidos < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        ABytes.append(bloque, static_cast<std::size_t>(leidos));
    }
}

bool EscribirDescriptorCompleto(int ADescriptor, std::string_view ABytes) {
    std::size_t escrito = 0;
    while (escrito < ABytes.size()) {
        const ssize_t n = write(ADescriptor, ABytes.data() + escrito, ABytes.size() - escrito);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        escrito += static_cast<std::size_t>(n);
    }
    return fsync(ADescriptor) == 0;
}

bool EsArchivoRegular(const fs::path& ARuta) {
    std::error_code error;
    return !ARuta.empty() && fs::is_regular_file(ARuta, error);
}

bool RutaOcupada(const fs::path& ARuta) {
    std::error_code error;
    return !ARuta.empty() && fs::exists(fs::symlink_status(ARuta, error));
}

void BorrarSiExiste(const fs::path& ARuta) {
    std::error_code error;
    if (!ARuta.empty())
        fs::remove(ARuta, error);
}

std::string NuevoGuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        throw EOperacionNoValida("No se pudo generar un identificador aleatorio.");
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* cifras = "0123456789ABCDEF";
    std::string guid = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            guid += '-';
        }
        guid += cifras[b[i] >> 4];
        guid += cifras[b[i] & 0x0F];
    }
    return guid + "}";
}

std::array<std::uint8_t, 32> Sha256(std::string_view ABytes) {
    std::array<std::uint8_t, 32> resumen{};
    SHA256(reinterpret_cast<const unsigned char*>(ABytes.data()), ABytes.size(), resumen.data());
    return resumen;
}

std::string HexadecimalMinusculas(const std::uint8_t* ABytes, std::size_t ALongitud) {
    static const char* cifras = "0123456789abcdef";
    std::string texto;
    texto.reserve(ALongitud * 2);
    for (std::size_t i = 0; i < ALongitud; ++i) {
        texto += cifras[ABytes[i] >> 4];
        texto += cifras[ABytes[i] & 0x0F];
    }
    return texto;
}

} // namespace almacora
