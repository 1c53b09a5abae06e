#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace almacora;
namespace fs = std::filesystem;

namespace {

const std::string Marca = "\xEF\xBB\xBF";

std::string MensajeAlLeer(const std::string& ABytes) {
    try {
        AnalizarFicha(ABytes);
    } catch (const EAlmacora& e) {
        return e.what();
    }
    return "sin error";
}

} // namespace

TEST(ArchivoFicha, EscribeAsciiConEscapesYReleeIgual) {
    TValorJson ficha = TValorJson::Objeto();
    ficha.Asignar("zeta", TValorJson::Texto("Año\tnº \"1\" \\ / \x01\x1F\x7F"));
    ficha.Asignar("emoji", TValorJson::Texto("\xF0\x9F\x98\x80"));
    ficha.Asignar("saltos", TValorJson::Texto("\b\f\n\r"));
    ficha.Asignar("importe", TValorJson::Numero("1500.00"));
    ficha.Asignar("grande", TValorJson::Numero("-1.5E-7"));
    TValorJson lista = TValorJson::Lista();
    lista.Anadir(TValorJson::Booleano(true));
    lista.Anadir(TValorJson::Nulo());
    lista.Anadir(TValorJson::Objeto());
    ficha.Asignar("a", std::move(lista));

    pruebas::CarpetaTemporal carpeta;
    const fs::path ruta = carpeta / "ficha.json";
    EscribirFicha(ruta, ficha);
    const std::string bytes = LeerArchivoBinario(ruta);
    EXPECT_EQ(bytes, Marca + R"({"zeta":"A\u00F1o\tn\u00BA \"1\" \\ / \u0001\u001F)"
                             "\x7F"
                             R"(","emoji":"\uD83D\uDE00","saltos":"\b\f\n\r",)"
                             R"("importe":1500.00,"grande":-1.5E-7,"a":[true,null,{}]})");
    struct stat st {};
    ASSERT_EQ(stat(ruta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const TValorJson leida = LeerFicha(ruta);
    EXPECT_EQ(leida, ficha);
    EXPECT_EQ(BytesFicha(leida), bytes);
}

TEST(ArchivoFicha, ConservaTextoDeNumerosYOrdenAlReescribir) {
    // Written by hand, as another program might: spaces, raw UTF-8, numbers in
    // several forms, a repeated key. Rewriting keeps numbers and order as read.
    const std::string original =
        "{ \"b\": 1500.00, \"a\": [ -0.50, 1e5, 18446744073709551615, 99999999999999999999 ],"
        " \"c\": \"ñ\\u00e9\\ud83d\\ude00\", \"b2\": -12, \"a\": 2 }";
    const TValorJson ficha = AnalizarFicha(original);
    EXPECT_EQ(JsonCompacto(ficha),
              R"({"b":1500.00,"a":2,"c":"\u00F1\u00E9\uD83D\uDE00","b2":-12})");
    const TValorJson sinRepetidos = AnalizarFicha(
        "{ \"b\": 1500.00, \"a\": [ -0.50, 1e5, 18446744073709551615, 99999999999999999999,"
        " -0, 0, -0.0, 2E-3, {\"x\\\"1\": -7}, 1e400, -1E+400, 1e-400 ] }");
    EXPECT_EQ(JsonCompacto(sinRepetidos),
              R"({"b":1500.00,"a":[-0.50,1e5,18446744073709551615,99999999999999999999,)"
              R"(-0,0,-0.0,2E-3,{"x\"1":-7},1e400,-1E+400,1e-400]})");
}

TEST(ArchivoFicha, RechazaLoQueNoEsUnObjeto) {
    const std::string casos[] = {
        "[1,2]",
        "\"texto\"",
        "42",
        "",
        Marca,
        "{\"a\":",
        "{\"a\":1} x",
        "{\"a\":01}",
        "{\"a\":1.}",
        "{\"a\":-}",
        "{\"a\":1-2}",
        "{\"a\":1e400x}",
        "no es json",
        "{\"a\":\"\xC3\"}",                            // broken UTF-8
        "{\"a\":\"\\ud83d\"}",                         // lone surrogate
        std::string(600, '[') + std::string(600, ']'), // absurdly deep
        "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}",
    };
    for (const auto& bytes : casos)
        EXPECT_EQ(MensajeAlLeer(bytes), "La ficha debe contener un objeto válido.")
            << bytes.substr(0, 40);
    EXPECT_EQ(AnalizarFicha(Marca + "{}"), TValorJson::Objeto());
}

