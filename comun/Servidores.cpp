/*
 * Decides whether a server text from the profile is a DNS name, a dotted-quad IPv4 address or a
 * bracketed IPv6 address, and then gives it to a client library in the form that library expects.
 * EsServidorValido sends bracketed text to the IPv6 parser and everything else to the DNS-name
 * check. That check falls back on the system IPv4 parser for names ending in a number.
 * ServidorParaBiblioteca runs that check first and throws before removing any brackets.
 */
#include "comun/Servidores.h"

#include "comun/Errores.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace almacora {

namespace {

bool EsDigito(char ACaracter) {
    return ACaracter >= '0' && ACaracter <= '9';
}

bool EsCaracterEtiqueta(char ACaracter) {
    return EsDigito(ACaracter) || (ACaracter >= 'a' && ACaracter <= 'z') ||
           (ACaracter >= 'A' && ACaracter <= 'Z') || ACaracter == '-' || ACaracter == '_';
}

bool EsDireccionIpv4(std::string_view ATexto) {
    in_addr direccion{};
    // inet_pton with AF_INET accepts only four decimal parts, so "127.1" or "0x7f.0.0.1" return 0
    // here.
    return ::inet_pton(AF_INET, std::string(ATexto).c_str(), &direccion) == 1;
}

bool EsNombreDns(std::string_view ANombre) {
    // A single final dot is dropped before any length is counted, so "db.example.com." is measured
    // as "db.example.com".
    if (!ANombre.empty() && ANombre.back() == '.')
        ANombre.remove_suffix(1);
    if (ANombre.empty() || ANombre.size() > 253)
        return false;
    std::string_view ultima;
    for (std::size_t inicio = 0;;) {
        const std::size_t punto = ANombre.find('.', inicio);
        // For the last label, find returns npos and substr with npos takes the rest of the text.
        const std::string_view etiqueta =
            ANombre.substr(inicio, punto == std::string_view::npos ? punto : punto - inicio);
        // An empty label rejects "db..example" and ".", because "." becomes empty once its final
        // dot is dropped.
        if (etiqueta.empty() || etiqueta.size() > 63 || etiqueta.front() == '-' ||
            etiqueta.back() == '-')
            return false;
        for (char c : etiqueta)
            if (!EsCaracterEtiqueta(c))
                return false;
        ultima = etiqueta;
        if (punto == std::string_view::npos)
            break;
        inicio = punto + 1;
    }
    // The resolver reads "127.1", "0x7f.1" or "2130706433" as addresses: a name
    // that ends in a number is taken only as the plain dotted quad.
    const bool numerica = EsDigito(ultima.front()) &&
                          (ultima.find_first_not_of("0123456789") == std::string_view::npos ||
                           ultima.starts_with("0x") || ultima.starts_with("0X"));
    // Every label is known to be non-empty by now, so ultima.front() reads a real character;
    // "1.2.3.4.5" ends in a number and fails the IPv4 parse.
    return !numerica || EsDireccionIpv4(ANombre);
}

bool EsDireccionIpv6(std::string_view ATexto) {
    in6_addr direccion{};
    return ::inet_pton(AF_INET6, std::string(ATexto).c_str(), &direccion) == 1;
}

} // namespace

bool EsServidorValido(std::string_view AServidor) {
    // The size check needs more than two characters, so "[]" goes on to EsNombreDns, which refuses
    // it because '[' is not a label character.
    if (AServidor.size() > 2 && AServidor.front() == '[' && AServidor.back() == ']')
        return EsDireccionIpv6(AServidor.substr(1, AServidor.size() - 2));
    return EsNombreDns(AServidor);
}

std::string ServidorParaBiblioteca(std::string_view AServidor, const std::string& AMensaje) {
    if (!EsServidorValido(AServidor))
        throw EArgumento(AMensaje);
    // A valid value can only start with '[' when it is a bracketed IPv6 address, and a valid value
    // is never empty, so front() and the trimming are both safe.
    if (AServidor.front() == '[')
        return std::string(AServidor.substr(1, AServidor.size() - 2));
    return std::string(AServidor);
}

} // namespace almacora
