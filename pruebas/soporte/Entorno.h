// Connection facts of the test servers reach the tests as environment variables
// set by the ctest fixtures.
#pragma once

#include <string>

namespace almacora::pruebas {

// The variable's value; a missing or empty one means the test runs without its
// servers, which must fail loudly rather than skip.
std::string Entorno(const std::string& ANombre);

} // namespace almacora::pruebas