TEST(ArchivoFicha, ErroresDeArchivo) {
    pruebas::CarpetaTemporal carpeta;
    EXPECT_THROW(LeerFicha(carpeta / "no-existe.json"), EArchivoNoEncontrado);
    // A failed write leaves the earlier ficha in place.
    const fs::path ruta = carpeta.Escribir("ficha.json", "{\"a\":1}");
    TValorJson rota = TValorJson::Objeto();
    rota.Asignar("x", TValorJson::Texto("\xFF"));
    EXPECT_THROW(EscribirFicha(ruta, rota), EConversion);
    EXPECT_EQ(carpeta.Leer("ficha.json"), "{\"a\":1}");
}

TEST(ArchivoFicha, UnaTuberiaNoSeLeeComoFicha) {
    // Read, a pipe would hold the window until some program wrote to it; here a
    // writer stands by, so reading it would even load its "ficha".
    pruebas::CarpetaTemporal carpeta;
    const fs::path tuberia = carpeta / "tuberia.json";
    ASSERT_EQ(mkfifo(tuberia.c_str(), 0600), 0);
    std::thread escritor([&] {
        const int fd = open(tuberia.c_str(), O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "{}", 2), 2);
            close(fd);
        }
    });
    std::string mensaje = "sin error";
    try {
        LeerFicha(tuberia);
    } catch (const EAlmacora& e) {
        mensaje = e.what();
    }
    // Lets the writer go, whatever happened above.
    const int lector = open(tuberia.c_str(), O_RDONLY | O_NONBLOCK);
    escritor.join();
    close(lector);
    EXPECT_EQ(mensaje,
              "No se pudo leer el archivo " + tuberia.string() + ": no es un archivo normal.");
}

TEST(ValorJson, CopiasAsignacionesYClasesAjenas) {
    const TValorJson original = AnalizarJson(R"({"a":[1.50,{"b":"x"}],"c":true,"d":null})");

    // A copy is deep: changing it leaves the original as it was.
    TValorJson copia = original;
    copia.Buscar("a")->Elementos()[1].Asignar("b", TValorJson::Numero("2e3"));
    EXPECT_EQ(JsonCompacto(original), R"({"a":[1.50,{"b":"x"}],"c":true,"d":null})");
    EXPECT_EQ(JsonCompacto(copia), R"({"a":[1.50,{"b":2e3}],"c":true,"d":null})");

    // Assigning a value's own child to it, by copy and by move, and changing kind.
    TValorJson lista = AnalizarJson(R"([[7,"s"],8])");
    lista = lista.Elementos()[0];
    EXPECT_EQ(JsonCompacto(lista), R"([7,"s"])");
    lista = std::move(lista.Elementos()[1]);
    EXPECT_EQ(lista, TValorJson::Texto("s"));
    copia = lista;
    EXPECT_EQ(copia, lista);
    copia = TValorJson::Booleano(true);
    EXPECT_EQ(copia, *original.Buscar("c"));
    EXPECT_EQ(copia.ComoTexto(), "");

    // Scalars have no members or elements, and containers no text.
    TValorJson numero = TValorJson::Entero(-42);
    EXPECT_EQ(numero.ComoTexto(), "-42");
    EXPECT_TRUE(numero.Miembros().empty());
    EXPECT_TRUE(numero.Elementos().empty());
    EXPECT_EQ(numero.Buscar("a"), nullptr);
    EXPECT_FALSE(numero.Quitar("a"));
    EXPECT_EQ(numero.Cantidad(), 0u);
    EXPECT_EQ(original.ComoTexto(), "");
    EXPECT_EQ(original.Buscar("a")->ComoTexto(), "");
    EXPECT_THROW(numero.Anadir(TValorJson::Nulo()), EOperacionNoValida);
    EXPECT_THROW(numero.Asignar("a", TValorJson::Nulo()), EOperacionNoValida);
}

