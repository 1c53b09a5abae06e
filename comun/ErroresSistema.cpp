/*
 * Maps errno values to fixed Spanish texts by searching a static table, then builds messages and
 * exceptions from those texts. TextoErrorSistema is the single lookup. MensajeErrorSistemaEn wraps
 * its text with what failed and the path. The two throwing functions raise ESistemaOperativo with
 * such a message and the original number as its code. A number missing from the table still yields
 * a text carrying that number, so every caller gets a message.
 */
#include "comun/ErroresSistema.h"

#include "comun/Errores.h"

#include <cctype>
#include <cerrno>
#include <utility>

namespace almacora {

namespace {

// The numbers a user can meet while starting a program, handling files or
// opening a connection.
constexpr std::pair<int, const char*> TextosErrno[] = {
    {EPERM, "operación no permitida"},
    {ENOENT, "no existe el archivo o la carpeta"},
    {EINTR, "la llamada se interrumpió"},
    {EIO, "error de lectura o escritura en el dispositivo"},
    {ENXIO, "el dispositivo no existe"},
    {E2BIG, "la lista de argumentos es demasiado larga"},
    {ENOEXEC, "no es un programa ejecutable válido"},
    {EBADF, "descriptor de archivo no válido"},
    {ECHILD, "el proceso hijo no existe"},
    {EAGAIN, "recurso no disponible por ahora; vuelve a intentarlo"},
    {ENOMEM, "no hay memoria suficiente"},
    {EACCES, "permiso denegado"},
    {EBUSY, "el dispositivo o el recurso está ocupado"},
    {EEXIST, "el archivo ya existe"},
    {EXDEV, "el archivo está en otro sistema de archivos"},
    {ENOTDIR, "una parte de la ruta no es una carpeta"},
    {EISDIR, "es una carpeta"},
    {EINVAL, "argumento no válido"},
    {ENFILE, "el sistema tiene demasiados archivos abiertos"},
    {EMFILE, "el programa tiene demasiados archivos abiertos"},
    {ETXTBSY, "el archivo del programa está ocupado"},
    {EFBIG, "el archivo es demasiado grande"},
    {ENOSPC, "no queda espacio en el disco"},
    {EROFS, "el sistema de archivos es de solo lectura"},
    {EMLINK, "demasiados enlaces"},
    {ENAMETOOLONG, "el nombre del archivo es demasiado largo"},
    {ENOTEMPTY, "la carpeta no está vacía"},
    {ELOOP, "demasiados enlaces simbólicos en la ruta"},
    {EDQUOT, "se ha superado la cuota de disco"},
    {ESTALE, "el archivo de red ya no está disponible"},
    {ETIMEDOUT, "se agotó el tiempo de espera"},
    {EPIPE, "el otro extremo cerró la comunicación"},
    {ESPIPE, "no se puede desplazar en el archivo"},
    {ENODEV, "el dispositivo no admite la operación"},
    {EOVERFLOW, "el valor es demasiado grande para su tipo"},
    {EOPNOTSUPP, "operación no admitida"},
    {EADDRINUSE, "la dirección ya está en uso"},
    {EADDRNOTAVAIL, "la dirección no está disponible"},
    {ENETUNREACH, "no se puede llegar a la red"},
    {ECONNABORTED, "se abandonó la conexión"},
    {ECONNRESET, "el otro extremo reinició la conexión"},
    {ENOTCONN, "el socket no está conectado"},
    {ECONNREFUSED, "conexión rechazada"},
    {EHOSTUNREACH, "no se puede llegar al servidor"},
    {EINPROGRESS, "la operación sigue en curso"},
};

} // namespace

std::string TextoErrorSistema(int ACodigo) {
    // A linear search is enough for a table this small; the first entry whose number matches gives
    // the text, which is copied into the returned string.
    for (const auto& [codigo, texto] : TextosErrno)
        if (codigo == ACodigo)
            return texto;
    // Any number absent from the table, such as 0 or 9999, still gives a message: 9999 yields
    // "error del sistema número 9999".
    return "error del sistema número " + std::to_string(ACodigo);
}

std::string MensajeErrorSistemaEn(const std::string& AQueFallo, const std::filesystem::path& ARuta,
                                  int ACodigo) {
    // With "No se pudo leer el archivo", /datos/enero.json and EACCES this gives "No se pudo leer
    // el archivo /datos/enero.json: permiso denegado."; the path is shown as passed, not resolved.
    return AQueFallo + " " + ARuta.string() + ": " + TextoErrorSistema(ACodigo) + ".";
}

void LanzarErrorSistemaEn(const std::string& AQueFallo, const std::filesystem::path& ARuta,
                          int ACodigo) {
    // The code carried is ACodigo itself, so a handler can still compare Codigo() with ENOSPC or
    // EACCES whatever the text says.
    throw ESistemaOperativo(MensajeErrorSistemaEn(AQueFallo, ARuta, ACodigo), ACodigo);
}

void LanzarErrorSistema(int ACodigo) {
    // The cast to unsigned char keeps toupper's argument in range. The fallback text becomes
    // "Error del sistema número 9999." the same way.
    std::string texto = TextoErrorSistema(ACodigo);
    // Every text starts with a plain ASCII letter.
    texto[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(texto[0])));
    throw ESistemaOperativo(texto + ".", ACodigo);
}

} // namespace almacora
