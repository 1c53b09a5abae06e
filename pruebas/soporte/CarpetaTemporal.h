// A throwaway folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace almacora::pruebas {

class CarpetaTemporal {
public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

    const std::filesystem::path& Ruta() const { return FRuta; }
    std::filesystem::path operator/(std::string_view ANombre) const { return FRuta / ANombre; }
    // Writes the bytes as they are to a file inside the folder and returns its path.
    std::filesystem::path Escribir(std::string_view ANombre, std::string_view ABytes) const;
    std::string Leer(std::string_view ANombre) const;

private:
    std::filesystem::path FRuta;
};

} // namespace almacora::pruebas