TEST(ValorJson, ObjetoGrandeEncuentraCadaClaveYConservaOrdenYRepetidas) {
    // Keys in an order no sorted index would give back, each read once, then
    // "k7" and "k4999" repeated: first place, last value, as in a small object.
    constexpr int Cantidad = 5000;
    std::string texto = "{";
    std::string esperado = "{";
    for (int i = Cantidad - 1; i >= 0; --i) {
        const std::string miembro = "\"k" + std::to_string(i) + "\":" + std::to_string(i * 3);
        texto += miembro + ",";
        const std::string final = i == 7 ? "\"k7\":-1" : i == 4999 ? "\"k4999\":-2" : miembro;
        esperado += final + (i ? "," : "}");
    }
    texto += "\"k7\":-1,\"k4999\":-2}";
    TValorJson ficha = AnalizarFicha(texto);
    ASSERT_EQ(ficha.Cantidad(), std::size_t{Cantidad});
    EXPECT_EQ(JsonCompacto(ficha), esperado);

    const TValorJson& leida = ficha;
    for (int i = 0; i < Cantidad; ++i) {
        const std::string clave = "k" + std::to_string(i);
        const std::string valor = i == 7 ? "-1" : i == 4999 ? "-2" : std::to_string(i * 3);
        ASSERT_NE(leida.Buscar(clave), nullptr) << clave;
        EXPECT_EQ(leida.Buscar(clave)->ComoTexto(), valor) << clave;
        EXPECT_EQ(&leida.Miembros()[Cantidad - 1 - i].second, leida.Buscar(clave)) << clave;
    }
    for (const std::string_view ausente : {"k5000", "k-1", "", "K1", "k01"})
        EXPECT_EQ(leida.Buscar(ausente), nullptr) << ausente;

    // Replacing keeps the place; a new key goes last; a copy finds the same.
    ficha.Asignar("k2500", TValorJson::Texto("x"));
    ficha.Asignar("nueva", TValorJson::Booleano(true));
    EXPECT_EQ(ficha.Cantidad(), std::size_t{Cantidad + 1});
    EXPECT_EQ(&ficha.Miembros()[Cantidad - 1 - 2500].second, ficha.Buscar("k2500"));
    EXPECT_EQ(ficha.Miembros().back().first, "nueva");
    const TValorJson copia = ficha;
    EXPECT_EQ(copia.Buscar("k2500")->ComoTexto(), "x");
    EXPECT_EQ(copia.Buscar("nueva"), &copia.Miembros().back().second);
    EXPECT_EQ(copia.Buscar("k0"), &copia.Miembros()[Cantidad - 1].second);

    // Removing moves the later members up; lookups follow them.
    EXPECT_TRUE(ficha.Quitar("k4000"));
    EXPECT_FALSE(ficha.Quitar("k4000"));
    EXPECT_EQ(ficha.Buscar("k4000"), nullptr);
    EXPECT_EQ(ficha.Buscar("k0"), &ficha.Miembros()[Cantidad - 2].second);
    EXPECT_EQ(ficha.Asignar("k4000", TValorJson::Entero(1)).ComoTexto(), "1");
    EXPECT_EQ(ficha.Miembros().back().first, "k4000");

    // Keys renamed and members moved through the list are found where they are now.
    auto& miembros = ficha.Miembros();
    miembros[0].first = "renombrada";
    std::swap(miembros[1], miembros[2]);
    EXPECT_EQ(leida.Buscar("k4999"), nullptr);
    EXPECT_EQ(leida.Buscar("renombrada"), &leida.Miembros()[0].second);
    EXPECT_EQ(ficha.Buscar("k4997"), &ficha.Miembros()[1].second);
    EXPECT_EQ(ficha.Buscar("k4998"), &ficha.Miembros()[2].second);
    // Two equal keys put in through the list: lookups find the first, as before.
    ficha.Miembros()[3].first = "k4998";
    EXPECT_EQ(ficha.Buscar("k4998"), &ficha.Miembros()[2].second);
    EXPECT_EQ(leida.Buscar("k4998"), &leida.Miembros()[2].second);
    EXPECT_EQ(ficha.Asignar("k4998", TValorJson::Nulo()).EsNulo(), true);
    EXPECT_TRUE(ficha.Miembros()[2].second.EsNulo());
    EXPECT_FALSE(ficha.Miembros()[3].second.EsNulo());
}
