/*
 * Lists, adapts and reads the accounting product's SQL scripts. ListarScriptsLibranel checks the
 * folder and returns its ".sql" files in a fixed order. EsScriptCreacion and EsVerificador
 * classify each one by its prefix. TFuenteScriptLibranel then reads a script in pieces of whole
 * lines, checks each piece as UTF-8 and passes it through AdaptarScriptLibranel before appending
 * it. ComprobarScriptUtf8 drives that same source once, discarding the text, so a bad file is
 * refused before a second source is opened to run it.
 */
#include "preparador/ScriptsLibranel.h"

#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ManejadoresC.h"
#include "comun/Texto.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace almacora {

namespace fs = std::filesystem;

namespace {

// The reason in the user's language; the system's own text is English.
std::string MotivoCarpeta(const std::error_code& AError) {
    // The comparisons are against std::errc conditions, so any platform code equivalent to them
    // matches. Only a code none of them covers falls through to its bare number.
    if (AError == std::errc::no_such_file_or_directory)
        return "no existe";
    if (AError == std::errc::not_a_directory)
        return "no es una carpeta";
    if (AError == std::errc::permission_denied || AError == std::errc::operation_not_permitted)
        return "no hay permiso para leerla";
    if (AError == std::errc::too_many_symbolic_link_levels)
        return "sus enlaces simbólicos forman un bucle";
    if (AError == std::errc::filename_too_long)
        return "la ruta es demasiado larga";
    return fmt::format("error del sistema {}", AError.value());
}

// The name as text a message can carry: each byte that is not part of a UTF-8
// character is shown as \xNN.
std::string NombreLegible(std::string_view ANombre) {
    // Example: "a\xFFb" gives "a\xFFb" with the bad byte spelled as four characters. The lead byte
    // only guesses the length, and the check decides. A stray continuation byte, or a sequence cut
    // off at the end, fails the check, and only that one byte is escaped.
    std::string legible;
    std::size_t i = 0;
    while (i < ANombre.size()) {
        const auto inicial = static_cast<unsigned char>(ANombre[i]);
        const std::size_t longitud = inicial < 0x80    ? 1
                                     : inicial >= 0xF0 ? 4
                                     : inicial >= 0xE0 ? 3
                                                       : 2;
        if (EsUtf8Valido(ANombre.substr(i, longitud))) {
            legible.append(ANombre.substr(i, longitud));
            i += longitud;
        } else {
            legible += fmt::format("\\x{:02X}", inicial);
            ++i;
        }
    }
    return legible;
}

const char* TipoNoRegular(fs::file_type ATipo) {
    switch (ATipo) {
    case fs::file_type::directory:
        return "es una carpeta";
    case fs::file_type::fifo:
        return "es una tubería con nombre";
    case fs::file_type::character:
    case fs::file_type::block:
        return "es un dispositivo";
    case fs::file_type::socket:
        return "es un socket";
    default:
        return "tipo desconocido";
    }
}

// Marked noreturn so callers can use it as the whole body of an if. The error code travels with
// the Spanish message.
[[noreturn]] void FallarCarpeta(std::string_view ACarpeta, const std::error_code& AError) {
    throw ESistemaOperativo(fmt::format("No se puede leer la carpeta de scripts \"{}\": {}.",
                                        NombreLegible(ACarpeta), MotivoCarpeta(AError)),
                            AError.value());
}

} // namespace

