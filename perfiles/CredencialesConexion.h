// The credential store: connection passwords kept outside the profile file, in
// the desktop's Secret Service. An entry is an item of the schema
// "com.almacora.Credencial" whose attribute "destino" is the credential reference
// and whose secret is the password as UTF-16LE bytes. Entries are put there by
// other programs of the suite; here they are only read and deleted.
//
// Every call is bounded in time and never asks the user anything: an entry that
// would need unlocking is a failure, not a missing entry. No Secret Service
// reachable at all reads as "no entry".
#pragma once

#include <string>

namespace almacora {

inline constexpr const char* EsquemaCredencial = "com.almacora.Credencial";
inline constexpr const char* AtributoDestinoCredencial = "destino";
// How long one call to the store may take.
inline constexpr int TiempoMaximoAlmacenSeg = 10;

// True and the password when an entry exists (the password may be empty); false
// and an empty password when none does. EArgumento for a blank reference,
// EConversion for a secret that is not UTF-16LE text, ESistemaOperativo with the
// store's error code for any other failure.
bool LeerCredencialConexion(const std::string& AReferencia, std::string& AClave);
// Removes the entry; an absent entry is no error. Failures as in reading.
void EliminarCredencialConexion(const std::string& AReferencia);

// What the profile file needs from a credential store; the system's store by
// default, something else where a test or a fuzzer must not reach the desktop.
class IAlmacenCredenciales {
public:
    virtual ~IAlmacenCredenciales() = default;
    virtual bool Leer(const std::string& AReferencia, std::string& AClave) = 0;
    virtual void Eliminar(const std::string& AReferencia) = 0;
};

// The Secret Service, through the two functions above.
IAlmacenCredenciales& AlmacenCredencialesSistema();

} // namespace almacora
