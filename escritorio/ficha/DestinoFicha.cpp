#include "escritorio/ficha/DestinoFicha.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ManejadoresC.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DocumentosFicha.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace almacora {

namespace fs = std::filesystem;

int PestanaParaFicha(const TValorJson& AFicha, int APestanaActual) {
    int hallada = -1;
    const std::vector<TPestanaFicha>& filas = Pestanas();
    for (int pestana = 0; pestana < static_cast<int>(filas.size()); ++pestana) {
        const TPestanaFicha& fila = filas[static_cast<std::size_t>(pestana)];
        if (fila.ClaveModalidad.empty())
            continue;
        const TValorJson* codigo = AFicha.Buscar(fila.ClaveModalidad);
        // ComoTexto is empty for anything but a string or a number, and an
        // empty code is never a modality's.
        if (!codigo || PosicionCodigo(fila, codigo->ComoTexto()) < 0)
            continue;
        if (hallada >= 0)
            return APestanaActual; // two kinds at once: the ficha does not say which
        hallada = pestana;
    }
    return hallada >= 0 ? hallada : APestanaActual;
}

std::string NombreCopiaSinGuardar(const fs::path& AOriginal, const std::tm& AFecha, int AIntento) {
    char fecha[32];
    if (std::strftime(fecha, sizeof fecha, "%Y-%m-%d-%H%M%S", &AFecha) == 0)
        fecha[0] = '\0';
    std::string cola = std::string(".sin-guardar-") + fecha;
    if (AIntento > 1)
        cola += "-" + std::to_string(AIntento);
    cola += ".json";

    std::string nombre = AOriginal.filename().empty() ? std::string() : AOriginal.stem().string();
    if (nombre.empty())
        nombre = "ficha";
    // NAME_MAX counts bytes; a cut never leaves half a UTF-8 character.
    const std::size_t cabe = NAME_MAX - cola.size();
    if (nombre.size() > cabe) {
        std::size_t corte = cabe;
        while (corte > 0 && (static_cast<unsigned char>(nombre[corte]) & 0xC0) == 0x80)
            --corte;
        nombre.resize(corte);
    }
    return nombre + cola;
}

fs::path EscribirCopiaSinGuardar(const TValorJson& AFicha, const std::vector<fs::path>& ACarpetas,
                                 const fs::path& AOriginal, const std::tm& AFecha) {
    // A name taken by anything (a file, a link, another run's copy) is left
    // alone: the copy only ever creates.
    constexpr int Intentos = 100;
    const std::string bytes = BytesFicha(AFicha);
    int causa = ENOENT;
    fs::path ultima;
    for (const fs::path& carpeta : ACarpetas) {
        if (carpeta.empty())
            continue;
        ultima = carpeta;
        for (int intento = 1; intento <= Intentos; ++intento) {
            const fs::path ruta = carpeta / NombreCopiaSinGuardar(AOriginal, AFecha, intento);
            TDescriptor archivo(
                open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!archivo) {
                causa = errno;
                if (causa == EEXIST)
                    continue;
                break; // this folder does not take it: the next one may
            }
            errno = 0;
            bool correcto = EscribirDescriptorCompleto(archivo.Obtener(), bytes);
            if (!correcto)
                causa = errno != 0 ? errno : EIO;
            // Only close may report a failed write.
            if (!archivo.Cerrar() && correcto) {
                correcto = false;
                causa = errno != 0 ? errno : EIO;
            }
            if (correcto)
                return ruta;
            unlink(ruta.c_str()); // made here just now, and only half written
            break;
        }
    }
    throw EEntradaSalida(
        MensajeErrorSistemaEn("No se pudo guardar una copia de la ficha en", ultima, causa), causa);
}

} // namespace almacora