std::vector<fs::path> ListarScriptsLibranel(std::string_view ACarpeta) {
    if (EsBlanco(ACarpeta))
        throw EArgumento("No se ha indicado la carpeta de scripts de Libranel.");
    // System calls would silently cut the path at the first NUL and read a different folder, so
    // such a path is refused outright.
    if (ACarpeta.find('\0') != std::string_view::npos)
        throw EArgumento("La ruta de la carpeta de scripts no es válida.");

    std::error_code error;
    // Made absolute and normalised so each listed path is complete whatever the working directory
    // is.
    const fs::path carpeta = fs::absolute(fs::path(ACarpeta), error).lexically_normal();
    if (error)
        FallarCarpeta(ACarpeta, error);
    const fs::file_status estado = fs::status(carpeta, error);
    // status() follows symbolic links, so a link to a folder is accepted. A missing path gives
    // type not_found with the error set.
    if (!fs::is_directory(estado)) {
        // A missing folder also sets the error; anything else found there is not a folder.
        if (!error)
            error = std::make_error_code(std::errc::not_a_directory);
        FallarCarpeta(ACarpeta, error);
    }

    // Sorted by the names' UTF-16 code units: the folder part is common to all.
    std::vector<std::pair<std::u16string, fs::path>> scripts;
    fs::directory_iterator it(carpeta, error);
    // increment(error) stops the loop on the first iteration failure, and the check after the loop
    // turns it into the folder error.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string nombre = it->path().filename().string();
        // The suffix test ignores ASCII letter case, so "Datos.SQL" is listed too.
        if (!TerminaSinMayusculasAscii(nombre, ".sql"))
            continue;
        if (!EsUtf8Valido(nombre))
            throw EConversion(fmt::format("El nombre del script \"{}\" no es texto UTF-8 válido.",
                                          NombreLegible(nombre)));
        // A folder, FIFO or device named as a script is refused: skipping it would end
        // the run "OK" without that script. (status() does not open it, so a FIFO does
        // not block here.) A link that leads nowhere is kept, so that reading it fails.
        std::error_code errorTipo;
        // An error here, such as a dangling link, leaves the entry in the list, so the later open
        // reports the real failure.
        const fs::file_status estado = it->status(errorTipo);
        if (!errorTipo && !fs::is_regular_file(estado))
            throw EArgumento(fmt::format("\"{}\" en la carpeta de scripts no es un archivo normal "
                                         "({}): no se puede ejecutar como script.",
                                         nombre, TipoNoRegular(estado.type())));
        scripts.emplace_back(Utf8AUtf16(nombre), it->path());
    }
    // An empty folder is not an error here: the vector comes back empty, and the caller refuses
    // it.
    if (error)
        FallarCarpeta(ACarpeta, error);

    // The key is Utf8AUtf16 of the name. Outside the Basic Multilingual Plane this order differs
    // from byte or code-point order: a name starting with U+1F600 (surrogate 0xD83D) sorts before
    // one starting with U+FF01.
    std::sort(scripts.begin(), scripts.end(),
              [](const auto& A, const auto& B) { return A.first < B.first; });
    std::vector<fs::path> rutas;
    rutas.reserve(scripts.size());
    for (auto& [clave, ruta] : scripts)
        rutas.push_back(std::move(ruta));
    return rutas;
}

bool EsScriptCreacion(std::string_view ANombre) {
    return EmpiezaSinMayusculasAscii(ANombre, "001_");
}

bool EsVerificador(std::string_view ANombre) {
    return EmpiezaSinMayusculasAscii(ANombre, "002_");
}

// Replacements are made left to right and never overlap, for example "PruebaLibranel.tabla"
// becomes "libranel.tabla". The test of the first letter avoids a comparison at most positions,
// and substr clamps at the end, so a shorter tail never matches.
std::string AdaptarScriptLibranel(std::string_view ATexto) {
    constexpr std::string_view desarrollo = "pruebalibranel";
    std::string resultado;
    resultado.reserve(ATexto.size());
    std::size_t i = 0;
    while (i < ATexto.size()) {
        const char c = ATexto[i];
        if ((c == 'p' || c == 'P') &&
            IgualesSinMayusculasAscii(ATexto.substr(i, desarrollo.size()), desarrollo)) {
            resultado.append("libranel");
            i += desarrollo.size();
        } else {
            resultado.push_back(c);
            ++i;
        }
    }
    return resultado;
}

namespace {

// 1 MiB, read at a time after any tail carried over from the previous call.
constexpr std::size_t TamanoPieza = 1 << 20;

} // namespace

