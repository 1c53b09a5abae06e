// Builds small ZIP archives in memory for the staging tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace almacora::pruebas {

// Entries in the given order: name and bytes.
std::string CrearZip(const std::vector<std::pair<std::string, std::string>>& AEntradas);

} // namespace almacora::pruebas
