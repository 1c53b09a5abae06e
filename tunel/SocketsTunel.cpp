/*
 * Small socket helpers for the tunnel: checks that turn a failed socket call or a nonzero libssh2
 * code into ETunel, a switch for O_NONBLOCK, a lookup of which local user owns the other end of an
 * accepted connection, and a switch for the trace that is read only once. UsuarioDelPar asks the
 * kernel through a sock_diag netlink socket. It returns no user whenever any step of that exchange
 * fails, so a caller that refuses on an empty answer refuses in every doubtful case.
 */
#include "tunel/SocketsTunel.h"

#include "comun/ManejadoresC.h"
#include "tunel/ErrorTunel.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace almacora {

void ComprobarSocket(int AResultado, std::string_view ATexto) {
    // errno is read when the exception is built, so no other call may come between the failing
    // socket call and this check.
    if (AResultado == -1)
        throw ETunel(std::string(ATexto), oetSocket, errno);
}

void ComprobarSsh(int ACodigo, std::string_view ATexto) {
    if (ACodigo != 0)
        throw ETunel(std::string(ATexto), oetSsh, ACodigo);
}

void ConfigurarNoBloqueante(int ASocket, bool AActivo) {
    // If F_GETFL fails, F_SETFL is skipped and its -1, with F_GETFL's errno, reaches the single
    // check below. Otherwise the check sees F_SETFL's own result.
    int banderas = ::fcntl(ASocket, F_GETFL);
    if (banderas != -1)
        banderas =
            ::fcntl(ASocket, F_SETFL, AActivo ? (banderas | O_NONBLOCK) : (banderas & ~O_NONBLOCK));
    ComprobarSocket(banderas, "No se pudo configurar el socket SSH");
}

std::optional<uid_t> UsuarioDelPar(int ASocket) {
    sockaddr_in local{}, par{};
    socklen_t longitud = sizeof local;
    // Both ends must be IPv4. Any other family, or a failing call, gives no user.
    if (::getsockname(ASocket, reinterpret_cast<sockaddr*>(&local), &longitud) != 0 ||
        local.sin_family != AF_INET)
        return std::nullopt;
    longitud = sizeof par;
    if (::getpeername(ASocket, reinterpret_cast<sockaddr*>(&par), &longitud) != 0 ||
        par.sin_family != AF_INET)
        return std::nullopt;

    const TDescriptor enlace(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!enlace)
        return std::nullopt;
    // A kernel that does not answer at once gets no wait: the client is refused.
    const timeval espera{1, 0};
    ::setsockopt(enlace.Obtener(), SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);

    // One exact lookup of the other end's socket: its local address is the
    // client's, its remote one ours.
    struct {
        nlmsghdr Cabecera;
        inet_diag_req_v2 Peticion;
    } mensaje{};
    mensaje.Cabecera.nlmsg_len = sizeof mensaje;
    mensaje.Cabecera.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    mensaje.Cabecera.nlmsg_flags = NLM_F_REQUEST;
    mensaje.Peticion.sdiag_family = AF_INET;
    mensaje.Peticion.sdiag_protocol = IPPROTO_TCP;
    // All TCP states are asked for and no cookie is given, so the match rests only on the two
    // ports and two addresses.
    mensaje.Peticion.idiag_states = ~0u;
    mensaje.Peticion.id.idiag_sport = par.sin_port;
    mensaje.Peticion.id.idiag_dport = local.sin_port;
    mensaje.Peticion.id.idiag_src[0] = par.sin_addr.s_addr;
    mensaje.Peticion.id.idiag_dst[0] = local.sin_addr.s_addr;
    mensaje.Peticion.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    mensaje.Peticion.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl nucleo{};
    nucleo.nl_family = AF_NETLINK;
    if (::sendto(enlace.Obtener(), &mensaje, sizeof mensaje, 0,
                 reinterpret_cast<sockaddr*>(&nucleo), sizeof nucleo) < 0)
        return std::nullopt;

    alignas(nlmsghdr) std::array<char, 8192> respuesta;
    const ssize_t leidos = ::recv(enlace.Obtener(), respuesta.data(), respuesta.size(), 0);
    if (leidos < 0)
        return std::nullopt;
    auto restante = static_cast<unsigned>(leidos);
    for (auto* h = reinterpret_cast<nlmsghdr*>(respuesta.data()); NLMSG_OK(h, restante);
         h = NLMSG_NEXT(h, restante)) {
        // An NLMSG_ERROR reply, or a reply too short to hold an inet_diag_msg, ends the lookup
        // with no user.
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt; // an error answer, or one we do not read
        const auto* datos = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // A socket its process already closed (in TIME_WAIT, say) has no file,
        // and the kernel reports it as root's: it is nobody's.
        if (datos->idiag_inode == 0)
            return std::nullopt;
        // Only a reply whose ports and addresses all match the other end gives a user. Any other
        // reply is skipped.
        if (datos->id.idiag_sport == par.sin_port && datos->id.idiag_dport == local.sin_port &&
            datos->id.idiag_src[0] == par.sin_addr.s_addr &&
            datos->id.idiag_dst[0] == local.sin_addr.s_addr)
            return static_cast<uid_t>(datos->idiag_uid);
    }
    return std::nullopt;
}

bool TrazaTunelPedida() {
    // The environment variable is read on the first call only, and later changes to it are not
    // seen. Only the exact value "2" turns the trace on.
    static const bool pedida = [] {
        const char* valor = std::getenv("PASARELO_DIAGNOSTICO");
        return valor != nullptr && std::strcmp(valor, "2") == 0;
    }();
    return pedida;
}

} // namespace almacora
