// Server names as the profile gives them, checked before any library sees them:
// the database client libraries read a host holding ";" or "=" as a list of
// settings (MariaDB Connector/C connects then to another server, with other
// options), "://" picks a connection plug-in, and libpq reads "," and "/".
#pragma once

#include <string>
#include <string_view>

namespace almacora {

// True for a DNS name (labels of letters, digits, "-" and "_", at most 63
// characters each and 253 in all, an optional final dot; a name whose last
// label is a number must be a dotted-quad IPv4 address), an IPv4 address, or an
// IPv6 address between brackets. Nothing else: no spaces, control characters,
// separators, ports, zones or bare IPv6.
bool EsServidorValido(std::string_view AServidor);

// The form a library is given: the address inside the brackets of an IPv6
// address, the text itself otherwise. EArgumento with AMensaje for a value that
// EsServidorValido refuses.
std::string ServidorParaBiblioteca(std::string_view AServidor, const std::string& AMensaje);

// The message of a refused database server and of a refused SSH server.
inline constexpr const char* MensajeServidorNoValido =
    "El servidor debe ser un nombre DNS, una dirección IPv4 o una dirección IPv6 entre corchetes";
inline constexpr const char* MensajeServidorSshNoValido =
    "El servidor SSH debe ser un nombre DNS, una dirección IPv4 o una dirección IPv6 entre "
    "corchetes.";

} // namespace almacora
