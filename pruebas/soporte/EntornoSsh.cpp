/*
 * Provides the peers the tunnel tests talk to. TEntornoSsh reads the fixture's user, password and
 * host-key fingerprint from files in the ALMACORA_PRUEBA_SSHD folder, and drives extra sshd
 * instances through the fixture's bash script using shell commands run with popen. TServidorFalso
 * listens on loopback with one accepting thread that starts a thread per connection; FControl
 * guards the received bytes, the socket list and the thread list, and the destructor stops
 * accepting before it shuts the sockets and joins. The socket helpers loop over send and recv
 * until every byte has moved or the peer stops.
 */
#include "pruebas/soporte/EntornoSsh.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace almacora::pruebas {

namespace {

std::string LeerTexto(const std::filesystem::path& ARuta) {
    std::ifstream archivo(ARuta, std::ios::binary);
    if (!archivo)
        throw std::runtime_error("falta " + ARuta.string() + " (¿arrancó el fixture sshd?)");
    std::stringstream contenido;
    contenido << archivo.rdbuf();
    std::string texto = contenido.str();
    // Trailing CR and LF are removed so values from one-line files can be compared and joined
    // directly.
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r'))
        texto.pop_back();
    return texto;
}

// Runs the command through the shell and returns its standard output; a non-zero exit status
// throws.
std::string Ejecutar(const std::string& AOrden) {
    FILE* tubo = ::popen(AOrden.c_str(), "r");
    if (tubo == nullptr)
        throw std::runtime_error("popen: " + AOrden);
    std::string salida;
    char bloque[256];
    while (std::fgets(bloque, sizeof bloque, tubo) != nullptr)
        salida += bloque;
    if (::pclose(tubo) != 0)
        throw std::runtime_error("falló: " + AOrden);
    return salida;
}

} // namespace

// Both variables must be set; a missing usuario, clave or huella file throws from LeerTexto.
TEntornoSsh::TEntornoSsh() {
    const char* carpeta = std::getenv("ALMACORA_PRUEBA_SSHD");
    const char* guion = std::getenv("ALMACORA_PRUEBA_SSHD_GUION");
    if (carpeta == nullptr || guion == nullptr)
        throw std::runtime_error("falta el fixture sshd (ALMACORA_PRUEBA_SSHD)");
    Carpeta = carpeta;
    Guion = guion;
    Usuario = LeerTexto(Carpeta / "usuario");
    Clave = LeerTexto(Carpeta / "clave");
    Huella = LeerTexto(Carpeta / "huella");
}

// XDG_DATA_HOME is set for the whole process before the environment is built, so anything placed
// under the user's data folder lands in the throwaway folder.
void TPruebaConSsh::SetUpTestSuite() {
    FDatos = new CarpetaTemporal;
    ::setenv("XDG_DATA_HOME", FDatos->Ruta().c_str(), 1);
    FEntorno = new TEntornoSsh;
}

void TPruebaConSsh::TearDownTestSuite() {
    delete FEntorno;
    FEntorno = nullptr;
    delete FDatos;
    FDatos = nullptr;
}

// The port comes from the file "<name>.puerto"; stoi throws on content that does not start with a
// number.
std::uint16_t TEntornoSsh::Puerto(const std::string& AServidor) const {
    return static_cast<std::uint16_t>(std::stoi(LeerTexto(Carpeta / (AServidor + ".puerto"))));
}

std::string TEntornoSsh::Registro(const std::string& AServidor) const {
    return LeerTexto(Carpeta / (AServidor + ".log"));
}

// The script's "instancia" action prints the new server's port, which stoi parses, ignoring the
// trailing line break.
std::uint16_t TEntornoSsh::Arrancar(const std::string& AServidor) const {
    return static_cast<std::uint16_t>(std::stoi(
        Ejecutar("bash '" + Guion + "' instancia '" + Carpeta.string() + "' " + AServidor)));
}

