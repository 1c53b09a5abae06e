/*
 * Reads an INI profile file into memory as normalised UTF-16 lines, lets callers look up, change
 * and remove keys there, and writes the result back in the encoding the file was found in. The
 * constructor opens the file by walking its folders as descriptors (or duplicates an inherited
 * descriptor). Cargar then decodes the bytes, makes every break CR LF and splits the text into
 * FLineas, keeping the raw bytes in FBytesOriginales. Lookups rescan the lines through
 * BuscarSeccion and BuscarClave on every call. Bytes encodes the lines again; Sustituir writes
 * only while SinCambios holds, and Reparar retries through Releer when another writer wins.
 */
#include "perfiles/ConfiguracionIni.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ReemplazoArchivo.h"
#include "comun/RutasSeguras.h"
#include "comun/Texto.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace almacora {

namespace fs = std::filesystem;

namespace {

// Windows-1252 for bytes 80..9F. The five bytes it leaves undefined map to the
// control characters of the same value, as Windows does, so that every byte
// value has exactly one character and a rewrite gives the same bytes back.
constexpr std::array<char16_t, 32> Windows1252Altos = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t DeWindows1252(unsigned char AByte) {
    // Bytes below 0x80 and from A0 to FF are the same code point; for example 0x85 is looked up as
    // Windows1252Altos[5].
    return (AByte >= 0x80 && AByte <= 0x9F) ? Windows1252Altos[AByte - 0x80] : AByte;
}

// False when the character has no byte in Windows-1252.
bool AWindows1252(char16_t ACaracter, char& AByte) {
    // These ranges are the code points that equal their own byte; a code point from 80 to 9F only
    // has a byte when the table holds it, as the five undefined ones do.
    if (ACaracter < 0x80 || (ACaracter >= 0xA0 && ACaracter <= 0xFF)) {
        AByte = static_cast<char>(ACaracter);
        return true;
    }
    const auto it = std::find(Windows1252Altos.begin(), Windows1252Altos.end(), ACaracter);
    if (it == Windows1252Altos.end()) {
        return false;
    }
    // The table index is the byte's offset from 0x80, so U+0081, at index 1, gives 0x81.
    AByte = static_cast<char>(0x80 + (it - Windows1252Altos.begin()));
    return true;
}

bool CabeEnWindows1252(std::u16string_view ATexto) {
    char b;
    // b only receives each converted byte, which is thrown away; only the yes or no of each
    // character counts.
    return std::all_of(ATexto.begin(), ATexto.end(),
                       [&b](char16_t c) { return AWindows1252(c, b); });
}

std::u16string DecodificarUtf16(std::string_view ABytes, bool AGrandeAlFinal) {
    // An odd final byte would be dropped here, so callers check the length first.
    std::u16string texto(ABytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto a = static_cast<unsigned char>(ABytes[2 * i]);
        const auto b = static_cast<unsigned char>(ABytes[2 * i + 1]);
        // With AGrandeAlFinal the first byte is the high one: bytes 00 41 give U+0041 big-endian,
        // and 41 00 give U+0041 little-endian.
        texto[i] =
            AGrandeAlFinal ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
    }
    return texto;
}

void CodificarUtf16(std::u16string_view ATexto, bool AGrandeAlFinal, std::string& ABytes) {
    for (const char16_t c : ATexto) {
        const char alto = static_cast<char>(c >> 8);
        const char bajo = static_cast<char>(c & 0xFF);
        // Appends after whatever ABytes already holds, so Bytes puts the mark in first.
        ABytes += AGrandeAlFinal ? alto : bajo;
        ABytes += AGrandeAlFinal ? bajo : alto;
    }
}

// The text of the file and the encoding it is to be written back in.
std::u16string Decodificar(std::string_view ABytes, const std::string& ARuta,
                           TCodificacionIni& ACodificacion) {
    const auto empieza = [&ABytes](std::string_view AMarca) { return ABytes.starts_with(AMarca); };
    // The marks are checked before any guess, so a marked file never reaches the UTF-8 test or the
    // Windows-1252 fallback.
    if (empieza("\xEF\xBB\xBF")) {
        const auto resto = ABytes.substr(3);
        if (!EsUtf8Valido(resto)) {
            throw EEntradaSalida(fmt::format("El archivo {} no es texto UTF-8 válido.", ARuta));
        }
        // A UTF-8 file with a mark is recorded as UTF-16LE, so its next rewrite changes its
        // encoding as the header describes.
        ACodificacion = TCodificacionIni::ciUtf16LE;
        return Utf8AUtf16(resto);
    }
    if (empieza("\xFF\xFE") || empieza("\xFE\xFF")) {
        // The first byte alone tells the two marks apart: FE FF is big-endian, FF FE
        // little-endian.
        const bool grandeAlFinal = ABytes[0] == '\xFE';
        const auto resto = ABytes.substr(2);
        if (resto.size() % 2 != 0) {
            throw EEntradaSalida(fmt::format("El archivo {} no es texto UTF-16 válido.", ARuta));
        }
        ACodificacion = grandeAlFinal ? TCodificacionIni::ciUtf16BE : TCodificacionIni::ciUtf16LE;
        return DecodificarUtf16(resto, grandeAlFinal);
    }
    if (EsUtf8Valido(ABytes)) {
        ACodificacion = TCodificacionIni::ciUtf8;
        return Utf8AUtf16(ABytes);
    }
    // This fallback cannot fail, since every byte has a character, so any unmarked file that is
    // not valid UTF-8 is taken as Windows-1252.
    ACodificacion = TCodificacionIni::ciWindows1252;
    std::u16string texto(ABytes.size(), u'\0');
    std::transform(ABytes.begin(), ABytes.end(), texto.begin(),
                   [](char b) { return DeWindows1252(static_cast<unsigned char>(b)); });
    return texto;
}

template <typename Car>
std::basic_string<Car> NormalizarSaltos(std::basic_string_view<Car> ATexto) {
    constexpr Car cr = '\r';
    constexpr Car lf = '\n';
    std::basic_string<Car> salida;
    // Reserves some room beyond the input, because lone LFs and CRs each grow by one character.
    salida.reserve(ATexto.size() + ATexto.size() / 8 + 2);
    std::size_t i = 0;
    while (i < ATexto.size()) {
        const Car c = ATexto[i];
        if (c == cr) {
            // A run of CRs ending in LF is one break; CRs not followed by LF are one break each.
            std::size_t fin = i;
            while (fin < ATexto.size() && ATexto[fin] == cr) {
                ++fin;
            }
            const bool seguidoDeLf = fin < ATexto.size() && ATexto[fin] == lf;
            // For example "a\r\r\nb\rc" gives "a", one CR LF for the run of two CRs before LF,
            // "b", one CR LF for the lone CR, "c", and then the final CR LF.
            const std::size_t saltos = seguidoDeLf ? 1 : fin - i;
            for (std::size_t k = 0; k < saltos; ++k) {
                salida += cr;
                salida += lf;
            }
            // Skips the LF as well when the run ended in one, so it is not counted again as a
            // break of its own.
            i = seguidoDeLf ? fin + 1 : fin;
        } else if (c == lf) {
            salida += cr;
            salida += lf;
            ++i;
        } else {
            salida += c;
            ++i;
        }
    }
    // Every break written above is CR LF, so checking the last character is enough.
    if (!salida.empty() && salida.back() != lf) {
        salida += cr;
        salida += lf;
    }
    return salida;
}

bool EsBlancoIni(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view RecortarIni(std::u16string_view ATexto) {
    while (!ATexto.empty() && EsBlancoIni(ATexto.front())) {
        ATexto.remove_prefix(1);
    }
    while (!ATexto.empty() && EsBlancoIni(ATexto.back())) {
        ATexto.remove_suffix(1);
    }
    return ATexto;
}

bool EsComillas(char16_t c) {
    return c == u'"' || c == u'\'';
}

bool IgualesSinMayusculas(std::u16string_view A, std::u16string_view B) {
    const auto minuscula = [](char16_t c) {
        // Only ASCII letters are folded, so accented capitals still compare by exact code point.
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    };
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [&](char16_t x, char16_t y) { return minuscula(x) == minuscula(y); });
}

std::optional<std::u16string_view> NombreSeccion(std::u16string_view ALinea) {
    const auto linea = RecortarIni(ALinea);
    // Only the first character after the blanks is checked, so "[Red" with no closing bracket
    // still names a section.
    if (linea.empty() || linea.front() != u'[') {
        return std::nullopt;
    }
    const auto nombre = linea.substr(1);
    // find gives npos when ']' is missing, and substr then keeps the rest of the line; "[ Red ]"
    // gives "Red".
    return RecortarIni(nombre.substr(0, nombre.find(u']')));
}

bool EsComentario(std::u16string_view ALinea) {
    const auto linea = RecortarIni(ALinea);
    return !linea.empty() && (linea.front() == u';' || linea.front() == u'#');
}

std::optional<std::u16string_view> NombreClave(std::u16string_view ALinea) {
    const auto igual = ALinea.find(u'=');
    // A comment or header that happens to hold an '=' is not a key line; a line is a key line only
    // when it is neither.
    if (igual == std::u16string_view::npos || EsComentario(ALinea) || NombreSeccion(ALinea)) {
        return std::nullopt;
    }
    // The name is everything before the first '=', so "a=b=c" has key "a" and value "b=c"; an
    // empty name is possible.
    return RecortarIni(ALinea.substr(0, igual));
}

std::u16string_view ValorDeLinea(std::u16string_view ALinea) {
    // Only called on lines NombreClave accepted, so an '=' is always present.
    auto valor = RecortarIni(ALinea.substr(ALinea.find(u'=') + 1));
    // Exactly one pair of matching quotes is removed: ` "a b" ` gives `a b`, while `'x"` keeps
    // both quotes.
    if (valor.size() >= 2 && EsComillas(valor.front()) && valor.front() == valor.back()) {
        valor = valor.substr(1, valor.size() - 2);
    }
    return valor;
}

// Quotes a value that would otherwise lose its outer blanks or quotes on reading.
std::u16string ValorParaEscribir(std::u16string_view AValor) {
    const bool citar =
        !AValor.empty() &&
        (EsBlancoIni(AValor.front()) || EsBlancoIni(AValor.back()) ||
         (AValor.size() >= 2 && EsComillas(AValor.front()) && AValor.front() == AValor.back()));
    // " a" becomes "\" a\"" and "\"x\"" becomes "\"\"x\"\"", which ValorDeLinea turns back into
    // the original by dropping one pair; an empty value is written bare.
    return citar ? u"\"" + std::u16string(AValor) + u"\"" : std::u16string(AValor);
}

// Rewrites that keep losing the race against another writer give up after this
// many readings. A save waits this long for others to close the file; a repair,
// which can live in memory, waits less.
constexpr int IntentosGuardado = 5;
// IntentosGuardado bounds the loop in Reparar; the two waits are passed to Sustituir by
// GuardarSiNoCambio and Reparar.
constexpr int EsperaGuardadoMs = 2000;
constexpr int EsperaReparacionMs = 200;

std::string NombreTemporal(const std::string& ANombre) {
    // The leading dot and the GUID give a hidden name that the O_EXCL open in Sustituir expects to
    // be new.
    return "." + ANombre + "." + NuevoGuid() + ".tmp";
}

// Gives the temporary file the name, unless something has taken it meanwhile
// (EEXIST). A file system without the exclusive rename gets a hard link instead.
bool CrearSinSustituir(int ACarpeta, const std::string& ATemporal, const std::string& ANombre) {
    // RENAME_NOREPLACE fails with EEXIST instead of replacing a file that appeared under the name.
    if (::renameat2(ACarpeta, ATemporal.c_str(), ACarpeta, ANombre.c_str(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    // EINVAL is how renameat2 reports a file system without the flag; linkat then also refuses an
    // existing name, and any other failure leaves errno for the caller.
    if (errno != EINVAL ||
        ::linkat(ACarpeta, ATemporal.c_str(), ACarpeta, ANombre.c_str(), 0) != 0) {
        return false;
    }
    ::unlinkat(ACarpeta, ATemporal.c_str(), 0);
    return true;
}

bool MismoArchivo(const struct stat& A, const struct stat& B) {
    // Device and inode together identify a file, whatever names point at it.
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// Failures after which a repair lives in memory: this user may not write here
// (or not as the file must stay), someone else has the file open, the disk is
// full, or the file system cannot replace it safely.
bool RepararEnMemoria(int ACodigo) {
    // Reparar consults this with the code of a caught EEntradaSalida; any other code is thrown
    // again even with ASiSePuede.
    return ACodigo == EACCES || ACodigo == EPERM || ACodigo == EROFS || ACodigo == EWOULDBLOCK ||
           ACodigo == EBUSY || ACodigo == ENOSPC || ACodigo == EDQUOT || ACodigo == EOPNOTSUPP;
}

} // namespace

std::string NormalizarSaltosLinea(std::string_view ATexto) {
    return NormalizarSaltos(ATexto);
}

std::u16string NormalizarSaltosLinea(std::u16string_view ATexto) {
    return NormalizarSaltos(ATexto);
}

void NormalizarArchivoIni(const std::string& ARuta) {
    // A blank path is left alone here instead of being opened as a missing file.
    if (EsBlanco(ARuta)) {
        return;
    }
    // With false, every failure to rewrite is raised to the caller instead of being kept in
    // memory.
    TArchivoIni(ARuta).Reparar(false);
}

TArchivoIni::TArchivoIni(std::string ARuta) : FRuta(std::move(ARuta)) {
    Abrir();
    std::string bytes;
    // With no file open the read is skipped and Cargar gets empty bytes, which is how a missing
    // file opens as an empty document.
    if (FArchivo && !LeerArchivoAcotado(FArchivo.Obtener(), TamanoMaximoArchivoIni, bytes)) {
        // errno is read before the formatting calls below, which could change it.
        if (errno == EFBIG) {
            throw EEntradaSalida(
                fmt::format("El archivo {} supera el tamaño máximo de un perfil ({} MiB).", FRuta,
                            TamanoMaximoArchivoIni / (1024 * 1024)),
                EFBIG);
        }
        const int codigo = errno;
        throw EEntradaSalida(MensajeErrorSistemaEn("No se pudo leer el archivo", FRuta, codigo),
                             codigo);
    }
    Cargar(bytes);
    // Set after Cargar, so a file whose bytes fail to decode never leaves an object behind.
    FExiste = FArchivo.Valido();
}

TArchivoIni::TArchivoIni(std::string ARuta, std::string_view ABytes)
    : FRuta(std::move(ARuta)), FExiste(true) {
    Cargar(ABytes);
}

// Walks the path with its links resolved, one level at a time and never through
// a link: one put in place of a folder meanwhile makes the walk fail instead of
// leading it elsewhere.
void TArchivoIni::Abrir() {
    const auto fallo = [this](int ACodigo) {
        return EEntradaSalida(MensajeErrorSistemaEn("No se pudo leer el archivo", FRuta, ACodigo),
                              ACodigo);
    };
    // A path naming one of this process's descriptors bypasses the folder walk completely, leaving
    // FCarpeta and FNombre empty.
    if (const auto descriptor = DescriptorNombrado(FRuta)) {
        AbrirDescriptor(*descriptor);
        return;
    }
    const fs::path ruta = ResolverEnlacesConfiables(FRuta);
    FNombre = ruta.filename().string();
    // The walk starts at the root, and each step opens only the next folder relative to the last
    // one.
    TDescriptor carpeta(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const fs::path& parte : ruta.parent_path().relative_path()) {
        if (!carpeta) {
            // An openat failure other than ENOENT is only raised here, on the next turn or after
            // the loop.
            throw fallo(errno);
        }
        carpeta = TDescriptor(::openat(carpeta.Obtener(), parte.c_str(),
                                       O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!carpeta && errno == ENOENT) {
            // FCarpeta and FArchivo both stay empty, so the document is missing and a later
            // Sustituir fails with ENOENT instead of creating the file.
            return; // the folder is missing, and so is the file
        }
    }
    if (!carpeta) {
        throw fallo(errno);
    }
    // Kept for the life of the object: SinCambios, Releer and Sustituir all look the name up again
    // in this same folder.
    FCarpeta = std::move(carpeta);
    // A path with no file name, such as "/", names a folder and is refused.
    if (FNombre.empty()) {
        throw EEntradaSalida(fmt::format("La ruta {} no es un archivo.", FRuta), EISDIR);
    }
    FArchivo = AbrirArchivoRegular(FCarpeta.Obtener(), FNombre.c_str());
    if (!FArchivo && errno == EINVAL) {
        throw EEntradaSalida(fmt::format("La ruta {} no es un archivo.", FRuta), EINVAL);
    }
    // ENOENT here leaves FArchivo empty but FCarpeta set, which lets Sustituir create the file
    // later.
    if (!FArchivo && errno != ENOENT) {
        throw fallo(errno);
    }
}

// A descriptor this process was handed (standard input, say): the file it has
// open is read through it, whatever name it shows, and is never rewritten.
void TArchivoIni::AbrirDescriptor(int ADescriptor) {
    struct stat estado {};
    if (::fstat(ADescriptor, &estado) != 0) {
        const int codigo = errno;
        throw EEntradaSalida(MensajeErrorSistemaEn("No se pudo leer el archivo", FRuta, codigo),
                             codigo);
    }
    // A pipe or socket would be consumed by the read and could not be read again to check for
    // changes, so it is refused with advice to redirect the file itself.
    if (S_ISFIFO(estado.st_mode) || S_ISSOCK(estado.st_mode)) {
        throw EEntradaSalida(fmt::format("La ruta {} es una tubería y no un archivo: redirija el "
                                         "perfil desde su archivo (< perfil.ini).",
                                         FRuta),
                             EINVAL);
    }
    if (!S_ISREG(estado.st_mode)) {
        throw EEntradaSalida(fmt::format("La ruta {} no es un archivo.", FRuta), EINVAL);
    }
    // The copy is placed at 3 or above, so it never lands on standard input, output or error, and
    // closing FArchivo leaves the inherited descriptor open.
    FArchivo = TDescriptor(::fcntl(ADescriptor, F_DUPFD_CLOEXEC, 3));
    if (!FArchivo) {
        const int codigo = errno;
        throw EEntradaSalida(MensajeErrorSistemaEn("No se pudo leer el archivo", FRuta, codigo),
                             codigo);
    }
    // Sustituir refuses to write whenever this is set, and Reparar also stops early when
    // ASiSePuede is set.
    FHeredado = true;
}

void TArchivoIni::Cargar(std::string_view ABytes) {
    // The raw bytes are kept rather than the normalised text, so Modificado is true for a file
    // whose breaks or encoding differ from what Bytes produces, even with no key changed.
    FBytesOriginales = ABytes;
    const std::u16string texto = NormalizarSaltosLinea(Decodificar(ABytes, FRuta, FCodificacion));
    FLineas.clear();
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        // Normalised non-empty text always ends in CR LF, so find never returns npos inside this
        // loop.
        const std::size_t salto = texto.find(u"\r\n", inicio);
        FLineas.emplace_back(texto, inicio, salto - inicio);
        inicio = salto + 2;
    }
}

bool TArchivoIni::Releer() {
    // When the name still gives the same unchanged file there is nothing new to load.
    if (!SinCambios()) {
        std::string bytes;
        struct stat propio {};
        struct stat actual {};
        const bool mismo =
            ::fstat(FArchivo.Obtener(), &propio) == 0 &&
            ::fstatat(FCarpeta.Obtener(), FNombre.c_str(), &actual, AT_SYMLINK_NOFOLLOW) == 0 &&
            MismoArchivo(propio, actual);
        // The bytes are read through the descriptor kept open, not by the name again, and only
        // once its inode is the one the name gives.
        if (!mismo || !LeerArchivoAcotado(FArchivo.Obtener(), TamanoMaximoArchivoIni, bytes)) {
            return false;
        }
        Cargar(bytes);
    }
    return true;
}

bool TArchivoIni::SinCambios() const {
    struct stat actual {};
    const bool hayArchivo =
        ::fstatat(FCarpeta.Obtener(), FNombre.c_str(), &actual, AT_SYMLINK_NOFOLLOW) == 0;
    if (!FArchivo) {
        // For a missing file, an unchanged state means the name still does not exist; errno is
        // still the one from fstatat.
        return !hayArchivo && errno == ENOENT;
    }
    struct stat propio {};
    std::string bytes;
    // The file must still be the one opened and its current contents must equal FBytesOriginales
    // byte for byte.
    return hayArchivo && ::fstat(FArchivo.Obtener(), &propio) == 0 &&
           MismoArchivo(propio, actual) &&
           LeerArchivoAcotado(FArchivo.Obtener(), TamanoMaximoArchivoIni, bytes) &&
           bytes == FBytesOriginales;
}

std::optional<TArchivoIni::TRango> TArchivoIni::BuscarSeccion(std::u16string_view ASeccion) const {
    for (std::size_t i = 0; i < FLineas.size(); ++i) {
        const auto nombre = NombreSeccion(FLineas[i]);
        // Only the first header with a matching name is used, so keys under a repeated header of
        // the same name are never found.
        if (nombre && IgualesSinMayusculas(*nombre, ASeccion)) {
            std::size_t fin = i + 1;
            // The section runs up to the next header or the end of the document; comments and
            // blank lines belong to it.
            while (fin < FLineas.size() && !NombreSeccion(FLineas[fin])) {
                ++fin;
            }
            return TRango{i + 1, fin};
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> TArchivoIni::BuscarClave(const TRango& ARango,
                                                    std::u16string_view AClave) const {
    for (std::size_t i = ARango.Inicio; i < ARango.Fin; ++i) {
        const auto nombre = NombreClave(FLineas[i]);
        if (nombre && IgualesSinMayusculas(*nombre, AClave)) {
            // The first matching line wins; Leer ignores any later duplicates, which is why
            // Eliminar repeats its search.
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> TArchivoIni::Leer(std::string_view ASeccion,
                                             std::string_view AClave) const {
    const auto rango = BuscarSeccion(Utf8AUtf16(ASeccion));
    const auto linea = rango ? BuscarClave(*rango, Utf8AUtf16(AClave)) : std::nullopt;
    if (!linea) {
        return std::nullopt;
    }
    auto valor = ValorDeLinea(FLineas[*linea]);
    if (valor.size() > LongitudMaximaValorIni) {
        // Values longer than the limit are cut rather than refused; Escribir refuses them instead.
        valor = valor.substr(0, LongitudMaximaValorIni);
        // Never end on the first half of a surrogate pair.
        if (valor.back() >= 0xD800 && valor.back() <= 0xDBFF) {
            // For example, when unit 2047 is a high surrogate, 2046 units are kept so the
            // conversion does not meet half a pair.
            valor.remove_suffix(1);
        }
    }
    try {
        return Utf16AUtf8(valor);
    } catch (const EConversion&) {
        // The message is rethrown with the section and key so the caller knows which value failed.
        throw EConversion(fmt::format("El valor {}.{} no es un texto válido.", ASeccion, AClave));
    }
}

std::string TArchivoIni::LeerTexto(std::string_view ASeccion, std::string_view AClave,
                                   std::string_view APredeterminado) const {
    auto valor = Leer(ASeccion, AClave);
    // Only an absent key gives the default; an empty value is returned as it is.
    return valor ? std::move(*valor) : std::string(APredeterminado);
}

bool TArchivoIni::TieneSeccion(std::string_view ASeccion) const {
    return BuscarSeccion(Utf8AUtf16(ASeccion)).has_value();
}

bool TArchivoIni::Contiene(std::string_view ASeccion, std::string_view AClave) const {
    const auto rango = BuscarSeccion(Utf8AUtf16(ASeccion));
    return rango && BuscarClave(*rango, Utf8AUtf16(AClave));
}

void TArchivoIni::Escribir(std::string_view ASeccion, std::string_view AClave,
                           std::string_view AValor) {
    const std::u16string valor = Utf8AUtf16(AValor);
    if (valor.find_first_of(u"\r\n") != std::u16string::npos) {
        throw EArgumento(
            fmt::format("El valor {}.{} no puede contener saltos de línea.", ASeccion, AClave));
    }
    if (valor.size() > LongitudMaximaValorIni) {
        throw EArgumento(fmt::format("El valor {}.{} supera los {} caracteres.", ASeccion, AClave,
                                     LongitudMaximaValorIni));
    }
    // Only the value is checked against Windows-1252 before anything changes.
    if (FCodificacion == TCodificacionIni::ciWindows1252 && !CabeEnWindows1252(valor)) {
        throw EConversion(fmt::format(
            "El valor {}.{} tiene caracteres que la codificación del archivo {} no admite.",
            ASeccion, AClave, FRuta));
    }
    const std::u16string seccion = Utf8AUtf16(ASeccion);
    const std::u16string clave = Utf8AUtf16(AClave);
    std::u16string linea = clave + u"=" + ValorParaEscribir(valor);

    const auto rango = BuscarSeccion(seccion);
    if (!rango) {
        // A new section is appended at the very end, with the key as its only line.
        FLineas.push_back(u"[" + seccion + u"]");
        FLineas.push_back(std::move(linea));
        return;
    }
    if (const auto existente = BuscarClave(*rango, clave)) {
        // The whole line is replaced, so the key is now spelled as the caller passed it and any
        // original spacing is lost.
        FLineas[*existente] = std::move(linea);
        return;
    }
    // After the last line of the section that is not blank, so the blank lines
    // that separate it from the next section stay where they are.
    std::size_t destino = rango->Fin;
    // For example, a section holding "a=1", "", "" moves destino back past the two blank lines, so
    // the new key goes right after "a=1".
    while (destino > rango->Inicio && RecortarIni(FLineas[destino - 1]).empty()) {
        --destino;
    }
    FLineas.insert(FLineas.begin() + static_cast<std::ptrdiff_t>(destino), std::move(linea));
}

void TArchivoIni::Eliminar(std::string_view ASeccion, std::string_view AClave) {
    const std::u16string clave = Utf8AUtf16(AClave);
    while (true) {
        // The search is repeated after each erase, since erasing shifts the indices of later
        // lines.
        const auto rango = BuscarSeccion(Utf8AUtf16(ASeccion));
        const auto linea = rango ? BuscarClave(*rango, clave) : std::nullopt;
        if (!linea) {
            return;
        }
        // Only the key's first remaining line in the section is removed on each turn.
        FLineas.erase(FLineas.begin() + static_cast<std::ptrdiff_t>(*linea));
    }
}

std::string TArchivoIni::Bytes() const {
    std::u16string texto;
    for (const auto& linea : FLineas) {
        texto += linea;
        // Each line, the last included, ends in CR LF, matching what NormalizarSaltos gives for
        // non-empty text.
        texto += u"\r\n";
    }
    std::string bytes;
    switch (FCodificacion) {
    case TCodificacionIni::ciUtf8:
        return Utf16AUtf8(texto);
    case TCodificacionIni::ciWindows1252:
        bytes.resize(texto.size());
        for (std::size_t i = 0; i < texto.size(); ++i) {
            // Each character maps to exactly one byte, so the sizes match.
            AWindows1252(texto[i], bytes[i]);
        }
        return bytes;
    case TCodificacionIni::ciUtf16LE:
        // The UTF-16 marks are written before the text, so an empty document still produces its
        // two mark bytes.
        bytes = "\xFF\xFE";
        CodificarUtf16(texto, false, bytes);
        return bytes;
    case TCodificacionIni::ciUtf16BE:
        bytes = "\xFE\xFF";
        CodificarUtf16(texto, true, bytes);
        return bytes;
    }
    // Only reached by an enum value outside the four cases.
    return bytes;
}

bool TArchivoIni::GuardarSiNoCambio() {
    return Sustituir(EsperaGuardadoMs);
}

bool TArchivoIni::Sustituir(int AEsperaMs) {
    std::string bytes = Bytes();
    // A missing file is never skipped here, so saving an empty new document still creates the
    // file.
    if (FExiste && bytes == FBytesOriginales) {
        return true;
    }
    // A file without a mark is read as UTF-8 whenever its bytes allow it, so
    // Windows-1252 text whose bytes happen to form UTF-8 would come back as
    // other characters, in values this save never touched as well.
    const bool soloAscii = std::all_of(bytes.begin(), bytes.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // For example, Windows-1252 "Ã©" is bytes C3 A9, which valid UTF-8 reads as "é", so such a
    // file would read back as other text.
    if (FCodificacion == TCodificacionIni::ciWindows1252 && !soloAscii && EsUtf8Valido(bytes)) {
        throw EConversion(fmt::format(
            "El archivo {} no se puede guardar en Windows-1252 sin que cambien sus valores.",
            FRuta));
    }
    if (FHeredado) {
        throw EEntradaSalida(
            fmt::format("El archivo {} llega por un descriptor abierto y no se reescribe.", FRuta),
            EPERM);
    }
    const auto fallo = [this](int ACodigo) {
        return EEntradaSalida(
            MensajeErrorSistemaEn("No se pudo escribir el archivo", FRuta, ACodigo), ACodigo);
    };
    // The folder was missing when the file was opened, and nothing creates it here.
    if (!FCarpeta) {
        throw fallo(ENOENT);
    }
    const int carpeta = FCarpeta.Obtener();
    if (FArchivo) {
        // The original bytes go with it so that it can tell whether another writer changed the
        // file; an empty descriptor means it lost that race.
        TDescriptor nuevo = ReemplazarArchivoAbierto(carpeta, FNombre, FArchivo.Obtener(),
                                                     FBytesOriginales, bytes, FRuta, AEsperaMs);
        if (!nuevo) {
            return false;
        }
        FArchivo = std::move(nuevo);
        // The new descriptor and bytes become the reference for any later save, SinCambios or
        // Releer.
        FBytesOriginales = std::move(bytes);
        return true;
    }
    // A file that was missing is only created, never put over one that
    // appeared meanwhile; nobody can have added to it yet.
    const std::string temporal = NombreTemporal(FNombre);
    TDescriptor nuevo(::openat(carpeta, temporal.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!nuevo) {
        throw fallo(errno);
    }
    bool correcto = EscribirDescriptorCompleto(nuevo.Obtener(), bytes);
    // errno is saved right after the write, since SinCambios below runs more system calls.
    int codigo = errno;
    // Just before the name is taken, SinCambios confirms the name is still free.
    const bool sinCambios = correcto && SinCambios();
    if (sinCambios) {
        correcto = CrearSinSustituir(carpeta, temporal, FNombre);
        codigo = errno;
    }
    if (!sinCambios || !correcto) {
        ::unlinkat(carpeta, temporal.c_str(), 0);
        // EEXIST means someone created the file first, which is a lost race and returns false; any
        // other failure is an error.
        if (!correcto && codigo != EEXIST) {
            throw fallo(codigo);
        }
        return false;
    }
    FArchivo = std::move(nuevo);
    // The document now counts as found, so a later save goes through ReemplazarArchivoAbierto.
    FExiste = true;
    FBytesOriginales = std::move(bytes);
    return true;
}

void TArchivoIni::Guardar() {
    if (!GuardarSiNoCambio()) {
        // EAGAIN tells the caller that the file changed and trying again may work.
        throw EEntradaSalida(
            fmt::format("El archivo {} cambió mientras se guardaba y no se tocó.", FRuta), EAGAIN);
    }
}

void TArchivoIni::Reparar(bool ASiSePuede) {
    for (int intento = 0; intento < IntentosGuardado; ++intento) {
        // Each turn stops as soon as there is no file, no profile section or nothing to repair,
        // which also ends the loop once Releer loads a file already in normal form.
        if (!FExiste || !TieneSeccion(SeccionPerfilIni) || !Modificado()) {
            return;
        }
        // The repair on disk is for files this user may write; the others are
        // taken as they are, repaired here.
        if (ASiSePuede && FArchivo &&
            (FHeredado ||
             ::faccessat(FCarpeta.Obtener(), FNombre.c_str(), W_OK, AT_EACCESS) != 0)) {
            return;
        }
        try {
            // The shorter wait keeps a repair from blocking long when the file is held open.
            if (Sustituir(EsperaReparacionMs)) {
                return;
            }
        } catch (const EEntradaSalida& e) {
            if (ASiSePuede && RepararEnMemoria(e.Codigo())) {
                return;
            }
            throw;
        }
        // Another file under the name now: the one read is taken as it was.
        if (!Releer()) {
            if (ASiSePuede) {
                return;
            }
            throw EEntradaSalida(
                fmt::format("El archivo {} cambió mientras se guardaba y no se tocó.", FRuta),
                EAGAIN);
        }
    }
    // All IntentosGuardado turns lost the race; with ASiSePuede the repair stays in memory only.
    if (!ASiSePuede) {
        throw EEntradaSalida(
            fmt::format("El archivo {} cambió mientras se guardaba y no se tocó.", FRuta), EAGAIN);
    }
}

} // namespace almacora
