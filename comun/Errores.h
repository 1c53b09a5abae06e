// The error family: every failure carries one Spanish message (UTF-8), the
// category it belongs to and, where the failure has one, its number (errno, the
// database server's error, the socket or SSH library's code). Callers that must
// tell failures apart ask Categoria() and Codigo(); the classes below only fix the
// category, so the message is all a handler needs to show. A layer with more to
// keep (the tunnel's error, say) derives its own class beside its code; the texts
// for errno live in comun/ErroresSistema.h.
#pragma once

#include <stdexcept>
#include <string>

namespace almacora {

enum TCategoriaError {
    ceGeneral,           // a failure with nothing more to say than its message
    ceArgumento,         // a caller passed something unusable
    ceConversion,        // a value could not be read as its kind
    ceEntradaSalida,     // reading or writing a file or stream failed
    ceSistemaOperativo,  // a system call failed; Codigo() is errno
    ceFueraDeRango,      // a number or position outside what is allowed
    ceNoAdmitido,        // a request the program does not support
    ceOperacionNoValida, // a call made in a state that does not allow it
    ceArchivoNoEncontrado,
    ceBaseDatos, // the server or client library; Codigo() is its error number
    ceTunel,     // the SSH tunnel's sockets or SSH session (tunel/ErrorTunel.h)
};

class EAlmacora : public std::runtime_error {
public:
    explicit EAlmacora(const std::string& AMensaje, TCategoriaError ACategoria = ceGeneral,
                       int ACodigo = 0)
        : std::runtime_error(AMensaje), FCategoria(ACategoria), FCodigo(ACodigo) {}
    const std::string Mensaje() const { return what(); }
    TCategoriaError Categoria() const { return FCategoria; }
    // 0 when the failure has no number of its own.
    int Codigo() const { return FCodigo; }

private:
    TCategoriaError FCategoria;
    int FCodigo;
};

// One class per category, so that a thrower names the category by the class.
template <TCategoriaError ACategoria> class EDeCategoria : public EAlmacora {
public:
    explicit EDeCategoria(const std::string& AMensaje, int ACodigo = 0)
        : EAlmacora(AMensaje, ACategoria, ACodigo) {}
};

class EArgumento : public EDeCategoria<ceArgumento> {
    using EDeCategoria::EDeCategoria;
};
class EConversion : public EDeCategoria<ceConversion> {
    using EDeCategoria::EDeCategoria;
};
class EEntradaSalida : public EDeCategoria<ceEntradaSalida> {
    using EDeCategoria::EDeCategoria;
};
class ESistemaOperativo : public EDeCategoria<ceSistemaOperativo> {
    using EDeCategoria::EDeCategoria;
};
class EFueraDeRango : public EDeCategoria<ceFueraDeRango> {
    using EDeCategoria::EDeCategoria;
};
class ENoAdmitido : public EDeCategoria<ceNoAdmitido> {
    using EDeCategoria::EDeCategoria;
};
class EOperacionNoValida : public EDeCategoria<ceOperacionNoValida> {
    using EDeCategoria::EDeCategoria;
};
class EArchivoNoEncontrado : public EDeCategoria<ceArchivoNoEncontrado> {
    using EDeCategoria::EDeCategoria;
};

} // namespace almacora
