// Whole-process time of pasarelo against the mariadb command-line client on the
// same server: "probar" against "SELECT 1", and "libranel" on a large scripts
// folder against the client applying the same files. Run through medir-pasarelo,
// which starts the server and sets the environment below.
#include "bench/soporte/Mediana.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Entorno(const char* ANombre) {
    const char* valor = std::getenv(ANombre);
    if (valor == nullptr || *valor == '\0')
        throw std::runtime_error(std::string("Falta ") + ANombre + " (use medir-pasarelo)");
    return valor;
}

// Runs a program to the end with its output discarded; fails unless it exits 0.
void Correr(const std::vector<std::string>& AArgumentos,
            const std::string& AEntrada = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : AArgumentos)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, AEntrada.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int iniciado = posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (iniciado != 0)
        throw std::runtime_error("No se pudo iniciar " + AArgumentos[0]);
    int estado = 0;
    while (waitpid(pid, &estado, 0) < 0) {
    }
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        throw std::runtime_error(AArgumentos[0] + " falló");
}

std::vector<std::string> Cliente() {
    return {"mariadb", "--defaults-extra-file=" + Entorno("BENCH_PASARELO_CNF"), "--ssl"};
}

void BorrarLibranel() {
    std::vector<std::string> c = Cliente();
    c.insert(c.end(), {"-e", "DROP DATABASE IF EXISTS libranel"});
    Correr(c);
}

// A large folder: one creation script, many data scripts of single-row inserts
// (one statement, one round trip each) and a verifier. Also the same statements
// concatenated in the order pasarelo runs them, for the client.
struct TCarpetaGrande {
    fs::path Carpeta;
    fs::path Concatenado;
};

const TCarpetaGrande& CarpetaGrande() {
    static const TCarpetaGrande carpeta = [] {
        TCarpetaGrande c;
        c.Carpeta = fs::path(Entorno("BENCH_PASARELO_TRABAJO")) / "libranel";
        c.Concatenado = fs::path(Entorno("BENCH_PASARELO_TRABAJO")) / "todo.sql";
        fs::remove_all(c.Carpeta);
        fs::create_directories(c.Carpeta);
        std::vector<std::pair<std::string, std::string>> scripts;
        scripts.emplace_back(
            "001_base.sql", "CREATE DATABASE libranel;\nUSE libranel;\n"
                            "CREATE TABLE lbn_empresas (CODIGO_EMP CHAR(3), USUARIO_ALTA "
                            "VARCHAR(20), BASE_DATOS_REMESIAL_EMP VARCHAR(64));\n"
                            "INSERT INTO lbn_empresas VALUES ('001', 'INSTALADOR', NULL);\n"
                            "CREATE TABLE lbn_apuntes (id INT AUTO_INCREMENT PRIMARY KEY, "
                            "cuenta VARCHAR(12), concepto VARCHAR(120), importe DECIMAL(12,2));\n");
        for (int archivo = 0; archivo < 40; ++archivo) {
            std::string texto = "-- datos " + std::to_string(archivo) + "\n";
            for (int fila = 0; fila < 250; ++fila)
                texto += "INSERT INTO lbn_apuntes (cuenta, concepto, importe) VALUES ('4300" +
                         std::to_string(fila) + "', 'Apunte ' 'de prueba; con punto y coma', " +
                         std::to_string(fila) + ".25);\n";
            char nombre[32];
            std::snprintf(nombre, sizeof nombre, "%03d_datos.sql", 100 + archivo);
            scripts.emplace_back(nombre, texto);
        }
        scripts.emplace_back("002_verifica.sql", "SELECT COUNT(*) FROM lbn_apuntes;\n");
        std::ofstream todo(c.Concatenado, std::ios::binary);
        for (const auto& [nombre, texto] : scripts) {
            std::ofstream(c.Carpeta / nombre, std::ios::binary) << texto;
            todo << texto;
        }
        todo << "UPDATE libranel.lbn_empresas SET BASE_DATOS_REMESIAL_EMP = 'bench' "
                "WHERE CODIGO_EMP = '001' AND USUARIO_ALTA = 'INSTALADOR';\n";
        return c;
    }();
    return carpeta;
}

using TReloj = std::chrono::steady_clock;

double Milisegundos(TReloj::duration ADuracion) {
    return std::chrono::duration<double, std::milli>(ADuracion).count();
}

using almacora::bench::Mediana;

// Each iteration runs pasarelo and then the client (A B A B ...), so that a
// change in the machine's load touches both sides alike; the counters give the
// median time of each side and the ratio of the medians.
void Comparar(benchmark::State& AEstado, const std::vector<std::string>& APasarelo,
              const std::vector<std::string>& ACliente, const std::string& AEntradaCliente,
              bool ABorrarAntes) {
    std::vector<double> pasarelo, cliente;
    for (auto _ : AEstado) {
        if (ABorrarAntes)
            BorrarLibranel();
        const auto t0 = TReloj::now();
        Correr(APasarelo);
        const auto t1 = TReloj::now();
        if (ABorrarAntes)
            BorrarLibranel();
        const auto t2 = TReloj::now();
        Correr(ACliente, AEntradaCliente);
        const auto t3 = TReloj::now();
        pasarelo.push_back(Milisegundos(t1 - t0));
        cliente.push_back(Milisegundos(t3 - t2));
    }
    const double a = Mediana(pasarelo), b = Mediana(cliente);
    AEstado.counters["pasarelo_mediana_ms"] = a;
    AEstado.counters["cliente_mediana_ms"] = b;
    AEstado.counters["razon"] = a / b;
}

// "probar" against the client running SELECT 1 (goal: ratio within 1.1).
void ProbarFrenteASelect1(benchmark::State& AEstado) {
    std::vector<std::string> cliente = Cliente();
    cliente.insert(cliente.end(), {"-e", "SELECT 1"});
    Comparar(AEstado, {PASARELO_PROGRAMA, "probar", Entorno("BENCH_PASARELO_PERFIL")}, cliente,
             "/dev/null", false);
}

// "libranel" on a large folder against the client applying the same files
// (goal: ratio within 1.1). Both start from a server without the accounting database.
void LibranelFrenteAScripts(benchmark::State& AEstado) {
    Comparar(AEstado,
             {PASARELO_PROGRAMA, "libranel", Entorno("BENCH_PASARELO_PERFIL"),
              CarpetaGrande().Carpeta.string()},
             Cliente(), CarpetaGrande().Concatenado.string(), true);
}

} // namespace

BENCHMARK(ProbarFrenteASelect1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(LibranelFrenteAScripts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

BENCHMARK_MAIN();
