#include "comun/Errores.h"
#include "comun/ManejadoresC.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/EntornoSsh.h"
#include "tunel/SocketsTunel.h"
#include "tunel/TunelMySqlSsh.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace almacora {
namespace {

using namespace pruebas;
using namespace std::chrono_literals;

// The greeting each TServidorFalso sends first. Clients read exactly Saludo.size() bytes to
// confirm a channel reached the server.
const std::string Saludo = "\x0a"
                           "5.5.5-saludo-falso";

class Tunel : public TPruebaConSsh {
protected:
    static std::shared_ptr<ITunelMySqlSsh> Crear(std::uint16_t APuertoSsh, std::uint16_t ADestino,
                                                 std::int32_t ATiempoMs = 10000,
                                                 const std::string& AHuella = {},
                                                 const std::string& AClave = {},
                                                 int AMaximoClientes = MaximoClientesTunel) {
        return CrearTunelMySqlSsh("127.0.0.1", FEntorno->Usuario,
                                  AClave.empty() ? FEntorno->Clave : AClave,
                                  AHuella.empty() ? FEntorno->Huella : AHuella, "127.0.0.1",
                                  APuertoSsh, ADestino, ATiempoMs, 30, AMaximoClientes);
    }
    // Runs the action and returns the EAlmacora message, or "(sin error)" when nothing throws.
    // Other exception types pass through.
    static std::string Error(const std::function<void()>& AAccion) {
        try {
            AAccion();
        } catch (const EAlmacora& e) {
            return e.what();
        }
        return "(sin error)";
    }
    // Port of the fixture's shared "principal" sshd.
    static std::uint16_t Principal() { return FEntorno->Puerto("principal"); }
};

// In place of a refused client the server gets a login that fails as a wrong
// account (not as a broken handshake, which would count toward blocking the host).
const std::string LoginRechazado =
    std::string{0x31, 0, 0, 1, 0x01, '\x82', 0, 0, 0, 0, 0, 1, 0x21} + std::string(23, '\0') +
    "tunel_rechazado" + std::string(2, '\0');

// Polls up to 100 times at 50 ms, about 5 s, until connection 0 has received at least
// LoginRechazado's length. It returns whatever arrived, so a short result still fails the
// comparison.
std::string LoginDelTunel(const TServidorFalso& AServidor) {
    for (int i = 0; i < 100 && AServidor.Recibido(0).size() < LoginRechazado.size(); ++i)
        std::this_thread::sleep_for(50ms);
    return AServidor.Recibido(0);
}

// Restarts each search at p + 1, so overlapping matches are counted too.
std::size_t Contar(const std::string& ATexto, const std::string& ABuscado) {
    std::size_t n = 0;
    for (auto p = ATexto.find(ABuscado); p != std::string::npos; p = ATexto.find(ABuscado, p + 1))
        ++n;
    return n;
}

// Counts this process's open descriptors. The directory iterator holds one of its own while
// counting, but it does so on every call, so two counts still compare.
std::size_t Descriptores() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator{}));
}

TEST_F(Tunel, SoloSeAceptaLaHuellaFijadaExactaYNingunaClaveSaleAntes) {
    // A server of its own, so its log shows this test's logins alone.
    const std::string servidor = "huella-" + std::to_string(::getpid());
    // Arrancar gives this test a private server, so the counts of "method password" and "Accepted
    // password" below belong to it alone.
    const std::uint16_t puerto = FEntorno->Arrancar(servidor);
    std::string distinta = FEntorno->Huella;
    // Changes one character to a different one, so the fingerprint has the right form but the
    // wrong value.
    distinta[10] = distinta[10] == 'A' ? 'B' : 'A';
    std::string mayusculas = FEntorno->Huella;
    // Upper-cases only the first lowercase letter, which checks that matching is case-sensitive.
    for (char& c : mayusculas)
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
            break;
        }
    const auto descriptores = Descriptores();
    // None of these may pass: changed content, changed case, leading or trailing space, an extra
    // "=", the value without its 7-character "SHA256:" prefix, and the bare prefix.
    for (const std::string& huella :
         {distinta, mayusculas, " " + FEntorno->Huella, FEntorno->Huella + " ",
          FEntorno->Huella + "=", FEntorno->Huella.substr(7), std::string("SHA256:")})
        EXPECT_EQ(Error([&] { Crear(puerto, 9, 10000, huella); }),
                  "La huella del servidor SSH no coincide.")
            << huella;
    // Zero password attempts in the server log shows the fingerprint is checked before any
    // password is sent.
    EXPECT_EQ(Contar(FEntorno->Registro(servidor), "method password"), 0u);
    EXPECT_EQ(Descriptores(), descriptores) << "un túnel fallido no deja nada abierto";

    const auto tunel = Crear(puerto, 9);
    EXPECT_TRUE(tunel->Activo());
    // The one good fingerprint produces exactly one accepted login.
    EXPECT_EQ(Contar(FEntorno->Registro(servidor), "Accepted password"), 1u);
    FEntorno->Detener(servidor);
}

