// Our SSH tunnel against OpenSSH's own "ssh -L" forward, with the direct
// connection as the baseline, all to the same MariaDB (TLS) behind the same sshd:
// (a) SELECT 1 round trips on one connection, median and 95th percentile;
// (b) one large result set read whole, throughput.
// Run through medir-tunel, which starts the servers and the "ssh -L" forward.
#include "tunel/TunelMySqlSsh.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mysql.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Reloj = std::chrono::steady_clock;

std::string Variable(const char* ANombre) {
    const char* valor = std::getenv(ANombre);
    if (valor == nullptr)
        throw std::runtime_error(std::string("falta ") + ANombre);
    return valor;
}

std::string LeerTexto(const std::string& ARuta) {
    std::ifstream archivo(ARuta);
    std::stringstream contenido;
    contenido << archivo.rdbuf();
    std::string texto = contenido.str();
    while (!texto.empty() && texto.back() == '\n')
        texto.pop_back();
    return texto;
}

MYSQL* Conectar(unsigned APuerto) {
    MYSQL* conexion = mysql_init(nullptr);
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
    return conexion;
}

void Consultar(MYSQL* AConexion, const char* ASql) {
    if (mysql_query(AConexion, ASql) != 0)
        throw std::runtime_error(std::string("consulta: ") + mysql_error(AConexion));
}

struct TResultado {
    double Mediana = 0, P95 = 0, MiBs = 0;
};

TResultado Medir(unsigned APuerto, int AVueltas, int AFilas, int ABytesFila) {
    TResultado r;
    MYSQL* conexion = Conectar(APuerto);
    std::vector<double> tiempos;
    tiempos.reserve(static_cast<std::size_t>(AVueltas));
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
    r.Mediana = tiempos[tiempos.size() / 2];
    r.P95 = tiempos[tiempos.size() * 95 / 100];

    const std::string sql = "SELECT REPEAT('x', " + std::to_string(ABytesFila) +
                            ") FROM seq_1_to_" + std::to_string(AFilas);
    const auto inicio = Reloj::now();
    Consultar(conexion, sql.c_str());
    MYSQL_RES* resultado = mysql_use_result(conexion);
    std::size_t bytes = 0;
    while (mysql_fetch_row(resultado) != nullptr)
        bytes += mysql_fetch_lengths(resultado)[0];
    mysql_free_result(resultado);
    const double segundos = std::chrono::duration<double>(Reloj::now() - inicio).count();
    r.MiBs = static_cast<double>(bytes) / (1024.0 * 1024.0) / segundos;
    mysql_close(conexion);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int vueltas = argc > 1 ? std::atoi(argv[1]) : 10000;
        const int filas = 10240, bytesFila = 10240; // 100 MiB
        const auto puertoMariaDb =
            static_cast<std::uint16_t>(std::stoi(Variable("ALMACORA_PRUEBA_MARIADB_PUERTO")));
        const std::string carpetaSsh = Variable("ALMACORA_PRUEBA_SSHD");
        const auto tunel = almacora::CrearTunelMySqlSsh(
            "127.0.0.1", LeerTexto(carpetaSsh + "/usuario"), LeerTexto(carpetaSsh + "/clave"),
            LeerTexto(carpetaSsh + "/huella"), "127.0.0.1",
            static_cast<std::uint16_t>(std::stoi(LeerTexto(carpetaSsh + "/principal.puerto"))),
            puertoMariaDb, 30000);
        const struct {
            const char* Nombre;
            unsigned Puerto;
        } caminos[] = {{"directa", puertoMariaDb},
                       {"ssh -L", static_cast<unsigned>(std::stoi(Variable("PUERTO_SSH_L")))},
                       {"túnel propio", tunel->Puerto()}};
        std::printf("%-14s %14s %14s %16s\n", "camino", "mediana (µs)", "p95 (µs)",
                    "100 MiB (MiB/s)");
        for (const auto& c : caminos) {
            const TResultado r = Medir(c.Puerto, vueltas, filas, bytesFila);
            std::printf("%-14s %14.1f %14.1f %16.1f\n", c.Nombre, r.Mediana, r.P95, r.MiBs);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "medir-tunel: %s\n", e.what());
        return 1;
    }
}
