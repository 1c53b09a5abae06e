// The layer's script against the mariadb command-line client: one generated script of
// many statements (inserts, procedures, triggers), run alternately by each into a fresh
// database on the same server. Prints each run's wall time and the ratio of the totals.
#include "accesodatos/Conexion.h"
#include "accesodatos/Script.h"
#include "comun/Archivos.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

using namespace almacora::datos;
using Reloj = std::chrono::steady_clock;

namespace {

std::string Entorno(const char* ANombre) {
    const char* v = std::getenv(ANombre);
    if (!v || !*v)
        throw std::runtime_error(std::string("Falta la variable ") + ANombre +
                                 " (use bench/accesodatos/medir-script)");
    return v;
}

std::string GenerarScript(int AInserciones) {
    std::ostringstream s;
    s << "CREATE TABLE clientes (id INT PRIMARY KEY, nombre VARCHAR(80), saldo DECIMAL(12,2), nota "
         "TEXT);\n"
         "CREATE TABLE auditoria (id INT AUTO_INCREMENT PRIMARY KEY, cliente INT, motivo "
         "VARCHAR(20));\n"
         "DELIMITER $$\n"
         "CREATE TRIGGER clientes_ai AFTER INSERT ON clientes FOR EACH ROW\nBEGIN\n"
         "  IF NEW.saldo < 0 THEN\n    INSERT INTO auditoria (cliente, motivo) VALUES (NEW.id, "
         "'negativo;');\n"
         "  END IF;\nEND$$\nDELIMITER ;\n";
    for (int i = 1; i <= AInserciones; ++i) {
        s << "INSERT INTO clientes VALUES (" << i << ", 'Cliente ''" << i << "''; \\'n\\'', "
          << (i % 7 == 0 ? -i : i) << ".25, \"nota # no es comentario -- ni esto\"); -- fila " << i
          << "\n";
        if (i % 5000 == 0) {
            s << "DELIMITER //\nCREATE PROCEDURE resumen_" << i
              << "(OUT total DECIMAL(14,2))\nBEGIN\n  /* suma; sin efectos */\n"
                 "  SELECT SUM(saldo) INTO total FROM clientes WHERE id <= "
              << i << ";\n  IF total IS NULL THEN SET total = 0; END IF;\nEND //\nDELIMITER ;\n"
              << "CALL resumen_" << i << "(@t" << i << ");\n";
        }
    }
    return s.str();
}

void Configurar(TConexion& C) {
    C.ProviderName = "MySQL";
    C.Server = "127.0.0.1";
    C.Port = std::stoi(Entorno("ALMACORA_PRUEBA_MARIADB_PUERTO"));
    C.Username = Entorno("ALMACORA_PRUEBA_MARIADB_USUARIO");
    C.Password = Entorno("ALMACORA_PRUEBA_MARIADB_CLAVE");
    C.SpecificOptions.Asignar("MySQL.Charset", "utf8mb4");
    C.SpecificOptions.Asignar("MySQL.Protocol", "mpSSL");
    C.SpecificOptions.Asignar("MySQL.SSLCACert", Entorno("ALMACORA_PRUEBA_MARIADB_CA"));
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int inserciones = argc > 1 ? std::stoi(argv[1]) : 50000;
        const int rondas = argc > 2 ? std::stoi(argv[2]) : 3;
        const std::string cnf = Entorno("ALMACORA_PRUEBA_MARIADB_CLIENTE_CNF");
        const std::filesystem::path ruta =
            std::filesystem::temp_directory_path() / "almacora-bench-script.sql";
        const std::string texto = GenerarScript(inserciones);
        almacora::EscribirArchivoAtomico(ruta, texto);

        TConexion admin;
        Configurar(admin);
        admin.Conectar();
        auto baseNueva = [&] {
            admin.Ejecutar("DROP DATABASE IF EXISTS bench_script");
            admin.Ejecutar("CREATE DATABASE bench_script");
        };
        double totalCapa = 0, totalCliente = 0;
        std::cout << "sentencias: " << inserciones + 2 + 1 + 2 * (inserciones / 5000) << "\n";
        for (int r = 1; r <= rondas; ++r) {
            baseNueva();
            auto t0 = Reloj::now();
            {
                TConexion c;
                Configurar(c);
                c.Database = "bench_script";
                c.Conectar();
                TScript s(c);
                s.SQL = texto;
                s.Ejecutar();
            }
            double capa = std::chrono::duration<double>(Reloj::now() - t0).count();

            baseNueva();
            std::string orden = "mariadb --defaults-extra-file='" + cnf +
                                "' --default-character-set=utf8mb4 bench_script < '" +
                                ruta.string() + "'";
            t0 = Reloj::now();
            if (std::system(orden.c_str()) != 0)
                throw std::runtime_error("el cliente mariadb falló");
            double cliente = std::chrono::duration<double>(Reloj::now() - t0).count();

            totalCapa += capa;
            totalCliente += cliente;
            std::cout << "ronda " << r << ": capa " << capa << " s, cliente mariadb " << cliente
                      << " s\n";
        }
        std::cout << "total: capa " << totalCapa << " s, cliente " << totalCliente
                  << " s, cociente capa/cliente " << totalCapa / totalCliente
                  << " (objetivo <= 1.1)\n";
        admin.Ejecutar("DROP DATABASE IF EXISTS bench_script");
        std::filesystem::remove(ruta);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