TEST_F(Tunel, LosFallosDeNegociacionYAccesoLlevanElCodigoDeLaBiblioteca) {
    // The "solo-rsa" server cannot agree a session, because the tunnel's key preference does not
    // match it.
    EXPECT_EQ(Error([&] { Crear(FEntorno->Puerto("solo-rsa"), 9); }),
              "No se pudo negociar la sesión SSH (SSH -5).");
    EXPECT_EQ(Error([&] { Crear(Principal(), 9, 10000, {}, "no-es-la-clave"); }),
              "No se pudo autenticar al usuario SSH (SSH -18).");
    // A zero time-out is expected to report the refusal with errno 111, not a time-out.
    EXPECT_EQ(Error([&] { Crear(Principal(), 9, 0); }),
              "No se pudo conectar al servidor SSH: conexión rechazada (socket 111).");
}

// Addresses of 127.0.0.1 sockets that refuse (bound, not listening), never answer
// (a listener whose queue is full) and accept.
struct TDirecciones {
    // All three sockets bind to an ephemeral loopback port. FRechaza never listens, so connecting
    // to it is refused.
    TDirecciones() {
        for (int* s : {&FRechaza, &FMudo, &FAcepta}) {
            *s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in d{};
            d.sin_family = AF_INET;
            d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(*s, reinterpret_cast<sockaddr*>(&d), sizeof d);
        }
        ::listen(FMudo, 0);
        ::listen(FAcepta, 8);
        // Three non-blocking connects fill FMudo's zero-length backlog, so later connects to it
        // get no answer and can only time out.
        for (int i = 0; i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const sockaddr_in d = Direccion(FMudo);
            ::connect(c, reinterpret_cast<const sockaddr*>(&d), sizeof d);
            FRelleno.push_back(c);
        }
    }
    // Closes the filler sockets before the listeners.
    ~TDirecciones() {
        for (const int s : FRelleno)
            ::close(s);
        for (const int s : {FRechaza, FMudo, FAcepta})
            ::close(s);
    }
    static sockaddr_in Direccion(int ASocket) {
        sockaddr_in d{};
        socklen_t l = sizeof d;
        ::getsockname(ASocket, reinterpret_cast<sockaddr*>(&d), &l);
        return d;
    }
    // A chain of addrinfo over the given sockets' addresses.
    const addrinfo* Lista(std::initializer_list<int> ASockets) {
        FNodos.assign(ASockets.size(), addrinfo{});
        FSockaddr.clear();
        for (const int s : ASockets)
            FSockaddr.push_back(Direccion(s));
        for (std::size_t i = 0; i < FNodos.size(); ++i) {
            FNodos[i].ai_family = AF_INET;
            FNodos[i].ai_socktype = SOCK_STREAM;
            FNodos[i].ai_addr = reinterpret_cast<sockaddr*>(&FSockaddr[i]);
            FNodos[i].ai_addrlen = sizeof(sockaddr_in);
            // The last node's ai_next is null, which ends the list.
            FNodos[i].ai_next = i + 1 < FNodos.size() ? &FNodos[i + 1] : nullptr;
        }
        return FNodos.data();
    }
    int FRechaza = -1, FMudo = -1, FAcepta = -1;
    std::vector<int> FRelleno;
    std::vector<addrinfo> FNodos;
    std::vector<sockaddr_in> FSockaddr;
};

