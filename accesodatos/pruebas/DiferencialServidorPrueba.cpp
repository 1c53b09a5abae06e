// Differential test: random scripts run by the layer and by the mariadb command-line
// client, each into its own database, must leave the same rows and routines and end
// the same way, on servers whose global sql_mode is the default, NO_BACKSLASH_ESCAPES
// and ANSI_QUOTES. Where the layer refuses a script up front the client must have failed
// or lost statements with it (the cases the layer refuses on purpose).
//
// ALMACORA_DIFERENCIAL_SEMILLA, ALMACORA_DIFERENCIAL_CANTIDAD and
// ALMACORA_DIFERENCIAL_SEGUNDOS change the first seed, the count and the time bound per
// server (a longer campaign by hand); the suite runs fixed seeds.
#include "GeneradorScripts.h"
#include "Servidores.h"
#include "accesodatos/Script.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>

namespace almacora::datos::pruebas {
namespace {

using TFilas = std::vector<std::vector<TCampo>>;

enum class TFinal { Bien, Fallo, Rechazo };

struct TResultado {
    TFinal Final = TFinal::Bien;
    TFilas Filas, Rutinas;
    std::string Error;
};

TFilas Filas(TConexion& C, const std::string& ASql) {
    TConsulta q(C);
    q.AsignarSQL(ASql);
    q.Abrir();
    return q.Filas();
}

void CrearBase(TConexion& AAdmin, const std::string& ABase) {
    AAdmin.Ejecutar("DROP DATABASE IF EXISTS `" + ABase + "`");
    AAdmin.Ejecutar("CREATE DATABASE `" + ABase + "` CHARACTER SET utf8mb4");
    AAdmin.Ejecutar("CREATE TABLE `" + ABase +
                    "`.registro (orden INT AUTO_INCREMENT PRIMARY KEY, n INT, texto "
                    "VARCHAR(200))");
}

void Leer(TConexion& AAdmin, const std::string& ABase, std::uint64_t ASemilla, TResultado& R) {
    R.Filas = Filas(AAdmin, "SELECT n, texto FROM `" + ABase + "`.registro ORDER BY orden");
    R.Rutinas = Filas(AAdmin, fmt::format("SELECT ROUTINE_NAME, ROUTINE_DEFINITION FROM "
                                          "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = "
                                          "'{}' AND ROUTINE_NAME LIKE 'p{}\\_%' ORDER BY 1",
                                          ABase, ASemilla));
}

std::set<int> Numeros(const TFilas& AFilas) {
    std::set<int> r;
    for (const auto& f : AFilas)
        if (f[0])
            r.insert(std::stoi(*f[0]));
    return r;
}

// A script as C++ would write it, to paste into a test case.
std::string Escapado(const std::string& ATexto) {
    std::string r;
    for (unsigned char c : ATexto) {
        if (c == '\n')
            r += "\\n\"\n\"";
        else if (c == '\r')
            r += "\\r";
        else if (c == '\\' || c == '"')
            r += fmt::format("\\{}", static_cast<char>(c));
        else if (c < 0x20 || c >= 0x7F)
            r += fmt::format("\\x{:02X}\"\"", c);
        else
            r += static_cast<char>(c);
    }
    return "\"" + r + "\"";
}

std::uint64_t Numero(const char* AVariable, std::uint64_t APorDefecto) {
    const char* v = std::getenv(AVariable);
    return v && *v ? std::stoull(v) : APorDefecto;
}

class Diferencial : public testing::TestWithParam<std::size_t> {};

TEST_P(Diferencial, ScriptsAleatoriosComoElCliente) {
    const TServidorModo& servidor = ServidoresPorModo[GetParam()];
    const bool sinEscapes = GetParam() == 1, comillasAnsi = GetParam() == 2;
    // Each server gets seeds of its own.
    const std::uint64_t semilla =
        Numero("ALMACORA_DIFERENCIAL_SEMILLA", 19) + 1'000'000 * GetParam();
    const std::uint64_t cantidad = Numero("ALMACORA_DIFERENCIAL_CANTIDAD", 250);
    const auto limite = std::chrono::steady_clock::now() +
                        std::chrono::seconds(Numero("ALMACORA_DIFERENCIAL_SEGUNDOS", 60));
    const std::string cnf = Entorno((std::string(servidor.Prefijo) + "CLIENTE_CNF").c_str());
    const std::string capa = NombreBase("dif_capa"), cliente = NombreBase("dif_cliente");
    almacora::pruebas::CarpetaTemporal carpeta;

    TConexion admin;
    ConfigurarMariaDbEn(admin, servidor.Prefijo);
    admin.Conectar();
    CrearBase(admin, capa);
    CrearBase(admin, cliente);
    int fallos = 0;
    std::uint64_t fallidos = 0;
    std::map<std::string, std::uint64_t> rechazos; // by the kind of the layer's message
    std::uint64_t i = 0;
    for (; i < cantidad && fallos < 3 && std::chrono::steady_clock::now() < limite; ++i) {
        const TScriptGenerado guion = GenerarScript(semilla + i, sinEscapes, comillasAnsi);
        const auto ruta = carpeta.Escribir("guion.sql", guion.Texto);
        // Rows go; procedures stay (each script names its own).
        admin.Ejecutar("DELETE FROM `" + capa + "`.registro");
        admin.Ejecutar("DELETE FROM `" + cliente + "`.registro");

        TResultado a, b;
        {
            TConexion c; // a fresh session: sql_mode and variables as the client's
            ConfigurarMariaDbEn(c, servidor.Prefijo);
            c.Database = capa;
            c.Conectar();
            TScript s(c);
            s.SQL = guion.Texto;
            try {
                s.Ejecutar();
            } catch (const EArgumento& e) {
                a.Final = TFinal::Rechazo;
                a.Error = e.what();
            } catch (const EBaseDatos& e) {
                a.Final = TFinal::Fallo;
                a.Error = e.what();
            }
        }
        std::string orden = "mariadb --defaults-extra-file='" + cnf +
                            "' --default-character-set=utf8mb4 '" + cliente + "' < '" +
                            ruta.string() + "' > /dev/null 2> '" + (carpeta / "errores").string() +
                            "'";
        int rc = std::system(orden.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) <= 1)
            << "el cliente mariadb no pudo ejecutarse (¿está instalado?): " << orden;
        b.Final = WEXITSTATUS(rc) == 0 ? TFinal::Bien : TFinal::Fallo;
        // The client reports an error in a client command ("DELIMITER" alone) and carries
        // on; the layer stops there.
        const bool errorDeOrden = carpeta.Leer("errores").find("ERROR") != std::string::npos;
        Leer(admin, capa, semilla + i, a);
        Leer(admin, cliente, semilla + i, b);

        std::string problema;
        if (a.Final == TFinal::Rechazo) {
            ++rechazos[a.Error.substr(0, a.Error.find_first_of(":«"))];
            // Refused: only where the client fails, reports an error or loses statements.
            // Two refusals are on purpose whatever the client does: an unterminated text
            // or comment (the client sends what it has, which the server mostly refuses)
            // and text after a command's argument (the client drops it without a word,
            // not always a statement that inserts, so not always seen in the rows).
            const bool textoTrasOrden = a.Error.starts_with("Tras la orden") ||
                                        a.Error.starts_with("El script termina dentro");
            if (b.Final == TFinal::Bien && !errorDeOrden && !textoTrasOrden &&
                Numeros(b.Filas) == guion.Esperados)
                problema = "la capa rechaza un guion que el cliente ejecuta entero";
        } else {
            fallidos += a.Final == TFinal::Fallo;
            if (a.Final != b.Final)
                problema = a.Final == TFinal::Bien ? "el cliente falla y la capa no"
                                                   : "la capa falla y el cliente no";
            else if (a.Filas != b.Filas)
                problema = "filas distintas";
            else if (a.Rutinas != b.Rutinas)
                problema = "rutinas distintas";
        }
        if (!problema.empty()) {
            ++fallos;
            ADD_FAILURE() << "semilla " << semilla + i << ": " << problema << "\ncapa: " << a.Error
                          << "\nguion:\n"
                          << Escapado(guion.Texto);
        }
    }
    std::cout << servidor.Nombre << ": guiones: " << i << ", fallidos en ambos: " << fallidos
              << "; rechazados por la capa:\n";
    for (const auto& [motivo, cuantos] : rechazos)
        std::cout << "  " << cuantos << "  " << motivo << "\n";
    admin.Ejecutar("DROP DATABASE IF EXISTS `" + capa + "`");
    admin.Ejecutar("DROP DATABASE IF EXISTS `" + cliente + "`");
}

INSTANTIATE_TEST_SUITE_P(Servidores, Diferencial, testing::Range<std::size_t>(0, 3),
                         [](const auto& AInfo) {
                             return std::string(ServidoresPorModo[AInfo.param].Nombre);
                         });

} // namespace
} // namespace almacora::datos::pruebas
