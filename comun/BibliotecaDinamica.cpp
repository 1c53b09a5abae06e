#include "comun/BibliotecaDinamica.h"

#include "comun/Errores.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace almacora {

TBibliotecaDinamica::TBibliotecaDinamica(std::string ASoname, std::string ANecesidad)
    : FSoname(std::move(ASoname)), FNecesidad(std::move(ANecesidad)) {
    // RTLD_NODELETE: an unload at exit would pull code from under whatever the
    // library left running (glib's worker threads, for one).
    FModulo.reset(::dlopen(FSoname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!FModulo) {
        const char* causa = ::dlerror();
        throw ENoAdmitido(fmt::format("No se pudo cargar la biblioteca {}, necesaria para {}: {}.",
                                      FSoname, FNecesidad, causa ? causa : "causa desconocida"));
    }
}

void* TBibliotecaDinamica::Simbolo(const char* ANombre) const {
    ::dlerror();
    void* direccion = ::dlsym(FModulo.get(), ANombre);
    if (direccion == nullptr) {
        throw ENoAdmitido(
            fmt::format("La biblioteca {}, necesaria para {}, no tiene la función {}.", FSoname,
                        FNecesidad, ANombre));
    }
    return direccion;
}

} // namespace almacora