TEST_F(Tunel, AlConectarRecorreLasDireccionesConUnSoloPlazo) {
    TDirecciones d;
    const auto inicio = MilisegundosMonotonicos();
    // The refused address must fall through to the accepting one well inside the deadline.
    const int s = ConectarDirecciones(d.Lista({d.FRechaza, d.FAcepta}), inicio + 60000);
    EXPECT_GE(s, 0);
    EXPECT_LT(MilisegundosMonotonicos() - inicio, 30000u) << "el rechazo pasa a la siguiente";
    ::close(s);

    const auto antes = MilisegundosMonotonicos();
    EXPECT_EQ(Error([&] {
                  // The silent address uses up the whole 300 ms deadline. FAcepta is never tried,
                  // because the deadline covers the whole list.
                  ConectarDirecciones(d.Lista({d.FMudo, d.FAcepta}), antes + 300);
              }),
              "No se pudo conectar al servidor SSH: se agotó el tiempo de espera (socket 110).");
    EXPECT_GE(MilisegundosMonotonicos() - antes, 300u);
    // A deadline that has already passed, even with only the accepting address, is expected to
    // give the refusal message.
    EXPECT_EQ(Error([&] { ConectarDirecciones(d.Lista({d.FAcepta}), antes); }),
              "No se pudo conectar al servidor SSH: conexión rechazada (socket 111).");
}