// Reads the server's pid file and sends SIGKILL to each of its child processes and to their
// children. The final "true" keeps the exit status zero when none exist, so Ejecutar does not
// throw.
void TEntornoSsh::Cortar(const std::string& AServidor) const {
    Ejecutar("for p in $(pgrep -P $(cat '" + (Carpeta / (AServidor + ".pid")).string() +
             "')); do pkill -9 -P $p; kill -9 $p; done; true");
}

void TEntornoSsh::Detener(const std::string& AServidor) const {
    Ejecutar("bash '" + Guion + "' detener '" + Carpeta.string() + "' " + AServidor);
}

// A 4-byte packet header and the request's fixed part, 36 bytes in all, with no user name.
std::string PeticionTls() {
    std::string peticion = {0x20, 0x00, 0x00, 0x01};
    // capabilities (CLIENT_SSL in byte 5), max packet, charset, 23 bytes filler
    peticion += std::string{'\x85', '\xae', '\x0f', '\x00', 0, 0, 0, 0x01, 0x21};
    peticion += std::string(23, '\0');
    return peticion;
}

TServidorFalso::TServidorFalso(std::string ASaludo, std::string ADespedida)
    : FSaludo(std::move(ASaludo)), FDespedida(std::move(ADespedida)) {
    Escuchar();
}

TServidorFalso::TServidorFalso(std::function<void(int)> AManejador)
    : FManejador(std::move(AManejador)) {
    Escuchar();
}

// The accepting thread records each connection under FControl before starting its handler, so the
// handler's slot in FRecibido already exists when it writes. A negative result from Aceptar, as
// after Cerrar, ends the loop.
void TServidorFalso::Escuchar() {
    FAceptador = std::thread([this] {
        for (;;) {
            const int s = FEscucha.Aceptar();
            if (s < 0)
                return;
            const std::lock_guard bloqueo(FControl);
            FRecibido.emplace_back();
            FSockets.push_back(s);
            FHilos.emplace_back(&TServidorFalso::Atender, this, s,
                                static_cast<int>(FRecibido.size() - 1));
        }
    });
}

TServidorFalso::~TServidorFalso() {
    // Shutdown order: stop the echo loops, close the listener so Aceptar returns, join the
    // acceptor so no new handler can appear, shut the sockets to wake any blocked recv, join the
    // handlers, and only then close the descriptors.
    FParar = true;
    FEscucha.Cerrar();
    FAceptador.join();
    {
        const std::lock_guard bloqueo(FControl);
        for (const int s : FSockets)
            ::shutdown(s, SHUT_RDWR);
    }
    for (auto& h : FHilos)
        h.join();
    for (const int s : FSockets)
        ::close(s);
}

int TServidorFalso::Conexiones() const {
    const std::lock_guard bloqueo(FControl);
    return static_cast<int>(FRecibido.size());
}

std::string TServidorFalso::Recibido(int AIndice) const {
    const std::lock_guard bloqueo(FControl);
    // at throws std::out_of_range for an index not yet accepted.
    return FRecibido.at(static_cast<std::size_t>(AIndice));
}

// Deterministic: the same length and seed always give the same bytes, and different seeds give
// different bytes.
std::string Patron(std::size_t ALongitud, int ASemilla) {
    std::string datos(ALongitud, '\0');
    for (std::size_t i = 0; i < ALongitud; ++i)
        datos[i] =
            static_cast<char>((i * 131 + static_cast<std::size_t>(ASemilla) * 7 + i / 251) % 251);
    return datos;
}

// One FNV-1a step per byte: xor, then multiply modulo 2^64. Passing an earlier sum as ASuma
// continues it, so data checked in chunks gives the same sum as checked whole.
std::uint64_t Suma(const char* ADatos, std::size_t ALongitud, std::uint64_t ASuma) {
    for (std::size_t i = 0; i < ALongitud; ++i)
        ASuma = (ASuma ^ static_cast<unsigned char>(ADatos[i])) * 1099511628211u;
    return ASuma;
}

