// The layer's script runner against the mariadb command-line client, alternating in one
// run: each round runs the same generated script with the layer in batches, the layer
// one statement at a time, and the client, each into a fresh database, then checks with
// mariadb-dump that all three left the same schema and data. Cases:
//   lento: small statements through the delaying proxy (bench/proxy), TLS;
//   túnel: the slow case through our SSH tunnel, with the proxy between the tunnel and
//     sshd, against the client through "ssh -L" over the same proxy;
//   local: many small statements straight to the server on loopback, TLS;
//   filas: about 100 MiB of multi-row INSERTs straight to the server (batched and the
//     client only).
// A separate mode measures peak memory: "memoria <MB>" runs a script of that size that
// is mostly one long comment, read as a stream from its file, then whole in memory,
// then by the client, each in its own process, and prints each one's peak resident size.
// Prints each run's wall time, then medians and the ratios to the client.
//   Usage (through bench/accesodatos/medir-script):
//     bench_script [rounds, 3] [slow statements, 2000] [loopback statements, 50000]
//                  [MiB of rows, 100]
//     bench_script memoria [MB, 300]
#include "accesodatos/Conexion.h"
#include "accesodatos/Script.h"
#include "bench/soporte/LeerTexto.h"
#include "comun/Archivos.h"
#include "tunel/TunelMySqlSsh.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace almacora::datos;
using almacora::bench::LeerTexto;
using Reloj = std::chrono::steady_clock;

