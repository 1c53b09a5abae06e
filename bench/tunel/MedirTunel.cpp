// Our SSH tunnel against OpenSSH's own "ssh -L" forward, with the direct
// connection as the baseline, all to the same MariaDB (TLS) behind the same sshd:
// (a) SELECT 1 round trips on one connection, median and 95th percentile;
// (b) one large result set read whole, throughput;
// (c) through a throttling relay in front of sshd (4 MB/s and 40 MB/s), bulk
//     traffic both ways at once on one connection, bytes checked.
// Paths are alternated A B A B within the run; medians and ratios are printed.
// Run through medir-tunel, which starts the servers and the "ssh -L" forward.
#include "accesodatos/ManejadoresMySql.h"
#include "bench/soporte/LeerTexto.h"
#include "bench/tunel/CargaRelevo.h"
#include "pruebas/soporte/RelevoLento.h"
#include "tunel/TunelMySqlSsh.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using almacora::bench::LeerTexto;

namespace {

using Reloj = std::chrono::steady_clock;

// Throws with the variable's name when it is unset; an empty value is accepted.
std::string Variable(const char* ANombre) {
    const char* valor = std::getenv(ANombre);
    if (valor == nullptr)
        throw std::runtime_error(std::string("falta ") + ANombre);
    return valor;
}

almacora::TManejadorMysql Conectar(unsigned APuerto) {
    almacora::TManejadorMysql propietario(mysql_init(nullptr));
    MYSQL* conexion = propietario.get();
    const std::string ca = Variable("ALMACORA_PRUEBA_MARIADB_CA");
    mysql_optionsv(conexion, MYSQL_OPT_SSL_CA, ca.c_str());
    const my_bool verificar = 1;
    mysql_optionsv(conexion, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verificar);
    if (mysql_real_connect(conexion, "127.0.0.1",
                           Variable("ALMACORA_PRUEBA_MARIADB_USUARIO").c_str(),
                           Variable("ALMACORA_PRUEBA_MARIADB_CLAVE").c_str(), "mysql", APuerto,
                           nullptr, 0) == nullptr)
        throw std::runtime_error(std::string("conexión: ") + mysql_error(conexion));
    if (mysql_get_ssl_cipher(conexion) == nullptr)
        throw std::runtime_error("la conexión no usa TLS");
    return propietario;
}

void Consultar(MYSQL* AConexion, const char* ASql) {
    if (mysql_query(AConexion, ASql) != 0)
        throw std::runtime_error(std::string("consulta: ") + mysql_error(AConexion));
}

struct TResultado {
    double Mediana = 0, P95 = 0, MiBs = 0;
};

// Mediana and P95 are in microseconds, MiBs in MiB per second. Each call opens a fresh connection.
TResultado Medir(unsigned APuerto, int AVueltas, int AFilas, int ABytesFila) {
    TResultado r;
    const almacora::TManejadorMysql propietario = Conectar(APuerto);
    MYSQL* conexion = propietario.get();
    std::vector<double> tiempos;
    tiempos.reserve(static_cast<std::size_t>(AVueltas));
    // 200 untimed SELECT 1 queries warm the connection before the timed ones.
    for (int i = 0; i < 200; ++i) {
        Consultar(conexion, "SELECT 1");
        mysql_free_result(mysql_store_result(conexion));
    }
    for (int i = 0; i < AVueltas; ++i) {
        const auto inicio = Reloj::now();
        Consultar(conexion, "SELECT 1");
        mysql_free_result(mysql_store_result(conexion));
        tiempos.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - inicio).count());
    }
    std::sort(tiempos.begin(), tiempos.end());
    // The upper middle element for even counts. The P95 index for 10,000 rounds is 9,500; AVueltas
    // must be at least 1.
    r.Mediana = tiempos[tiempos.size() / 2];
    r.P95 = tiempos[tiempos.size() * 95 / 100];

    // seq_1_to_N is MariaDB's sequence table; each row carries ABytesFila bytes of 'x'.
    const std::string sql = "SELECT REPEAT('x', " + std::to_string(ABytesFila) +
                            ") FROM seq_1_to_" + std::to_string(AFilas);
    const auto inicio = Reloj::now();
    Consultar(conexion, sql.c_str());
    // mysql_use_result streams rows as they arrive, so the timing covers reading them over the
    // wire.
    const almacora::TManejadorResultadoMysql resultado(mysql_use_result(conexion));
    std::size_t bytes = 0;
    while (mysql_fetch_row(resultado.get()) != nullptr)
        bytes += mysql_fetch_lengths(resultado.get())[0];
    const double segundos = std::chrono::duration<double>(Reloj::now() - inicio).count();
    r.MiBs = static_cast<double>(bytes) / (1024.0 * 1024.0) / segundos;
    return r;
}

// Sorts a copy and takes the upper middle element; unlike bench::Mediana, it does not average the
// two middle values.
double Mediana(std::vector<double> AValores) {
    std::sort(AValores.begin(), AValores.end());
    return AValores[AValores.size() / 2];
}

struct TCredencialesSsh {
    std::string Usuario, Clave, Huella;
    std::uint16_t Puerto;
};

