// An SSH tunnel to a MariaDB/MySQL server: one SSH session to a server with a
// pinned ED25519 host key, password authentication, and a listener on
// 127.0.0.1 whose clients are forwarded to the database through the session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

namespace almacora {

class ITunelMySqlSsh {
public:
    virtual ~ITunelMySqlSsh() = default;
    // Local port of the listener; fixed for the tunnel's life.
    virtual std::uint16_t Puerto() const = 0;
    // True while the forwarding thread runs; false once it ended after an error.
    virtual bool Activo() const = 0;
    // Why the forwarding thread ended ("Tiempo agotado al escribir por SSH.",
    // "Se perdió la comunicación SSH (SSH -43).", ...); empty while it runs.
    // The database client then sees only a lost connection.
    virtual std::string MotivoFin() const = 0;
};

// Clients forwarded at once: the one connection a run holds, pooled or not,
// plus one while it reconnects and the old channel still closes.
inline constexpr int MaximoClientesTunel = 2;

// Returns only a fully working tunnel; every failure raises and leaves nothing
// open. ATiempoMs bounds connecting, the SSH set-up as a whole (negotiation,
// host key, authentication), every blocking SSH call, a local client's TLS
// request and a stalled write to the SSH server. Both server names follow
// EsServidorValido (EArgumento otherwise). Keep-alives ask for a reply
// every AIntervaloKeepAliveSeg seconds (at least 2).
// The listener serves only clients of this process's user: another user's is
// closed as it is accepted, without a channel and without taking a place. It
// forwards at most AMaximoClientes of them at once (at least 1); each holds an
// SSH channel and so a connection of the database server. A client beyond the
// cap is accepted and closed at once, without a channel.
std::shared_ptr<ITunelMySqlSsh>
CrearTunelMySqlSsh(const std::string& AServidorSsh, const std::string& AUsuario,
                   const std::string& AClave, const std::string& AHuella,
                   const std::string& AServidorMySql, std::uint16_t APuertoSsh,
                   std::uint16_t APuertoMySql, std::int32_t ATiempoMs,
                   int AIntervaloKeepAliveSeg = 30, int AMaximoClientes = MaximoClientesTunel);

// Connects to the first of the addresses that answers before APlazo (a
// MilisegundosMonotonicos value) and returns the blocking socket.
int ConectarDirecciones(const addrinfo* ADirecciones, std::uint64_t APlazo);
int ConectarServidorSsh(const std::string& AServidor, std::uint16_t APuerto,
                        std::int32_t ATiempoMs);

// "SHA256:" and the unpadded standard Base64 of the 32-byte digest.
std::string TextoHuella(const unsigned char* ADigesto);

} // namespace almacora
