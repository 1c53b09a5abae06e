/*
 * Builds a ZIP archive entirely in memory and returns its bytes. Entries are written to a growable
 * buffer source, each one stored without compression. The archive bytes exist only after
 * zip_close, so the finished buffer is then stat'ed and read back into a string.
 */
#include "tunel/pruebas/Zip.h"

#include <stdexcept>
#include <zip.h>

namespace almacora::pruebas {

std::string CrearZip(const std::vector<std::pair<std::string, std::string>>& AEntradas) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* destino = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Takes an extra reference so that zip_close does not free the buffer that holds the finished
    // archive, which is read afterwards.
    zip_source_keep(destino);
    zip_t* zip = zip_open_from_source(destino, ZIP_TRUNCATE, &error);
    if (zip == nullptr)
        throw std::runtime_error("zip_open_from_source");
    for (const auto& [nombre, bytes] : AEntradas) {
        // With freep 0 the entry bytes are not owned by libzip; they are read at zip_close, while
        // AEntradas is still alive.
        zip_source_t* fuente = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        const zip_int64_t indice =
            fuente == nullptr ? -1 : zip_file_add(zip, nombre.c_str(), fuente, ZIP_FL_ENC_UTF_8);
        // Stored, not deflated: the tests pack whole libraries.
        if (indice < 0 ||
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(indice), ZIP_CM_STORE, 0) != 0)
            throw std::runtime_error("zip_file_add");
    }
    if (zip_close(zip) != 0)
        throw std::runtime_error("zip_close");
    // The stat size is the archive's total length after closing; it sizes the result before the
    // single read.
    zip_stat_t datos;
    zip_source_stat(destino, &datos);
    std::string resultado(datos.size, '\0');
    zip_source_open(destino);
    zip_source_read(destino, resultado.data(), datos.size);
    zip_source_close(destino);
    zip_source_free(destino);
    return resultado;
}

} // namespace almacora::pruebas
