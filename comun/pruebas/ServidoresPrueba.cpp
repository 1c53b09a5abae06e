#include "comun/Errores.h"
#include "comun/Servidores.h"

#include <gtest/gtest.h>

namespace almacora {
namespace {

TEST(Servidores, AdmiteNombresYDireccionesYRechazaLoDemas) {
    const struct {
        const char* Texto;
        bool Valido;
    } casos[] = {
        {"localhost", true},
        {"db.example.com", true},
        {"db.example.com.", true},
        {"mi_host-1.interno", true},
        {"127.0.0.1", true},
        {"[::1]", true},
        {"[2001:db8::5]", true},
        // what a client library reads as a list of settings or a plug-in
        {"no.existe.invalid;", false},
        {"db.example.com;ssl_enforce=0;port=3306", false},
        {"host=127.0.0.1", false},
        {"replication://db", false},
        {"a,b", false},
        {"/var/run/mysqld", false},
        // spaces, control characters, ports, bare or zoned IPv6
        {"db example", false},
        {" db.example.com", false},
        {"db\n.example.com", false},
        {"db\x01", false},
        {"db.example.com:3306", false},
        {"::1", false},
        {"[fe80::1%eth0]", false},
        {"[127.0.0.1]", false},
        {"[]", false},
        // names the resolver would read as other addresses
        {"127.1", false},
        {"0x7f.0.0.1", false},
        {"2130706433", false},
        {"1.2.3.4.5", false},
        // label and name lengths
        {"-db.example.com", false},
        {"db..example", false},
        {".", false},
        {"", false},
        {"ñandu.es", false},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(EsServidorValido(caso.Texto), caso.Valido) << '"' << caso.Texto << '"';
    EXPECT_TRUE(EsServidorValido(std::string(63, 'a') + ".es"));
    EXPECT_FALSE(EsServidorValido(std::string(64, 'a') + ".es"));
    const std::string etiqueta(63, 'a');
    EXPECT_FALSE(EsServidorValido(etiqueta + "." + etiqueta + "." + etiqueta + "." + etiqueta));
    // A C library would stop at the NUL and see another name.
    EXPECT_FALSE(EsServidorValido(std::string_view("db\0.otro", 8)));
}

TEST(Servidores, QuitaLosCorchetesYRechazaConElMensajeDado) {
    EXPECT_EQ(ServidorParaBiblioteca("[::1]", "x"), "::1");
    EXPECT_EQ(ServidorParaBiblioteca("db.example.com", "x"), "db.example.com");
    try {
        ServidorParaBiblioteca("db;port=1", "mensaje");
        FAIL();
    } catch (const EArgumento& e) {
        EXPECT_STREQ(e.what(), "mensaje");
    }
}

} // namespace
} // namespace almacora
