// A shared library loaded at run time by its soname, for client libraries that
// only some profiles need: a program that never uses them does not pay for
// loading them (and the libraries they pull in) at every start.
#pragma once

#include "comun/ManejadoresC.h"

#include <string>

namespace almacora {

class TBibliotecaDinamica {
public:
    // Loads the library (kept loaded until the process ends, since its threads
    // and handlers may outlive any owner here). ANecesidad names what needs it,
    // for the message: "No se pudo cargar la biblioteca libpq.so.5, necesaria
    // para PostgreSQL: <reason>." as ENoAdmitido.
    TBibliotecaDinamica(std::string ASoname, std::string ANecesidad);

    // Binds AFuncion to the library's function ANombre (searched in the library
    // and the libraries it depends on); ENoAdmitido when it is missing.
    template <class F> void Enlazar(F*& AFuncion, const char* ANombre) const {
        AFuncion = reinterpret_cast<F*>(Simbolo(ANombre));
    }

private:
    void* Simbolo(const char* ANombre) const;

    std::string FSoname;
    std::string FNecesidad;
    TModuloDinamico FModulo;
};

} // namespace almacora