// Stops early when recv returns 0 (peer closed) or an error, including a receive time-out, so the
// caller must check the length it got.
std::string RecibirExacto(int ASocket, std::size_t ALongitud) {
    std::string bytes;
    char bloque[65536];
    while (bytes.size() < ALongitud) {
        const ssize_t n =
            ::recv(ASocket, bloque, std::min(sizeof bloque, ALongitud - bytes.size()), 0);
        if (n <= 0)
            break;
        bytes.append(bloque, static_cast<std::size_t>(n));
    }
    return bytes;
}

// MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; any
// failed or zero-byte send returns false.
bool EnviarTodo(int ASocket, const std::string& ABytes) {
    std::size_t hecho = 0;
    while (hecho < ABytes.size()) {
        const ssize_t n =
            ::send(ASocket, ABytes.data() + hecho, ABytes.size() - hecho, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        hecho += static_cast<std::size_t>(n);
    }
    return true;
}

void TServidorFalso::Atender(int ASocket, int AIndice) {
    // A 30-second receive time-out, so a silent peer cannot block a handler, and the destructor's
    // join on it, forever. A custom handler is followed by a full shutdown.
    timeval espera{30, 0};
    ::setsockopt(ASocket, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    if (FManejador) {
        FManejador(ASocket);
        ::shutdown(ASocket, SHUT_RDWR);
        return;
    }
    if (EnviarTodo(ASocket, FSaludo) && !FDespedida.empty()) {
        // Everything sent, then a clean close of the sending side.
        EnviarTodo(ASocket, FDespedida);
        ::shutdown(ASocket, SHUT_WR);
        char bloque[4096];
        while (::recv(ASocket, bloque, sizeof bloque, 0) > 0) {
        }
    } else {
        char bloque[65536];
        ssize_t n;
        // Echo mode: FParar is checked before each read, and each block is recorded under the lock
        // before it is sent back; a failed send ends the loop.
        while (!FParar && (n = ::recv(ASocket, bloque, sizeof bloque, 0)) > 0) {
            {
                const std::lock_guard bloqueo(FControl);
                FRecibido[static_cast<std::size_t>(AIndice)].append(bloque,
                                                                    static_cast<std::size_t>(n));
            }
            if (!EnviarTodo(ASocket, std::string(bloque, static_cast<std::size_t>(n))))
                break;
        }
    }
    ::shutdown(ASocket, SHUT_RDWR);
}

TClienteLocal::TClienteLocal(std::uint16_t APuerto, int AEsperaMs) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The time-out in milliseconds becomes seconds and microseconds: 10000 gives {10, 0}, 1500
    // gives {1, 500000}.
    timeval espera{AEsperaMs / 1000, (AEsperaMs % 1000) * 1000};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    direccion.sin_port = htons(APuerto);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0)
        throw std::runtime_error("no se pudo conectar al puerto " + std::to_string(APuerto));
}

TClienteLocal::~TClienteLocal() {
    ::close(FSocket);
}

void TClienteLocal::Enviar(const std::string& ABytes) {
    if (!EnviarTodo(FSocket, ABytes))
        throw std::runtime_error("envío fallido");
}

std::string TClienteLocal::Leer(std::size_t ALongitud) {
    return RecibirExacto(FSocket, ALongitud);
}

void TClienteLocal::CerrarEscritura() {
    ::shutdown(FSocket, SHUT_WR);
}

// An orderly close returns true, and so does a connection reset; any other error, including a
// receive time-out, returns false. Bytes read before the end stay in ABytes.
bool TClienteLocal::LeerHastaCierre(std::string& ABytes) {
    char bloque[65536];
    for (;;) {
        const ssize_t n = ::recv(FSocket, bloque, sizeof bloque, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
        ABytes.append(bloque, static_cast<std::size_t>(n));
    }
}

} // namespace almacora::pruebas