// (c): our tunnel and "ssh -L" through the same relay to the same stand-in
// server, alternated, ARondas each; MB/s of both directions together.
void MedirRelevo(const TCredencialesSsh& ASsh, std::uint64_t ARitmo, std::uint64_t ABytes,
                 int ARondas) {
    // The server and the relay in front of sshd come first. The tunnel and the ssh -L forward both
    // go through that relay to the same server port.
    almacora::bench::TServidorCarga servidor;
    almacora::pruebas::TRelevoLento relevo(ASsh.Puerto, ARitmo);
    const auto tunel =
        almacora::CrearTunelMySqlSsh("127.0.0.1", ASsh.Usuario, ASsh.Clave, ASsh.Huella,
                                     "127.0.0.1", relevo.Puerto(), servidor.Puerto(), 30000);
    const almacora::bench::TReenvioSshL sshL(ASsh.Usuario, relevo.Puerto(), servidor.Puerto());
    const struct {
        const char* Nombre;
        std::uint16_t Puerto;
    } caminos[] = {{"ssh -L", sshL.Puerto()}, {"túnel propio", tunel->Puerto()}};
    std::vector<double> mbs[2];
    int fallos[2] = {0, 0};
    for (int ronda = 0; ronda < ARondas; ++ronda)
        for (int c = 0; c < 2; ++c) {
            const double segundos = almacora::bench::Transferir(caminos[c].Puerto, ABytes, ABytes);
            if (segundos < 0)
                ++fallos[c];
            else
                mbs[c].push_back(2.0 * static_cast<double>(ABytes) / 1e6 / segundos);
        }
    std::printf(
        "\nrelevo %.0f MB/s por sentido, %llu MiB en cada sentido a la vez, %d rondas A B\n",
        static_cast<double>(ARitmo) / 1e6, static_cast<unsigned long long>(ABytes >> 20), ARondas);
    std::printf("%-14s %18s %10s\n", "camino", "MB/s (mediana)", "fallidas");
    for (int c = 0; c < 2; ++c)
        std::printf("%-14s %18.2f %10d\n", caminos[c].Nombre,
                    mbs[c].empty() ? 0.0 : Mediana(mbs[c]), fallos[c]);
    // The ratio is printed only when both paths have at least one good round.
    if (!mbs[0].empty() && !mbs[1].empty())
        std::printf("razón túnel / ssh -L: %.3f\n", Mediana(mbs[1]) / Mediana(mbs[0]));
    std::printf("túnel activo al final: %s\n", tunel->Activo() ? "sí" : "NO");
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int vueltas = argc > 1 ? std::atoi(argv[1]) : 10000;
        const int rondas = argc > 2 ? std::atoi(argv[2]) : 3;
        // 10240 rows x 10240 bytes = 104,857,600 bytes.
        const int filas = 10240, bytesFila = 10240; // 100 MiB
        const auto puertoMariaDb =
            static_cast<std::uint16_t>(std::stoi(Variable("ALMACORA_PRUEBA_MARIADB_PUERTO")));
        const std::string carpetaSsh = Variable("ALMACORA_PRUEBA_SSHD");
        const TCredencialesSsh ssh{
            LeerTexto(carpetaSsh + "/usuario"), LeerTexto(carpetaSsh + "/clave"),
            LeerTexto(carpetaSsh + "/huella"),
            static_cast<std::uint16_t>(std::stoi(LeerTexto(carpetaSsh + "/principal.puerto")))};
        const auto tunel =
            almacora::CrearTunelMySqlSsh("127.0.0.1", ssh.Usuario, ssh.Clave, ssh.Huella,
                                         "127.0.0.1", ssh.Puerto, puertoMariaDb, 30000);
        const struct {
            const char* Nombre;
            unsigned Puerto;
        } caminos[] = {{"directa", puertoMariaDb},
                       {"ssh -L", static_cast<unsigned>(std::stoi(Variable("PUERTO_SSH_L")))},
                       {"túnel propio", tunel->Puerto()}};
        std::vector<double> medianas[3], p95[3], mibs[3];
        // The three paths take turns within each round, and each measurement gets its own
        // connection.
        for (int ronda = 0; ronda < rondas; ++ronda)
            for (int c = 0; c < 3; ++c) {
                const TResultado r = Medir(caminos[c].Puerto, vueltas, filas, bytesFila);
                medianas[c].push_back(r.Mediana);
                p95[c].push_back(r.P95);
                mibs[c].push_back(r.MiBs);
            }
        std::printf("loopback, %d rondas alternadas (medianas de las rondas)\n", rondas);
        std::printf("%-14s %14s %14s %16s\n", "camino", "mediana (µs)", "p95 (µs)",
                    "100 MiB (MiB/s)");
        for (int c = 0; c < 3; ++c)
            std::printf("%-14s %14.1f %14.1f %16.1f\n", caminos[c].Nombre, Mediana(medianas[c]),
                        Mediana(p95[c]), Mediana(mibs[c]));
        // Ratios of the medians, taken across rounds, of each round's median.
        std::printf("razón túnel / ssh -L: latencia %.3f, caudal %.3f\n",
                    Mediana(medianas[2]) / Mediana(medianas[1]),
                    Mediana(mibs[2]) / Mediana(mibs[1]));

        // 8u << 20 is 8 MiB each way at 4 MB/s; the next call sends 32 MiB each way at 40 MB/s.
        MedirRelevo(ssh, 4'000'000, 8u << 20, rondas);
        MedirRelevo(ssh, 40'000'000, 32u << 20, rondas);
        return 0;
    } catch (const std::exception& e) {
        // Any exception ends the run with its message and exit code 1.
        std::fprintf(stderr, "medir-tunel: %s\n", e.what());
        return 1;
    }
}
