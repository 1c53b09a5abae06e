// The error family: every failure carries one Spanish message (UTF-8). The kind
// only classifies it; no caller branches on the kind.
#pragma once

#include <stdexcept>
#include <string>

namespace almacora {

class EAlmacora : public std::runtime_error {
public:
    explicit EAlmacora(const std::string& AMensaje) : std::runtime_error(AMensaje) {}
    const std::string Mensaje() const { return what(); }
};

// A caller passed something unusable (blank path, invalid profile, ...).
class EArgumento : public EAlmacora {
    using EAlmacora::EAlmacora;
};

// A value could not be read as its kind (bad number, unknown name, ...).
class EConversion : public EAlmacora {
    using EAlmacora::EAlmacora;
};

// Reading or writing a file or stream failed.
class EEntradaSalida : public EAlmacora {
    using EAlmacora::EAlmacora;
};

// A system call failed; carries the system's error number.
class ESistemaOperativo : public EAlmacora {
public:
    ESistemaOperativo(const std::string& AMensaje, int ACodigo)
        : EAlmacora(AMensaje), FCodigo(ACodigo) {}
    int Codigo() const { return FCodigo; }

private:
    int FCodigo;
};

class EFueraDeRango : public EAlmacora {
    using EAlmacora::EAlmacora;
};

class ENoAdmitido : public EAlmacora {
    using EAlmacora::EAlmacora;
};

class EOperacionNoValida : public EAlmacora {
    using EAlmacora::EAlmacora;
};

class EArchivoNoEncontrado : public EAlmacora {
    using EAlmacora::EAlmacora;
};

// The operating system's own Spanish-free description of errno, wrapped as an
// operating-system error (for failures whose message the system supplies).
[[noreturn]] void LanzarErrorSistema(int ACodigo);

} // namespace almacora
