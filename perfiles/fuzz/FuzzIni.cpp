// The INI layer in every encoding. The first byte picks the mark put before the
// rest (none, UTF-8, UTF-16LE, UTF-16BE) and a section and key; the bytes after
// the last NUL, if any, are a value to write. A document that reads must give
// stable bytes, keep a written value, leave the other keys alone and read back
// the same from its own bytes.
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "perfiles/ConfiguracionIni.h"
#include "pruebas/soporte/ExigirPropiedad.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace almacora;
using pruebas::Exigir;

namespace {

constexpr std::string_view kMarcas[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
// Names Windows-1252 can hold, as the callers' names always are.
constexpr std::string_view kSecciones[] = {"ConnData", "SSH", "Sección", ""};
constexpr std::string_view kClaves[] = {"HostName", "Password", "Contraseña", "",
                                        "Port",     "a b",      "Usuario",    "SSL"};

std::optional<std::string> LeerSinError(const TArchivoIni& AArchivo, std::string_view ASeccion,
                                        std::string_view AClave) {
    try {
        return AArchivo.Leer(ASeccion, AClave);
    } catch (const EConversion&) {
        return std::string("<no válido>");
    }
}

bool SoloAscii(const std::string& ABytes) {
    for (const char c : ABytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ALongitud) {
    if (ALongitud == 0)
        return 0;
    const std::uint8_t selector = AData[0];
    std::string_view resto(reinterpret_cast<const char*>(AData + 1), ALongitud - 1);
    std::string valor = "valor";
    if (const std::size_t nul = resto.rfind('\0'); nul != std::string_view::npos) {
        valor = std::string(resto.substr(nul + 1));
        resto = resto.substr(0, nul);
    }
    const std::string bytes = std::string(kMarcas[selector & 3]) + std::string(resto);
    const std::string_view seccion = kSecciones[(selector >> 2) & 3];
    const std::string_view clave = kClaves[(selector >> 4) & 7];
    const std::string_view otraClave = kClaves[((selector >> 4) + 1) & 7];

    std::optional<TArchivoIni> archivo;
    try {
        archivo.emplace("fuzz.ini", bytes);
    } catch (const EEntradaSalida&) {
        return 0;
    }
    const std::string leidos = archivo->Bytes();
    const TArchivoIni releido("fuzz.ini", leidos);
    Exigir(releido.Bytes() == leidos, "los bytes de un documento leído no son estables");
    Exigir(releido.Codificacion() == archivo->Codificacion(), "la codificación cambia al releer");
    Exigir(LeerSinError(releido, seccion, clave) == LeerSinError(*archivo, seccion, clave),
           "un valor cambia al releer");

    const auto otroAntes = LeerSinError(*archivo, seccion, otraClave);
    try {
        archivo->Escribir(seccion, clave, valor);
    } catch (const EAlmacora&) {
        Exigir(archivo->Bytes() == leidos, "una escritura rechazada cambia el documento");
        return 0;
    }
    Exigir(archivo->Leer(seccion, clave) == valor, "el valor escrito no se lee igual");
    Exigir(LeerSinError(*archivo, seccion, otraClave) == otroAntes, "escribir cambia otra clave");

    const std::string escritos = archivo->Bytes();
    // Guardar refuses Windows-1252 bytes that would read back as UTF-8.
    const bool guardable = archivo->Codificacion() != TCodificacionIni::ciWindows1252 ||
                           SoloAscii(escritos) || !EsUtf8Valido(escritos);
    if (guardable) {
        const TArchivoIni guardado("fuzz.ini", escritos);
        Exigir(guardado.Bytes() == escritos, "los bytes escritos no son estables");
        Exigir(guardado.Leer(seccion, clave) == valor, "el valor escrito no se relee igual");
    }
    archivo->Eliminar(seccion, clave);
    Exigir(!archivo->Contiene(seccion, clave), "la clave eliminada sigue ahí");
    return 0;
}
