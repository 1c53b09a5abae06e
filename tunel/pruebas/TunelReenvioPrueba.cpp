// Forwarding over a slow uplink and the two half-closes, against the real sshd.
#include "pruebas/soporte/EntornoSsh.h"
#include "pruebas/soporte/RelevoLento.h"
#include "tunel/TunelMySqlSsh.h"

#include <cstdlib>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace almacora {
namespace {

using namespace pruebas;

const std::string Saludo = "\x0a"
                           "5.5.5-saludo-falso";
constexpr std::size_t BytesPorMiB = 1024 * 1024;

std::size_t Contar(const std::string& ATexto, const std::string& ABuscado) {
    std::size_t n = 0;
    for (auto p = ATexto.find(ABuscado); p != std::string::npos; p = ATexto.find(ABuscado, p + 1))
        ++n;
    return n;
}

// What the stand-in database received on one connection.
struct TRecibido {
    std::uint64_t Bytes = 0;
    std::uint64_t Suma = 0;
};

// Stand-in database for bulk transfers: after the greeting and the TLS request
// it reads a header (bytes to take, bytes to send), then sends and takes at once.
class TServidorCarga {
public:
    TServidorCarga() : FServidor([this](int ASocket) { Atender(ASocket); }) {}
    std::uint16_t Puerto() const { return FServidor.Puerto(); }
    std::vector<TRecibido> Recibidos() const {
        const std::lock_guard bloqueo(FControl);
        return FRecibidos;
    }

private:
    // Runs once per accepted connection. It sends the greeting, reads the fixed header, then
    // uploads and downloads at the same time, and finally records what it took.
    void Atender(int ASocket) {
        // A 60 s receive timeout bounds every recv, so a stalled tunnel ends the loop instead of
        // hanging the test.
        timeval espera{60, 0};
        ::setsockopt(ASocket, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
        EnviarTodo(ASocket, Saludo);
        // Expects exactly 52 bytes: the TLS request followed by the two 8-byte counts that
        // Transferir writes at offsets 36 and 44. If the read comes up short, nothing is recorded.
        const std::string cabecera = RecibirExacto(ASocket, 36 + 16);
        if (cabecera.size() != 52)
            return;
        std::uint64_t subida = 0, bajada = 0;
        std::memcpy(&subida, cabecera.data() + 36, 8);
        std::memcpy(&bajada, cabecera.data() + 44, 8);
        // Sending runs on its own thread while this one reads. With 8 MiB each way, serial
        // send-then-receive could stall once both directions' buffers fill. The lambda captures
        // ASocket and bajada by reference, which holds because they are joined below.
        std::thread emisor([&] { EnviarTodo(ASocket, Patron(bajada, 2)); });
        TRecibido r{0, Suma(nullptr, 0)};
        char bloque[65536];
        // Stops at the announced count or on end, error or timeout; a short transfer shows as
        // Bytes below Subida.
        while (r.Bytes < subida) {
            const ssize_t n = ::recv(ASocket, bloque, sizeof bloque, 0);
            if (n <= 0)
                break;
            r.Suma = Suma(bloque, static_cast<std::size_t>(n), r.Suma);
            r.Bytes += static_cast<std::uint64_t>(n);
        }
        // The record is pushed only after the download has been fully handed to the socket.
        emisor.join();
        const std::lock_guard bloqueo(FControl);
        FRecibidos.push_back(r);
    }
    // Guards FRecibidos, which the per-connection handlers write while the test thread polls
    // Recibidos.
    mutable std::mutex FControl;
    std::vector<TRecibido> FRecibidos;
    TServidorFalso FServidor;
};

// One client: uploads ASubida bytes while downloading ABajada; "" when every
// byte came back exact, otherwise what went wrong.
std::string Transferir(std::uint16_t APuerto, std::uint64_t ASubida, std::uint64_t ABajada) {
    TClienteLocal cliente(APuerto, 60000);
    if (cliente.Leer(Saludo.size()) != Saludo)
        return "sin saludo";
    // The two counts are copied in native byte order, which matches the server's memcpy since both
    // run on the same host.
    std::string cabecera = PeticionTls() + std::string(16, '\0');
    std::memcpy(cabecera.data() + 36, &ASubida, 8);
    std::memcpy(cabecera.data() + 44, &ABajada, 8);
    const std::string subida = Patron(ASubida, 1);
    // Uploads on a second thread while this thread downloads, for the same reason as the server's
    // emisor. A send failure is swallowed; it surfaces as a short download here or a short count
    // on the server.
    std::thread emisor([&] {
        try {
            cliente.Enviar(cabecera + subida);
        } catch (const std::exception&) {
        }
    });
    const std::string bajada = cliente.Leer(ABajada);
    emisor.join();
    if (bajada.size() != ABajada)
        return "recibidos " + std::to_string(bajada.size()) + " de " + std::to_string(ABajada);
    // The server's download pattern uses seed 2, so only matching checksums return "".
    return Suma(bajada) == Suma(Patron(ABajada, 2)) ? "" : "suma distinta";
}

class TunelLento : public TPruebaConSsh {};

TEST_F(TunelLento, LasTransferenciasPorUnEnlaceLentoMantienenElTunelYCadaByte) {
    // A server of its own, so its log shows this tunnel's keep-alives alone.
    const std::string nombre = "lento-" + std::to_string(::getpid());
    // Starts a separate sshd instance, named with the pid.
    const std::uint16_t puertoSsh = FEntorno->Arrancar(nombre);
    TServidorCarga servidor;
    // A 3 MB/s uplink, and a 64 KiB send buffer on the tunnel's SSH socket, so
    // libssh2 often gets a packet out only in part.
    TRelevoLento relevo(puertoSsh, 3'000'000, 64 * 1024);
    const auto tunel =
        CrearTunelMySqlSsh("127.0.0.1", FEntorno->Usuario, FEntorno->Clave, FEntorno->Huella,
                           "127.0.0.1", relevo.Puerto(), servidor.Puerto(), 20000, 2);
    struct TCaso {
        std::uint64_t Subida, Bajada;
        int Conexiones;
    };
    // Running total of server records from earlier cases, because the same TServidorCarga serves
    // every case. After the three single-connection cases it is 3, so the two-connection case
    // expects 5 records.
    std::size_t hechas = 0;
    for (const TCaso caso :
         {TCaso{8 * BytesPorMiB, 0, 1}, TCaso{0, 8 * BytesPorMiB, 1},
          TCaso{8 * BytesPorMiB, 8 * BytesPorMiB, 1}, TCaso{8 * BytesPorMiB, 8 * BytesPorMiB, 2}}) {
        SCOPED_TRACE(::testing::Message() << "subida " << caso.Subida << ", bajada " << caso.Bajada
                                          << ", conexiones " << caso.Conexiones);
        // Counted before the transfer so the check below sees only keep-alives logged during this
        // case.
        const auto keepAlives = Contar(FEntorno->Registro(nombre), "keepalive@libssh2.org");
        std::vector<std::future<std::string>> clientes;
        for (int i = 0; i < caso.Conexiones; ++i)
            clientes.push_back(std::async(std::launch::async, Transferir, tunel->Puerto(),
                                          caso.Subida, caso.Bajada));
        for (auto& c : clientes)
            EXPECT_EQ(c.get(), "");
        EXPECT_TRUE(tunel->Activo());
        EXPECT_GT(Contar(FEntorno->Registro(nombre), "keepalive@libssh2.org"), keepAlives)
            << "un keep-alive vence en mitad de la transferencia";
        // The server side counts and checksums what it took.
        for (int espera = 0; espera < 100 && servidor.Recibidos().size() < hechas + clientes.size();
             ++espera)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto recibidos = servidor.Recibidos();
        ASSERT_EQ(recibidos.size(), hechas + clientes.size());
        // Checks only this case's new records. A case with zero upload expects Bytes 0.
        for (std::size_t i = hechas; i < recibidos.size(); ++i) {
            EXPECT_EQ(recibidos[i].Bytes, caso.Subida);
            EXPECT_EQ(recibidos[i].Suma, Suma(Patron(caso.Subida, 1)));
        }
        hechas = recibidos.size();
    }
    FEntorno->Detener(nombre);
}

class MedioCierre : public TPruebaConSsh {
protected:
    // Connects straight to the main sshd, with no slow relay in between.
    std::shared_ptr<ITunelMySqlSsh> Crear(std::uint16_t ADestino) {
        return CrearTunelMySqlSsh("127.0.0.1", FEntorno->Usuario, FEntorno->Clave, FEntorno->Huella,
                                  "127.0.0.1", FEntorno->Puerto("principal"), ADestino, 10000);
    }
};

// The client sends its last bytes and shuts its write side: the server sees the
// end, and its whole reply still reaches the client.
TEST_F(MedioCierre, ElFinDelClienteLlegaAlServidorYLaRespuestaSigueLlegando) {
    const std::string respuesta = Patron(3 * BytesPorMiB + 5, 3);
    std::promise<std::string> recibido;
    TServidorFalso servidor([&](int ASocket) {
        EnviarTodo(ASocket, Saludo);
        std::string todo;
        char bloque[65536];
        ssize_t n;
        // Reads until recv returns 0, which happens only after the client's shutdown has crossed
        // the tunnel. 0 is kept apart from an error (negative) by the check below.
        while ((n = ::recv(ASocket, bloque, sizeof bloque, 0)) > 0)
            todo.append(bloque, static_cast<std::size_t>(n));
        recibido.set_value(n == 0 ? todo : "error de lectura");
        // The reply is sent only after the end of input, so it reaches the client only if the
        // tunnel keeps the server-to-client direction open after the client's half-close.
        EnviarTodo(ASocket, respuesta);
    });
    const auto tunel = Crear(servidor.Puerto());
    TClienteLocal cliente(tunel->Puerto());
    const std::string envio = PeticionTls() + Patron(2 * BytesPorMiB, 4);
    cliente.Enviar(envio);
    cliente.CerrarEscritura();
    std::string vuelta;
    EXPECT_TRUE(cliente.LeerHastaCierre(vuelta));
    // Compares sizes first so a mismatch reports the lengths; the full comparison follows.
    EXPECT_EQ(vuelta.size(), Saludo.size() + respuesta.size());
    EXPECT_TRUE(vuelta == Saludo + respuesta);
    // Blocks until the server handler has finished reading.
    EXPECT_TRUE(recibido.get_future().get() == envio);
    EXPECT_TRUE(tunel->Activo());
}

// The server ends its side first: the client gets everything and then the end,
// and can still send until it ends its own side.
TEST_F(MedioCierre, ElFinDelServidorLlegaAlClienteQueAunPuedeEnviar) {
    const std::string despedida = Patron(2 * BytesPorMiB + 3, 5);
    std::promise<std::string> recibido;
    TServidorFalso servidor([&](int ASocket) {
        EnviarTodo(ASocket, Saludo + despedida);
        ::shutdown(ASocket, SHUT_WR);
        std::string todo;
        char bloque[65536];
        ssize_t n;
        while ((n = ::recv(ASocket, bloque, sizeof bloque, 0)) > 0)
            todo.append(bloque, static_cast<std::size_t>(n));
        recibido.set_value(n == 0 ? todo : "error de lectura");
    });
    const auto tunel = Crear(servidor.Puerto());
    TClienteLocal cliente(tunel->Puerto());
    cliente.Enviar(PeticionTls());
    std::string llegado;
    EXPECT_TRUE(cliente.LeerHastaCierre(llegado)) << "el cliente ve el fin del servidor";
    EXPECT_TRUE(llegado == Saludo + despedida) << llegado.size() << " bytes";
    const std::string tardio = Patron(BytesPorMiB + 1, 6);
    // Sent after the client has already seen the server's end; the server must still receive it.
    cliente.Enviar(tardio);
    cliente.CerrarEscritura();
    EXPECT_TRUE(recibido.get_future().get() == PeticionTls() + tardio);
    EXPECT_TRUE(tunel->Activo());
}

// MariaDB blocks a host after max_connect_errors (100) broken handshakes in a
// row. A relay that connects from 127.0.0.2 makes the tunnel's SSH host one the
// server counts (127.0.0.1 itself never is).
TEST_F(MedioCierre, LosClientesRechazadosNoHacenQueLaBaseBloqueeAlHostSsh) {
    const char* cnf = std::getenv("ALMACORA_PRUEBA_MARIADB_CLIENTE_CNF");
    const char* puertoMariaDb = std::getenv("ALMACORA_PRUEBA_MARIADB_PUERTO");
    ASSERT_TRUE(cnf != nullptr && puertoMariaDb != nullptr) << "falta el fixture mariadb";
    const std::string cliente = "mariadb --defaults-extra-file=" + std::string(cnf) +
                                " -h 127.0.0.1 --connect-timeout=20 -N -B ";
    const std::string directo = cliente + "-P " + puertoMariaDb + " -e ";
    const std::string cuenta =
        "'" + std::string(std::getenv("ALMACORA_PRUEBA_MARIADB_USUARIO")) + "'@'127.0.0.2'";
    ASSERT_EQ(std::system((directo + "\"CREATE OR REPLACE USER " + cuenta + " IDENTIFIED BY '" +
                           std::getenv("ALMACORA_PRUEBA_MARIADB_CLAVE") + "'\"")
                              .c_str()),
              0);
    TRelevoLento otroHost(static_cast<std::uint16_t>(std::atoi(puertoMariaDb)), 1'000'000'000, 0,
                          "127.0.0.2");
    const auto tunel = Crear(otroHost.Puerto());
    std::string login = {0x55, 0x00, 0x00, 0x01, '\x85', '\xa6', '\x0f', '\x00'};
    login += std::string(0x55 - 4, 'x');
    // 150 failed handshakes, more than the 100 named above, all from the SSH side through the same
    // tunnel.
    for (int i = 0; i < 150; ++i) {
        TClienteLocal rechazado(tunel->Puerto());
        // Waits for the first byte of the server greeting so the bad login arrives mid-handshake.
        rechazado.Leer(1);
        rechazado.Enviar(login);
        std::string resto;
        // Each rejected connection must be closed by the server and the close must reach the
        // client.
        ASSERT_TRUE(rechazado.LeerHastaCierre(resto)) << "rechazado " << i;
    }
    const std::string salida = FDatos->Ruta() / "bloqueo.txt";
    // A real login through the tunnel after the rejections must succeed. The client's output goes
    // to a file that is shown if it fails.
    EXPECT_EQ(std::system((cliente + "-P " + std::to_string(tunel->Puerto()) +
                           " --ssl -e 'SELECT 1' > " + salida + " 2>&1")
                              .c_str()),
              0)
        << FDatos->Leer("bloqueo.txt");
    EXPECT_TRUE(tunel->Activo());
    // Removes the test account and clears the server's per-host error counts.
    EXPECT_EQ(std::system((directo + "\"DROP USER " + cuenta + "; FLUSH HOSTS\"").c_str()), 0);
}

} // namespace
} // namespace almacora