TEST_F(Tunel, CadaTunelConservaSuPuertoLocalTodaSuVida) {
    TServidorFalso servidor(Saludo);
    auto primero = Crear(Principal(), servidor.Puerto());
    const auto segundo = Crear(Principal(), servidor.Puerto());
    const std::uint16_t puerto = primero->Puerto();
    // Two tunnels at once get different local ports.
    EXPECT_NE(puerto, segundo->Puerto());

    // Even with SO_REUSEADDR, a second bind to a live tunnel's port must fail, so nothing else can
    // take that port.
    const int otro = ::socket(AF_INET, SOCK_STREAM, 0);
    const int uno = 1;
    ::setsockopt(otro, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = htons(puerto);
    EXPECT_NE(::bind(otro, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
    ::close(otro);

    // Once the tunnel is destroyed its listener is gone, and the test expects TClienteLocal to
    // throw on the refused connect.
    primero.reset();
    EXPECT_THROW(TClienteLocal cliente(puerto), std::runtime_error);
}

TEST_F(Tunel, UnClienteQueNoAbreTlsSeCortaAntesDeQueUnByteLlegueAlServidor) {
    TServidorFalso servidor(Saludo);
    const auto tunel = Crear(Principal(), servidor.Puerto());
    TClienteLocal cliente(tunel->Puerto());
    EXPECT_EQ(cliente.Leer(Saludo.size()), Saludo);
    // A plain login packet sent in place of the TLS request: four header bytes, then four flag
    // bytes and 0x55 - 4 filler bytes.
    std::string login = {0x55, 0x00, 0x00, 0x01, '\x85', '\xa6', '\x0f', '\x00'};
    login += std::string(0x55 - 4, 'x');
    cliente.Enviar(login);
    std::string resto;
    // The tunnel closes the client without sending anything more, and the server sees only the
    // tunnel's own rejected login.
    EXPECT_TRUE(cliente.LeerHastaCierre(resto));
    EXPECT_EQ(resto, "");
    ASSERT_EQ(servidor.Conexiones(), 1);
    EXPECT_EQ(LoginDelTunel(servidor), LoginRechazado) << "nada del cliente llega al servidor";
    EXPECT_TRUE(tunel->Activo());
}

TEST_F(Tunel, UnClienteQueNoEnviaNadaSeCierraTrasElPlazo) {
    TServidorFalso servidor(Saludo);
    // With a 2000 ms time-out, a client that sends nothing gets the greeting and then a close.
    const auto tunel = Crear(Principal(), servidor.Puerto(), 2000);
    TClienteLocal cliente(tunel->Puerto());
    std::string recibido;
    EXPECT_TRUE(cliente.LeerHastaCierre(recibido));
    EXPECT_EQ(recibido, Saludo);
    EXPECT_EQ(LoginDelTunel(servidor), LoginRechazado);
}

TEST_F(Tunel, UnaPeticionTlsEnTrozosPasaYAmbosSentidosFluyen) {
    TServidorFalso servidor(Saludo);
    const auto tunel = Crear(Principal(), servidor.Puerto());
    TClienteLocal cliente(tunel->Puerto());
    EXPECT_EQ(cliente.Leer(Saludo.size()), Saludo);
    const std::string peticion = PeticionTls();
    // Sends the 36-byte TLS request in pieces of 1, 4, 13 and 18 bytes, with pauses, so the gate
    // has to gather a request split across reads.
    for (const auto& [desde, longitud] : {std::pair{0, 1}, {1, 4}, {5, 13}, {18, 18}}) {
        cliente.Enviar(peticion.substr(desde, longitud));
        std::this_thread::sleep_for(30ms);
    }
    // 3 MiB plus 7 bytes of varied pattern, large enough to fill socket and channel buffers in
    // both directions.
    std::string datos(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < datos.size(); ++i)
        datos[i] = static_cast<char>(i * 131 % 251);
    // Sending runs on its own thread while the main thread reads the echo. Otherwise both sides
    // could block on full buffers.
    std::thread emisor([&] { cliente.Enviar(datos); });
    const std::string eco = cliente.Leer(peticion.size() + datos.size());
    emisor.join();
    EXPECT_TRUE(eco == peticion + datos) << "eco de " << eco.size() << " bytes";
    EXPECT_TRUE(servidor.Recibido(0) == peticion + datos);
}

TEST_F(Tunel, VariosClientesALaVezTienenCadaUnoSuCanal) {
    TServidorFalso servidor(Saludo);
    const auto tunel = Crear(Principal(), servidor.Puerto(), 10000, {}, {}, 6);
    std::vector<std::thread> clientes;
    // Uses int rather than bool: a std::vector<bool> packs bits, so writes from the client threads
    // to neighbouring elements would race.
    std::vector<int> correctos(6, 0);
    for (int i = 0; i < 6; ++i)
        clientes.emplace_back([&, i] {
            TClienteLocal cliente(tunel->Puerto());
            if (cliente.Leer(Saludo.size()) != Saludo)
                return;
            // Each client sends a payload with its own length and letter, so data crossing between
            // channels would break the comparison.
            const std::string propio =
                PeticionTls() + std::string(200000 + i, static_cast<char>('a' + i));
            std::thread emisor([&] { cliente.Enviar(propio); });
            correctos[static_cast<std::size_t>(i)] = cliente.Leer(propio.size()) == propio;
            emisor.join();
        });
    for (auto& c : clientes)
        c.join();
    EXPECT_EQ(correctos, std::vector<int>(6, 1));
    EXPECT_EQ(servidor.Conexiones(), 6);
}

TEST_F(Tunel, ElCierreDelServidorEntregaTodoLoYaLeido) {
    // 2 MiB plus 3 bytes the server sends before closing. The client must receive all of it before
    // it sees the close.
    std::string despedida(2 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < despedida.size(); ++i)
        despedida[i] = static_cast<char>(i % 253);
    TServidorFalso servidor(Saludo, despedida);
    const auto tunel = Crear(Principal(), servidor.Puerto());
    TClienteLocal cliente(tunel->Puerto());
    cliente.Enviar(PeticionTls());
    std::string recibido;
    EXPECT_TRUE(cliente.LeerHastaCierre(recibido));
    EXPECT_TRUE(recibido == Saludo + despedida) << recibido.size() << " bytes";
}

TEST_F(Tunel, UnServidorQueRechazaElReenvioSoloCuestaEseCliente) {
    TServidorFalso servidor(Saludo);
    const auto tunel = Crear(FEntorno->Puerto("sin-reenvio"), servidor.Puerto());
    for (int i = 0; i < 2; ++i) {
        TClienteLocal cliente(tunel->Puerto());
        std::string recibido;
        EXPECT_TRUE(cliente.LeerHastaCierre(recibido));
        EXPECT_EQ(recibido, "");
    }
    EXPECT_TRUE(tunel->Activo());
    EXPECT_EQ(servidor.Conexiones(), 0);
}

TEST_F(Tunel, UnaConexionSshCaidaTerminaElTunelYCierraCadaCliente) {
    const std::string nombre = "corte-" + std::to_string(::getpid());
    const std::uint16_t puerto = FEntorno->Arrancar(nombre);
    TServidorFalso servidor(Saludo);
    const auto tunel = Crear(puerto, servidor.Puerto());
    // No client yet on this one: the drop shows when the next client's channel is opened.
    const auto ocioso = Crear(puerto, servidor.Puerto());
    EXPECT_EQ(tunel->MotivoFin(), "") << "sigue en marcha";
    TClienteLocal cliente(tunel->Puerto());
    cliente.Enviar(PeticionTls());
    EXPECT_EQ(cliente.Leer(Saludo.size() + 36), Saludo + PeticionTls());

    // Kills the sshd's per-connection processes, which drops both tunnels' SSH connections.
    FEntorno->Cortar(nombre);
    std::string resto;
    EXPECT_TRUE(cliente.LeerHastaCierre(resto));
    {
        TClienteLocal tardio(ocioso->Puerto());
        // The idle tunnel learns of the drop only when this client's channel is opened, and then
        // it closes that client.
        EXPECT_TRUE(tardio.LeerHastaCierre(resto));
    }
    // Waits up to 200 × 50 ms, about 10 s, for both tunnels to stop.
    for (int i = 0; i < 200 && (tunel->Activo() || ocioso->Activo()); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(tunel->Activo());
    EXPECT_FALSE(ocioso->Activo());
    // Each says why it stopped, though its clients saw only their connection end.
    EXPECT_NE(tunel->MotivoFin().find("SSH"), std::string::npos) << tunel->MotivoFin();
    EXPECT_EQ(ocioso->MotivoFin().rfind("Se perdió la comunicación SSH (SSH -", 0), 0u)
        << ocioso->MotivoFin();
    // A stopped tunnel has closed its listener, so new connects are refused.
    for (const std::uint16_t local : {tunel->Puerto(), ocioso->Puerto()})
        EXPECT_THROW(TClienteLocal otro(local), std::runtime_error);
    FEntorno->Detener(nombre);
}

// Clients beyond the cap are closed at once, before any channel (and so any
// database connection) is opened for them; a place that frees is taken again.
TEST_F(Tunel, LosClientesPorEncimaDelTopeSeCierranSinCanal) {
    TServidorFalso servidor(Saludo);
    const auto tunel = Crear(Principal(), servidor.Puerto());
    std::vector<std::unique_ptr<TClienteLocal>> dentro;
    // Fills every place. Reading each greeting confirms each client has a channel.
    for (int i = 0; i < MaximoClientesTunel; ++i) {
        dentro.push_back(std::make_unique<TClienteLocal>(tunel->Puerto()));
        ASSERT_EQ(dentro.back()->Leer(Saludo.size()), Saludo);
    }
    for (int i = 0; i < 20; ++i) {
        TClienteLocal sobrante(tunel->Puerto());
        std::string recibido;
        EXPECT_TRUE(sobrante.LeerHastaCierre(recibido)) << "cerrado al momento";
        EXPECT_EQ(recibido, "");
    }
    // Twenty refused extras added no server connections.
    EXPECT_EQ(servidor.Conexiones(), MaximoClientesTunel);

    // Freeing one place can take a moment to register, so connecting is retried up to 100 times at
    // 50 ms.
    dentro.front().reset();
    bool entro = false;
    for (int i = 0; i < 100 && !entro; ++i) {
        TClienteLocal otro(tunel->Puerto());
        entro = otro.Leer(Saludo.size()) == Saludo;
        if (!entro)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(entro);
    // The one client that got back in added exactly one server connection.
    EXPECT_EQ(servidor.Conexiones(), MaximoClientesTunel + 1);
    EXPECT_TRUE(tunel->Activo());
}

// Runs AAccion(APuerto, AVeces) in a child process as another user (nobody)
// and returns the child. The child makes system calls only: a thread of this
// process may hold a lock of the allocator at the fork.
pid_t ComoOtroUsuario(int (*AAccion)(std::uint16_t, int), std::uint16_t APuerto, int AVeces) {
    // Between fork and _exit the child runs only system calls and the action. _exit skips the
    // destructors and atexit handlers copied from the parent.
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        // Groups are dropped and the gid set before setuid, because once root is given up neither
        // can be changed. Exit code 255 marks this failure.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        ::_exit(AAccion(APuerto, AVeces));
    }
    return hijo;
}

// Returns the child's exit code, or -1 when it did not exit normally, for example when killed by a
// signal.
int EsperarHijo(pid_t AHijo) {
    int estado = 0;
    ::waitpid(AHijo, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// Returns a blocking connected descriptor, or -1 when the connect fails.
int ConectarLocal(std::uint16_t APuerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = htons(APuerto);
    if (::connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Opens AVeces connections and holds them; counts those closed with nothing received.
int CerradasSinDatos(std::uint16_t APuerto, int AVeces) {
    // Handles at most 16 connections. All are opened before any is read, so they are held at the
    // same time.
    int sockets[16];
    const int n = AVeces < 16 ? AVeces : 16;
    for (int i = 0; i < n; ++i)
        sockets[i] = ConectarLocal(APuerto);
    int cerradas = 0;
    for (int i = 0; i < n; ++i) {
        const timeval espera{10, 0};
        ::setsockopt(sockets[i], SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
        char byte = 0;
        // recv returning 0 is an orderly close with no data. A time-out after 10 s, received data
        // or a failed connect are not counted.
        cerradas += sockets[i] >= 0 && ::recv(sockets[i], &byte, 1, 0) == 0;
    }
    return cerradas;
}

// Connects and closes at once, AVeces times.
int Inundar(std::uint16_t APuerto, int AVeces) {
    for (int i = 0; i < AVeces; ++i) {
        const int s = ConectarLocal(APuerto);
        if (s >= 0)
            ::close(s);
    }
    return 0;
}

// The listener is on loopback, open to every local user; the database behind it
// is this user's alone. Another user's client is closed as it is accepted:
// nothing of the server reaches it, no channel is opened, and the one place of
// this tunnel stays free for its own client.
TEST_F(Tunel, ElClienteDeOtroUsuarioSeCierraSinCanalNiPlaza) {
    // Needs root so the child can switch to another user.
    ASSERT_EQ(::geteuid(), 0u) << "la prueba actúa como otro usuario";
    TServidorFalso servidor(Saludo);
    // A cap of 1: if another user's clients took the place, the own client below could not get in.
    const auto tunel = Crear(Principal(), servidor.Puerto(), 10000, {}, {}, 1);
    // The child's exit code is its count of connections closed with no data, so all 5 are
    // expected.
    EXPECT_EQ(EsperarHijo(ComoOtroUsuario(CerradasSinDatos, tunel->Puerto(), 5)), 5);
    EXPECT_EQ(servidor.Conexiones(), 0) << "ningún canal para otro usuario";
    TClienteLocal propio(tunel->Puerto());
    EXPECT_EQ(propio.Leer(Saludo.size()), Saludo);
    EXPECT_EQ(servidor.Conexiones(), 1);
}

TEST_F(Tunel, ElClientePropioEntraMientrasOtroUsuarioInundaLaEscucha) {
    ASSERT_EQ(::geteuid(), 0u) << "la prueba actúa como otro usuario";
    TServidorFalso servidor(Saludo);
    const auto tunel = Crear(Principal(), servidor.Puerto());
    // The other user's flood of 5000 connect-and-close attempts starts 50 ms ahead of the own
    // clients.
    const pid_t inundador = ComoOtroUsuario(Inundar, tunel->Puerto(), 5000);
    std::this_thread::sleep_for(50ms);
    std::vector<std::unique_ptr<TClienteLocal>> propios;
    for (int i = 0; i < MaximoClientesTunel; ++i) {
        propios.push_back(std::make_unique<TClienteLocal>(tunel->Puerto()));
        EXPECT_EQ(propios.back()->Leer(Saludo.size()), Saludo) << "cliente propio " << i;
    }
    EXPECT_EQ(EsperarHijo(inundador), 0);
    // Only the own clients got channels. The flooding connections got none.
    EXPECT_EQ(servidor.Conexiones(), MaximoClientesTunel) << "solo los propios tienen canal";
    EXPECT_TRUE(tunel->Activo());
}

// libssh2 bounds each wait alone, so a server that keeps sending short lines
// before its banner would hold the set-up for ever; the set-up has one deadline.
TEST_F(Tunel, UnServidorQueNoAcabaSuPreambuloAgotaElPlazoDeLaNegociacion) {
    TServidorFalso charlatan([](int ASocket) {
        // Without a pause, so a read never has to wait; ends when the server stops.
        while (EnviarTodo(ASocket, "todavia no\r\n")) {
        }
    });
    // The 1000 ms deadline covers the whole set-up, so it fires even though each single read
    // succeeds.
    EXPECT_EQ(Error([&] { Crear(charlatan.Puerto(), 9, 1000); }),
              "Tiempo agotado al negociar la sesión SSH.");
}

// A MariaDB server of the test's own (TLS, the fixture's account) whose
// max_connections is small.
class TMariaDbPequena {
public:
    // Picks a free port, starts the server with the script, then lowers max_connections as root
    // over the server's Unix socket. Any failing command throws.
    explicit TMariaDbPequena(int AMaximoConexiones) : FPuerto(PuertoLibre()) {
        Ejecutar("bash '" GUION_MARIADB "' iniciar '" + Carpeta() + "' " + std::to_string(FPuerto) +
                 " si almacora_prueba Clave-de-prueba_1 >/dev/null");
        Ejecutar("mariadb --no-defaults --socket='" + Carpeta() +
                 "/mariadbd.sock' -uroot -e 'SET GLOBAL max_connections = " +
                 std::to_string(AMaximoConexiones) + "'");
    }
    // The stop command's result is ignored, so a failed stop does not throw from the destructor.
    ~TMariaDbPequena() {
        [[maybe_unused]] const int parada =
            std::system(("bash '" GUION_MARIADB "' detener '" + Carpeta() + "' 0 si x x").c_str());
    }
    TMariaDbPequena(const TMariaDbPequena&) = delete;
    TMariaDbPequena& operator=(const TMariaDbPequena&) = delete;

    std::uint16_t Puerto() const { return FPuerto; }
    // "1" when a TLS client gets through APuerto to this server; else what it said.
    std::string Consultar(std::uint16_t APuerto) const {
        // The client's standard output and error go to one file, so a failure's message is what
        // gets returned.
        const std::string salida = Carpeta() + "/consulta.txt";
        [[maybe_unused]] const int estado =
            std::system(("mariadb --defaults-extra-file='" + Carpeta() +
                         "/cliente.cnf' -h 127.0.0.1 -P " + std::to_string(APuerto) +
                         " --ssl --connect-timeout=20 -N -B -e 'SELECT 1' > '" + salida + "' 2>&1")
                            .c_str());
        std::string texto = FCarpeta.Leer("mariadb/consulta.txt");
        // Strips trailing newlines, so a good query reads as exactly "1".
        while (!texto.empty() && texto.back() == '\n')
            texto.pop_back();
        return texto;
    }

private:
    // Binding to port 0 lets the kernel choose a port. getsockname reads it back, and the
    // descriptor closes when the function returns.
    static std::uint16_t PuertoLibre() {
        const TDescriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof d;
        if (::bind(s.Obtener(), reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 ||
            ::getsockname(s.Obtener(), reinterpret_cast<sockaddr*>(&d), &l) != 0)
            throw std::runtime_error("sin puerto libre");
        return ntohs(d.sin_port);
    }
    static void Ejecutar(const std::string& AOrden) {
        if (std::system(AOrden.c_str()) != 0)
            throw std::runtime_error("falló: " + AOrden);
    }
    std::string Carpeta() const { return (FCarpeta / "mariadb").string(); }

    CarpetaTemporal FCarpeta;
    std::uint16_t FPuerto;
};

// True once the peer has closed: what it sent before (a greeting) is read and dropped.
bool Cerrado(int ASocket) {
    char bloque[4096];
    for (;;) {
        const ssize_t n = ::recv(ASocket, bloque, sizeof bloque, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

// The attack the cap answers: a burst of local clients, far more than the
// server's max_connections, held open. Without the cap each would hold a
// channel and a server connection, and every client of the server, direct ones
// included, would get "Too many connections".
TEST_F(Tunel, UnaRafagaDeClientesLocalesNoLlenaElServidor) {
    // max_connections of 10 is far below the 60 connections opened next. The tunnel's time-out is
    // 5000 ms.
    TMariaDbPequena base(10);
    const auto tunel = Crear(Principal(), base.Puerto(), 5000);
    std::vector<TDescriptor> rafaga;
    for (int i = 0; i < 60; ++i) {
        TDescriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        d.sin_port = htons(tunel->Puerto());
        ASSERT_EQ(::connect(s.Obtener(), reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
        rafaga.push_back(std::move(s));
    }
    // The tunnel closes those beyond the cap at once; the ones it took wait for
    // their TLS request.
    const auto cerrados = [&] {
        std::size_t n = 0;
        for (const TDescriptor& s : rafaga)
            n += Cerrado(s.Obtener());
        return n;
    };
    // Waits up to about 10 s until every connection beyond the cap has been closed.
    for (int i = 0; i < 200 && cerrados() < rafaga.size() - MaximoClientesTunel; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(cerrados(), rafaga.size() - MaximoClientesTunel);

    // Connects straight to the server, not through the tunnel. This shows the burst did not fill
    // its connections.
    EXPECT_EQ(base.Consultar(base.Puerto()), "1") << "un cliente directo";
    // Once the silent ones have had their time, the tunnel's own client passes.
    for (int i = 0; i < 200 && cerrados() < rafaga.size(); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(base.Consultar(tunel->Puerto()), "1") << "el cliente propio por el túnel";
    EXPECT_TRUE(tunel->Activo());
}

// The real client and server: TLS through the tunnel works; without TLS it does not.
TEST_F(Tunel, ElClienteMariadbFuncionaPorElTunelSoloConTls) {
    const char* cnf = std::getenv("ALMACORA_PRUEBA_MARIADB_CLIENTE_CNF");
    const char* puertoMariaDb = std::getenv("ALMACORA_PRUEBA_MARIADB_PUERTO");
    ASSERT_TRUE(cnf != nullptr && puertoMariaDb != nullptr) << "falta el fixture mariadb";
    // The fixture's MariaDB port comes from the environment.
    const auto tunel = Crear(Principal(), static_cast<std::uint16_t>(std::atoi(puertoMariaDb)));
    const std::string base = "mariadb --defaults-extra-file=" + std::string(cnf) +
                             " -h 127.0.0.1 -P " + std::to_string(tunel->Puerto()) +
                             " --connect-timeout=20 -N -B ";
    const std::string salida = FDatos->Ruta() / "salida.txt";
    ASSERT_EQ(
        std::system((base + "--ssl -e \"SHOW STATUS LIKE 'Ssl_version'\" > " + salida).c_str()), 0);
    // The status row must start with "Ssl_version" and a TLS version, which shows the session
    // really used TLS.
    EXPECT_EQ(FDatos->Leer("salida.txt").rfind("Ssl_version\tTLS", 0), 0u)
        << FDatos->Leer("salida.txt");
    // Without SSL the client must fail, because the tunnel's gate lets through only a TLS request.
    EXPECT_NE(std::system((base + "--skip-ssl -e 'SELECT 1' > " + salida + " 2>&1").c_str()), 0);
    EXPECT_TRUE(tunel->Activo());
}

} // namespace
} // namespace almacora
