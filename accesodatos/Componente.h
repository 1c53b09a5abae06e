// Named helper objects owned by a connection (found again by name, freed with it).
#pragma once

#include <string>
#include <utility>

namespace almacora::datos {

// Base of every helper a connection owns. Derive, give it a fixed name and hand it
// to TConexion::AgregarComponente; the connection frees it when it is freed itself
// (after closing its link) or through TConexion::LiberarComponente.
class TComponente {
public:
    explicit TComponente(std::string ANombre) : FNombre(std::move(ANombre)) {}
    virtual ~TComponente() = default;
    TComponente(const TComponente&) = delete;
    TComponente& operator=(const TComponente&) = delete;

    const std::string& Nombre() const { return FNombre; }

private:
    std::string FNombre;
};

} // namespace almacora::datos