// Lives behind a shared pointer, so every copy of the source reads the same descriptor, tail and
// end flag.
struct TFuenteScriptLibranel::TEstado {
    fs::path Ruta;
    TDescriptor Archivo;
    std::uint64_t Tamano = 0;
    std::string Cola; // the start of a line not yet complete
    bool Fin = false;
};

TFuenteScriptLibranel::TFuenteScriptLibranel(const fs::path& ARuta)
    : FEstado(std::make_shared<TEstado>()) {
    FEstado->Ruta = ARuta;
    const auto fallo = [&](int ACodigo) {
        return EEntradaSalida(MensajeErrorSistemaEn("No se pudo leer el archivo", ARuta, ACodigo),
                              ACodigo);
    };
    // Opened without waiting: a FIFO or device put where a script was is refused at once.
    FEstado->Archivo = TDescriptor(open(ARuta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // ENOENT and ENOTDIR become the not-found error, and every other errno the generic read error
    // with its code.
    if (!FEstado->Archivo) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw EArchivoNoEncontrado("No se encuentra el archivo " + ARuta.string() + ".");
        throw fallo(errno);
    }
    struct stat estado {};
    if (fstat(FEstado->Archivo.Obtener(), &estado) != 0)
        throw fallo(errno);
    if (!S_ISREG(estado.st_mode))
        throw EEntradaSalida("No se pudo leer el archivo " + ARuta.string() +
                             ": no es un archivo normal.");
    const int fd = FEstado->Archivo.Obtener();
    // With the file known to be regular, blocking reads are restored for operator().
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The size at open time, used only as the progress total.
    FEstado->Tamano = static_cast<std::uint64_t>(estado.st_size);
}

std::uint64_t TFuenteScriptLibranel::Tamano() const {
    return FEstado->Tamano;
}

bool TFuenteScriptLibranel::operator()(std::string& ADestino) {
    TEstado& e = *FEstado;
    if (e.Fin)
        return false;
    // The incomplete last line from the previous call is put back in front, and the new bytes are
    // read after it.
    std::string pieza = std::move(e.Cola);
    e.Cola.clear();
    const std::size_t previo = pieza.size();
    // Example: a 3 MiB line with no newline grows the buffer by doubling its capacity, instead of
    // by 1 MiB at every call.
    if (pieza.capacity() < previo + TamanoPieza) // a long line grows geometrically
        pieza.reserve(std::max(2 * pieza.capacity(), previo + TamanoPieza));
    pieza.resize(previo + TamanoPieza);
    ssize_t n;
    do
        n = read(e.Archivo.Obtener(), pieza.data() + previo, TamanoPieza);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        throw EEntradaSalida(MensajeErrorSistemaEn("No se pudo leer el archivo", e.Ruta, errno),
                             errno);
    pieza.resize(previo + static_cast<std::size_t>(n));
    // At end of file the leftover tail has no newline but is still sent as the last piece.
    if (n == 0) {
        e.Fin = true;
    } else if (const std::size_t salto = pieza.rfind('\n'); salto != std::string::npos) {
        // Whole lines only: a UTF-8 character or "pruebalibranel" never spans two pieces.
        e.Cola.assign(pieza, salto + 1);
        pieza.resize(salto + 1);
    } else {
        e.Cola = std::move(pieza);
        return true; // nothing whole yet: the caller asks again
    }
    if (!EsUtf8Valido(pieza))
        throw EConversion(
            fmt::format("El script \"{}\" no está escrito en UTF-8.", e.Ruta.filename().string()));
    ADestino += AdaptarScriptLibranel(pieza);
    // Traced for the file "a\nbc": the first call appends "a\n" and keeps "bc". The second reads 0
    // bytes, appends "bc" and returns true. The third returns false because Fin is set. An empty
    // final tail returns false at once.
    return !e.Fin || !pieza.empty();
}

// Each piece is cleared after it is read, so memory stays at one piece. The first invalid piece
// throws EConversion and nothing of the script has reached the server.
void ComprobarScriptUtf8(const fs::path& ARuta) {
    TFuenteScriptLibranel fuente(ARuta);
    std::string pieza;
    while (fuente(pieza))
        pieza.clear();
}

} // namespace almacora