namespace {

std::string Entorno(const char* ANombre) {
    const char* v = std::getenv(ANombre);
    if (!v || !*v)
        throw std::runtime_error(std::string("Falta la variable ") + ANombre +
                                 " (use bench/accesodatos/medir-script)");
    return v;
}

// Small INSERT and UPDATE statements with ';' and comment marks inside strings, and
// comments holding ';' after them.
std::string GenerarScript(int ASentencias) {
    std::ostringstream s;
    s << "CREATE TABLE cuentas (id INT PRIMARY KEY, nombre VARCHAR(60), saldo DECIMAL(12,2), "
         "nota VARCHAR(100));\n";
    for (int i = 1; i < ASentencias; ++i) {
        if (i % 4 != 0)
            s << "INSERT INTO cuentas VALUES (" << i << ", 'Cliente ''" << i << "''; \\'n\\'', "
              << i << ".25, \"nota; # no es comentario -- ni esto\"); -- fila; " << i << "\n";
        else
            s << "UPDATE cuentas SET saldo = saldo + 1, nota = 'cambio; /* no es comentario */' "
                 "WHERE id = "
              << i - 1 << "; /* actualiza; " << i << " */\n";
    }
    return s.str();
}

// Multi-row INSERTs of about AMiB MiB: long texts with quotes, escapes, ';' and comment
// marks inside, a hundred rows to a statement.
std::string GenerarFilas(int AMiB) {
    std::string s = "CREATE TABLE filas (id INT PRIMARY KEY, texto TEXT);\n";
    const std::string relleno = "Lorem ipsum dolor sit amet; consectetur -- adipiscing /* elit */ "
                                "sed do eiusmod \\'tempor\\' incididunt # ut labore et dolore "
                                "magna aliqua. ";
    std::string fila;
    while (fila.size() < 900)
        fila += relleno;
    int id = 0;
    const std::size_t meta = static_cast<std::size_t>(AMiB) << 20;
    while (s.size() < meta) {
        s += "INSERT INTO filas VALUES ";
        for (int k = 0; k < 100; ++k) {
            s += (k ? ",(" : "(") + std::to_string(++id) + ",'";
            s += fila;
            s += "')";
        }
        s += ";\n";
    }
    return s;
}

struct TServidor {
    int Puerto = 0;
    std::string Usuario, Clave, Ca, Cnf;
};

// A layer connection to the benchmark's server over TLS, at APuerto: the server's own
// port, or a delaying proxy's in front of it.
void ConfigurarConexion(TConexion& AConexion, const TServidor& AServidor, int APuerto) {
    AConexion.ProviderName = "MySQL";
    AConexion.Server = "127.0.0.1";
    AConexion.Port = APuerto;
    AConexion.Username = AServidor.Usuario;
    AConexion.Password = AServidor.Clave;
    AConexion.SpecificOptions.Asignar("MySQL.Charset", "utf8mb4");
    AConexion.SpecificOptions.Asignar("MySQL.Protocol", "mpSSL");
    AConexion.SpecificOptions.Asignar("MySQL.SSLCACert", AServidor.Ca);
}

std::string Comillas(const std::string& ATexto) {
    std::string r = "'";
    for (char c : ATexto)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

std::string Salida(const std::string& AOrden) {
    std::unique_ptr<FILE, decltype(&pclose)> tubo(popen(AOrden.c_str(), "r"), pclose);
    if (!tubo)
        throw std::runtime_error("no se puede ejecutar: " + AOrden);
    std::string r;
    std::array<char, 65536> b{};
    while (std::size_t n = std::fread(b.data(), 1, b.size(), tubo.get()))
        r.append(b.data(), n);
    return r;
}

// CPU seconds the server process has used (user and system), from /proc; 0 when unknown.
double CpuServidor() {
    const char* pid = std::getenv("ALMACORA_BENCH_MARIADBD_PID");
    if (!pid || !*pid)
        return 0;
    std::string estado = LeerTexto(std::string("/proc/") + pid + "/stat");
    std::size_t cierre = estado.rfind(')');
    if (cierre == std::string::npos)
        return 0;
    std::istringstream campos(estado.substr(cierre + 2));
    std::string campo;
    unsigned long long usuario = 0, sistema = 0;
    for (int k = 3; k <= 15 && campos >> campo; ++k) {
        if (k == 14)
            usuario = std::stoull(campo);
        if (k == 15)
            sistema = std::stoull(campo);
    }
    return static_cast<double>(usuario + sistema) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds this process has used (user and system).
double CpuPropia() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    auto segundos = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return segundos(uso.ru_utime) + segundos(uso.ru_stime);
}

double Mediana(std::vector<double> AValores) {
    std::sort(AValores.begin(), AValores.end());
    const std::size_t n = AValores.size();
    return n % 2 ? AValores[n / 2] : (AValores[n / 2 - 1] + AValores[n / 2]) / 2;
}

struct TCaso {
    std::string Nombre;
    int Sentencias;
    int PuertoCapa, PuertoCliente; // where each side connects (proxy, tunnel or server)
    double Objetivo;
    bool Filas = false; // Sentencias is MiB of rows; no one-by-one run
};

class TMedidor {
public:
    explicit TMedidor(TServidor AServidor) : FServidor(std::move(AServidor)) {
        Configurar(FAdmin, FServidor.Puerto);
        FAdmin.Conectar();
    }

    // Runs one case; returns medians {batched, one by one, client, the server's CPU
    // during the batched run}.
    std::array<double, 4> Medir(const TCaso& ACaso, int ARondas) {
        const std::string texto =
            ACaso.Filas ? GenerarFilas(ACaso.Sentencias) : GenerarScript(ACaso.Sentencias);
        const auto ruta = std::filesystem::temp_directory_path() / "almacora-bench-script.sql";
        almacora::EscribirArchivoAtomico(ruta, texto);
        std::array<std::vector<double>, 3> tiempos;
        std::vector<double> cpu, propia;
        const char* bases[3] = {"bench_lotes", "bench_una", "bench_cliente"};
        for (int r = 1; r <= ARondas; ++r) {
            for (int v = 0; v < 3; ++v) {
                if (v == 1 && ACaso.Filas) {
                    tiempos[v].push_back(0);
                    continue;
                }
                BaseNueva(bases[v]);
                const double cpu0 = CpuServidor(), propia0 = CpuPropia();
                auto t0 = Reloj::now();
                if (v < 2)
                    CorrerCapa(texto, bases[v], ACaso.PuertoCapa, v == 0);
                else
                    CorrerCliente(ruta.string(), bases[v], ACaso.PuertoCliente);
                tiempos[v].push_back(std::chrono::duration<double>(Reloj::now() - t0).count());
                if (v == 0) {
                    cpu.push_back(CpuServidor() - cpu0);
                    propia.push_back(CpuPropia() - propia0);
                }
            }
            const std::string referencia = Volcado(bases[2]);
            for (int v = 0; v < 2; ++v)
                if (!(v == 1 && ACaso.Filas) && Volcado(bases[v]) != referencia)
                    throw std::runtime_error(std::string("la base ") + bases[v] +
                                             " no quedó igual que la del cliente");
            std::printf("%s ronda %d: lotes %.3f s (CPU del servidor %.3f s, de la capa %.3f s), "
                        "una a una %.3f s, cliente %.3f s (volcados iguales)\n",
                        ACaso.Nombre.c_str(), r, tiempos[0].back(), cpu.back(), propia.back(),
                        tiempos[1].back(), tiempos[2].back());
            std::fflush(stdout);
        }
        for (const char* b : bases)
            FAdmin.Ejecutar(std::string("DROP DATABASE IF EXISTS ") + b);
        std::filesystem::remove(ruta);
        return {Mediana(tiempos[0]), Mediana(tiempos[1]), Mediana(tiempos[2]), Mediana(cpu)};
    }

private:
    void Configurar(TConexion& C, int APuerto) { ConfigurarConexion(C, FServidor, APuerto); }
    void BaseNueva(const std::string& ABase) {
        FAdmin.Ejecutar("DROP DATABASE IF EXISTS " + ABase);
        FAdmin.Ejecutar("CREATE DATABASE " + ABase);
    }
    void CorrerCapa(const std::string& ATexto, const std::string& ABase, int APuerto,
                    bool AEnLotes) {
        TConexion c;
        Configurar(c, APuerto);
        c.Database = ABase;
        c.Conectar();
        TScript s(c);
        s.SQL = ATexto;
        s.EnLotes = AEnLotes;
        s.Ejecutar();
    }
    void CorrerCliente(const std::string& ARuta, const std::string& ABase, int APuerto) {
        const std::string orden = "mariadb --defaults-extra-file=" + Comillas(FServidor.Cnf) +
                                  " --port=" + std::to_string(APuerto) +
                                  " --default-character-set=utf8mb4 " + ABase + " < " +
                                  Comillas(ARuta);
        if (std::system(orden.c_str()) != 0)
            throw std::runtime_error("el cliente mariadb falló");
    }
    std::string Volcado(const std::string& ABase) {
        return Salida("mariadb-dump --defaults-extra-file=" + Comillas(FServidor.Cnf) +
                      " --skip-dump-date --skip-comments --routines --triggers " + ABase);
    }

    TServidor FServidor;
    TConexion FAdmin;
};

TServidor ServidorDelEntorno() {
    TServidor servidor;
    servidor.Puerto = std::stoi(Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO"));
    servidor.Usuario = Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO");
    servidor.Clave = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
    servidor.Ca = Entorno("ALMACORA_PRUEBA_MARIADB_CA");
    servidor.Cnf = Entorno("ALMACORA_PRUEBA_MARIADB_CLIENTE_CNF");
    return servidor;
}

// One run of the memory mode in this process (a child of MedirMemoria): the script at
// ARuta into ABase, read as a stream or whole.
int CorrerMemoria(const std::string& ARuta, const std::string& ABase, bool AEntero) {
    const TServidor servidor = ServidorDelEntorno();
    TConexion c;
    ConfigurarConexion(c, servidor, servidor.Puerto);
    c.Database = ABase;
    c.Conectar();
    TScript s(c);
    if (AEntero) {
        s.SQL = almacora::LeerArchivoBinario(ARuta);
    } else {
#ifndef BENCH_SIN_FUENTE
        auto archivo = std::make_shared<std::ifstream>(ARuta, std::ios::binary);
        s.Fuente = [archivo](std::string& ADestino) {
            char pieza[1 << 16];
            archivo->read(pieza, sizeof pieza);
            ADestino.append(pieza, static_cast<std::size_t>(archivo->gcount()));
            return archivo->gcount() > 0;
        };
#else
        throw std::runtime_error("esta versión no lee scripts por piezas");
#endif
    }
    s.Ejecutar();
    return 0;
}

// Peak resident size (MiB) of the command AOrden run in a child process.
double PicoHijo(const std::string& AOrden) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", AOrden.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int estado = 0;
    rusage uso{};
    if (wait4(pid, &estado, 0, &uso) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        throw std::runtime_error("falló: " + AOrden);
    return static_cast<double>(uso.ru_maxrss) / 1024.0;
}

int MedirMemoria(int AMegas) {
    const TServidor servidor = ServidorDelEntorno();
    TConexion admin;
    ConfigurarConexion(admin, servidor, servidor.Puerto);
    admin.Conectar();
    const auto ruta = std::filesystem::temp_directory_path() / "almacora-bench-memoria.sql";
    {
        std::ofstream f(ruta, std::ios::binary);
        f << "CREATE TABLE t (a INT);\n/* Un comentario largo;\n";
        const std::string linea(79, 'x');
        for (std::uint64_t n = 0; n < (static_cast<std::uint64_t>(AMegas) * 1000000) / 80; ++n)
            f << linea << '\n';
        f << "*/\nINSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\nSELECT COUNT(*) FROM t;\n";
    }
    std::printf("script de %d MB, casi todo un comentario largo: memoria máxima residente\n",
                AMegas);
    const std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::pair<std::string, std::string>> variantes = {
        {"capa, por piezas",
         yo + " correr-memoria " + Comillas(ruta.string()) + " bench_mem pieza"},
        {"capa, entero en memoria",
         yo + " correr-memoria " + Comillas(ruta.string()) + " bench_mem entero"},
        {"cliente mariadb", "mariadb --defaults-extra-file=" + Comillas(servidor.Cnf) +
                                " bench_mem < " + Comillas(ruta.string()) + " > /dev/null"}};
    for (const auto& [nombre, orden] : variantes) {
        admin.Ejecutar("DROP DATABASE IF EXISTS bench_mem");
        admin.Ejecutar("CREATE DATABASE bench_mem");
        const auto t0 = Reloj::now();
        double pico = 0;
        try {
            pico = PicoHijo(orden);
        } catch (const std::exception& e) {
            std::printf("| %s | %s |\n", nombre.c_str(), e.what());
            continue;
        }
        std::printf("| %s | %.1f MiB | %.2f s |\n", nombre.c_str(), pico,
                    std::chrono::duration<double>(Reloj::now() - t0).count());
        std::fflush(stdout);
    }
    admin.Ejecutar("DROP DATABASE IF EXISTS bench_mem");
    std::filesystem::remove(ruta);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::string(argv[1]) == "correr-memoria")
            return CorrerMemoria(argv[2], argv[3], std::string(argv[4]) == "entero");
        if (argc > 1 && std::string(argv[1]) == "memoria")
            return MedirMemoria(argc > 2 ? std::stoi(argv[2]) : 300);
        const int rondas = argc > 1 ? std::stoi(argv[1]) : 3;
        const int lentas = argc > 2 ? std::stoi(argv[2]) : 2000;
        const int locales = argc > 3 ? std::stoi(argv[3]) : 50000;
        const int mibFilas = argc > 4 ? std::stoi(argv[4]) : 100;
        const TServidor servidor = ServidorDelEntorno();
        const int proxy = std::stoi(Entorno("ALMACORA_BENCH_PROXY_PUERTO"));
        const std::string retardo = Entorno("ALMACORA_BENCH_PROXY_RETARDO_MS");

        TMedidor medidor(servidor);
        std::vector<TCaso> casos = {{"lento (" + std::to_string(lentas) + " sentencias, proxy " +
                                         retardo + " ms por sentido, TLS)",
                                     lentas, proxy, proxy, 0.1}};
        // The tunnel row when the harness started sshd, its proxy and "ssh -L".
        std::shared_ptr<almacora::ITunelMySqlSsh> tunel;
        if (const char* sshd = std::getenv("ALMACORA_PRUEBA_SSHD"); sshd && *sshd && lentas > 0) {
            const std::string carpeta = sshd;
            tunel = almacora::CrearTunelMySqlSsh(
                "127.0.0.1", LeerTexto(carpeta + "/usuario"), LeerTexto(carpeta + "/clave"),
                LeerTexto(carpeta + "/huella"), "127.0.0.1",
                static_cast<std::uint16_t>(std::stoi(Entorno("ALMACORA_BENCH_PROXY_SSH_PUERTO"))),
                static_cast<std::uint16_t>(servidor.Puerto), 30000);
            casos.push_back({"túnel (" + std::to_string(lentas) + " sentencias, proxy " + retardo +
                                 " ms entre túnel y sshd, TLS; cliente por ssh -L)",
                             lentas, tunel->Puerto(), std::stoi(Entorno("PUERTO_SSH_L")), 0.1});
        }
        casos.push_back({"local (" + std::to_string(locales) + " sentencias, loopback, TLS)",
                         locales, servidor.Puerto, servidor.Puerto, 0.7});
        casos.push_back({"filas (" + std::to_string(mibFilas) + " MiB, loopback, TLS)", mibFilas,
                         servidor.Puerto, servidor.Puerto, 1.0, true});
        std::vector<std::array<double, 4>> medianas;
        // A case asked with 0 statements is left out.
        std::erase_if(casos, [](const TCaso& c) { return c.Sentencias <= 0; });
        for (const auto& caso : casos)
            medianas.push_back(medidor.Medir(caso, rondas));

        // The server's CPU during the batched run is a floor no client can go below: its
        // ratio to the client's wall time is the best the case can reach.
        std::printf("\n| caso | lotes (mediana) | una a una | cliente mariadb | lotes/cliente | "
                    "una a una/cliente | objetivo | CPU del servidor en lotes | "
                    "CPU servidor/cliente |\n|---|---|---|---|---|---|---|---|---|\n");
        for (std::size_t k = 0; k < casos.size(); ++k) {
            const auto& m = medianas[k];
            std::printf("| %s | %.3f s | %.3f s | %.3f s | %.3f | %.3f | <= %.1f | %.3f s | %.3f "
                        "|\n",
                        casos[k].Nombre.c_str(), m[0], m[1], m[2], m[0] / m[2], m[1] / m[2],
                        casos[k].Objetivo, m[3], m[3] / m[2]);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
