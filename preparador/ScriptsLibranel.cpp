#include "preparador/ScriptsLibranel.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/Texto.h"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>
#include <utility>

namespace almacora {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void FallarCarpeta(std::string_view ACarpeta, const std::error_code& AError) {
    throw ESistemaOperativo(fmt::format("No se puede leer la carpeta de scripts \"{}\": {}.",
                                        ACarpeta, AError.message()),
                            AError.value());
}

} // namespace

std::vector<fs::path> ListarScriptsLibranel(std::string_view ACarpeta) {
    if (EsBlanco(ACarpeta))
        throw EArgumento("No se ha indicado la carpeta de scripts de Libranel.");
    if (ACarpeta.find('\0') != std::string_view::npos)
        throw EArgumento("La ruta de la carpeta de scripts no es válida.");

    const fs::path carpeta = fs::absolute(fs::path(ACarpeta)).lexically_normal();
    std::error_code error;
    if (!fs::is_directory(carpeta, error)) {
        if (!error)
            error = std::make_error_code(std::errc::not_a_directory);
        if (!fs::exists(carpeta))
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        FallarCarpeta(ACarpeta, error);
    }

    // Sorted by the names' UTF-16 code units: the folder part is common to all.
    std::vector<std::pair<std::u16string, fs::path>> scripts;
    fs::directory_iterator it(carpeta, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string nombre = it->path().filename().string();
        std::error_code errorTipo;
        if (!TerminaSinMayusculasAscii(nombre, ".sql") || !it->is_regular_file(errorTipo))
            continue;
        if (!EsUtf8Valido(nombre))
            throw EConversion(
                fmt::format("El nombre del script \"{}\" no es texto UTF-8 válido.", nombre));
        scripts.emplace_back(Utf8AUtf16(nombre), it->path());
    }
    if (error)
        FallarCarpeta(ACarpeta, error);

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

std::string LeerScriptUtf8(const fs::path& ARuta) {
    std::string texto = LeerArchivoBinario(ARuta);
    if (texto.starts_with("\xEF\xBB\xBF"))
        texto.erase(0, 3);
    if (!EsUtf8Valido(texto))
        throw EConversion(
            fmt::format("El script \"{}\" no está escrito en UTF-8.", ARuta.filename().string()));
    return texto;
}

} // namespace almacora
