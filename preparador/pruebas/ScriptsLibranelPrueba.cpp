/*
 * Tests for the pasarelo's argument reader and the Libranel script helpers: how a scripts folder
 * is listed, how entries that are not regular files or have non-UTF-8 names are refused, the
 * folder errors, the prefixes that mark creation and verifier scripts, the renaming of the
 * development database in script text, and reading scripts in pieces. Each test builds its files
 * in its own CarpetaTemporal, which is removed when it goes out of scope, so no case sees
 * another's files. Error messages are compared word for word, so any change to their wording must
 * be made here too.
 */
#include "comun/Errores.h"
#include "preparador/ArgumentosPasarelo.h"
#include "preparador/ScriptsLibranel.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace almacora;
namespace fs = std::filesystem;

namespace {

// Keeps only the last component of each path, so the expected order can be written as bare file
// names.
std::vector<std::string> Nombres(const std::vector<fs::path>& ARutas) {
    std::vector<std::string> nombres;
    for (const fs::path& r : ARutas)
        nombres.push_back(r.filename().string());
    return nombres;
}

} // namespace

// The operation is matched without regard to case and needs two or three arguments; a third one is
// accepted for probar and ignored. A wrong count, an unknown operation, a name with a trailing
// space or an empty name all throw EArgumento with the same message.
TEST(ArgumentosPasarelo, OperacionYNumeroDeArgumentos) {
    using V = std::vector<std::string>;
    EXPECT_EQ(LeerOperacionPasarelo(V{"PROBAR", "p.ini"}), TOperacionPasarelo::Probar);
    EXPECT_EQ(LeerOperacionPasarelo(V{"probar", "p.ini", "ignorada"}), TOperacionPasarelo::Probar);
    EXPECT_EQ(LeerOperacionPasarelo(V{"LiBrAnEl", "p.ini", "dir"}), TOperacionPasarelo::Libranel);
    for (const V& malos : {V{}, V{"probar"}, V{"probar", "a", "b", "c"}, V{"instalar", "p.ini"},
                           V{"probar ", "p.ini"}, V{"", ""}}) {
        try {
            LeerOperacionPasarelo(malos);
            // Reaching this line means nothing was thrown; the size printed tells which bad case
            // got through.
            ADD_FAILURE() << malos.size();
        } catch (const EArgumento& e) {
            EXPECT_STREQ(e.what(), "Indique la operación y el perfil.");
        }
    }
}

// Only names ending in ".sql", in any case, that sit directly in the folder are listed, and ".sql"
// alone counts as one. README.txt, a.sqlx, the folder carpeta.sqlx and sub/003_dentro.sql are left
// out. The order is bytewise, so "Ñ.sql" comes last because its first UTF-8 byte is above every
// ASCII letter.
TEST(ScriptsLibranel, SoloLosSqlDeLaCarpetaEnOrdenOrdinal) {
    pruebas::CarpetaTemporal carpeta;
    for (const char* nombre :
         {"010_datos.sql", "001_base.sql", "002_verifica.sql", "README.txt", "001_X.SQL",
          "0010_x.sql", "b.Sql", "a.sql", "a.sqlx", "Ñ.sql", "Z.sql", ".sql"})
        carpeta.Escribir(nombre, "SELECT 1;");
    // The subfolder is not descended into, so its script must not appear.
    fs::create_directory(carpeta / "sub");
    carpeta.Escribir("sub/003_dentro.sql", "SELECT 1;");
    fs::create_directory(carpeta / "carpeta.sqlx");
    // Links that lead nowhere stay in the list: reading them must fail, not skip them.
    fs::create_symlink(carpeta / "no-existe", carpeta / "005_roto.sql");
    // A link that points to itself, so following it loops; like the broken link above, it is still
    // expected in the list.
    fs::create_symlink("006_bucle.sql", carpeta / "006_bucle.sql");

    const std::vector<fs::path> rutas = ListarScriptsLibranel(carpeta.Ruta().string());
    // Capitals before small letters; '0' (0x30) sorts before '_' (0x5F), so "0010_x"
    // comes before "001_X".
    EXPECT_EQ(Nombres(rutas),
              (std::vector<std::string>{".sql", "0010_x.sql", "001_X.SQL", "001_base.sql",
                                        "002_verifica.sql", "005_roto.sql", "006_bucle.sql",
                                        "010_datos.sql", "Z.sql", "a.sql", "b.Sql", "Ñ.sql"}));
    // Every returned path must be absolute.
    for (const fs::path& r : rutas)
        EXPECT_TRUE(r.is_absolute()) << r;
}

// Something named as a script that is not a file would leave that script out of a run
// that ends "OK": it is refused by name, at once (a FIFO is never opened).
TEST(ScriptsLibranel, LoQueNoEsUnArchivoNormalSeRechazaPorSuNombre) {
    // One case per kind of entry: its file name, a function that creates it at the given path, and
    // the reason expected inside the message.
    struct TCaso {
        const char* Nombre;
        std::function<void(const fs::path&)> Crear;
        const char* Motivo;
    };
    // The links to a folder and to /dev/null are judged by their targets, so the reasons are "es
    // una carpeta" and "es un dispositivo".
    const TCaso casos[] = {
        {"010_tuberia.sql", [](const fs::path& R) { ASSERT_EQ(mkfifo(R.c_str(), 0600), 0); },
         "es una tubería con nombre"},
        {"carpeta.sql", [](const fs::path& R) { fs::create_directory(R); }, "es una carpeta"},
        {"enlace-carpeta.sql",
         [](const fs::path& R) { fs::create_directory_symlink(R.parent_path(), R); },
         "es una carpeta"},
        {"nulo.sql", [](const fs::path& R) { fs::create_symlink("/dev/null", R); },
         "es un dispositivo"},
    };
    for (const auto& caso : casos) {
        // A fresh folder per case, with one ordinary script beside the bad entry, so the listing
        // fails because of that entry and not because the folder is otherwise empty.
        pruebas::CarpetaTemporal carpeta;
        carpeta.Escribir("001_base.sql", "SELECT 1;");
        caso.Crear(carpeta / caso.Nombre);
        try {
            ListarScriptsLibranel(carpeta.Ruta().string());
            ADD_FAILURE() << "debía rechazarse: " << caso.Nombre;
        } catch (const EArgumento& e) {
            EXPECT_EQ(std::string(e.what()), std::string("\"") + caso.Nombre +
                                                 "\" en la carpeta de scripts no es un archivo "
                                                 "normal (" +
                                                 caso.Motivo +
                                                 "): no se puede ejecutar como script.");
        }
    }
}

// A folder without any .sql file gives an empty list, not an error.
TEST(ScriptsLibranel, CarpetaVaciaNoEsFallo) {
    pruebas::CarpetaTemporal carpeta;
    carpeta.Escribir("notas.txt", "");
    EXPECT_TRUE(ListarScriptsLibranel(carpeta.Ruta().string()).empty());
}

// Folder errors must be EAlmacora; any other std::exception counts as a failure. Both an empty
// path and one of only spaces count as not given.
TEST(ScriptsLibranel, CarpetaInutilizableFallaConErrorDeRuta) {
    pruebas::CarpetaTemporal carpeta;
    const std::string archivo = carpeta.Escribir("archivo.sql", "").string();
    const std::string falta = (carpeta / "no-existe").string();
    const std::string bucle = (carpeta / "bucle").string();
    // A link named "bucle" that points to itself, so resolving the folder path loops.
    fs::create_symlink("bucle", bucle);
    const auto mensaje = [](const std::string& ARuta, const char* AMotivo) {
        return "No se puede leer la carpeta de scripts \"" + ARuta + "\": " + AMotivo + ".";
    };
    // The NUL byte is part of the string on purpose, hence the explicit length of 3. In the last
    // case the byte \xF1 is not valid UTF-8 and must show in the message as the four characters
    // \xF1.
    const std::pair<std::string, std::string> casos[] = {
        {"", "No se ha indicado la carpeta de scripts de Libranel."},
        {"  ", "No se ha indicado la carpeta de scripts de Libranel."},
        {std::string("a\0b", 3), "La ruta de la carpeta de scripts no es válida."},
        {falta, mensaje(falta, "no existe")},
        {archivo, mensaje(archivo, "no es una carpeta")},
        {bucle, mensaje(bucle, "sus enlaces simbólicos forman un bucle")},
        {falta + "\xF1", mensaje(falta + "\\xF1", "no existe")},
    };
    for (const auto& [ruta, esperado] : casos) {
        try {
            ListarScriptsLibranel(ruta);
            ADD_FAILURE() << ruta;
        } catch (const EAlmacora& e) {
            EXPECT_EQ(e.what(), esperado);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "error ajeno: " << e.what();
        }
    }
}

// The whole listing fails on one bad name even though 002_v.sql is fine. In the message the
// invalid byte is written as \xF1 while the valid UTF-8 ñ is shown unchanged.
TEST(ScriptsLibranel, NombreQueNoEsUtf8SeMuestraLegible) {
    pruebas::CarpetaTemporal carpeta;
    carpeta.Escribir("002_v.sql", "SELECT 1;");
    carpeta.Escribir("010_a\xF1o_\xC3\xB1.sql", "SELECT 1;");
    try {
        ListarScriptsLibranel(carpeta.Ruta().string());
        ADD_FAILURE() << "sin error";
    } catch (const EConversion& e) {
        EXPECT_STREQ(e.what(),
                     "El nombre del script \"010_a\\xF1o_ñ.sql\" no es texto UTF-8 válido.");
    }
}

// EsScriptCreacion is true only for names beginning "001_" and EsVerificador only for "002_",
// whatever follows; "0010_", "01_", "002-" and a leading "x" all give false for both.
TEST(ScriptsLibranel, Prefijos) {
    struct Caso {
        const char* Nombre;
        bool Creacion, Verificador;
    } casos[] = {{"001_base.sql", true, false}, {"001_X.SQL", true, false},
                 {"0010_x.sql", false, false},  {"002_a.sql", false, true},
                 {"002-a.sql", false, false},   {"01_a.sql", false, false},
                 {"x001_a.sql", false, false}};
    for (const Caso& c : casos) {
        EXPECT_EQ(EsScriptCreacion(c.Nombre), c.Creacion) << c.Nombre;
        EXPECT_EQ(EsVerificador(c.Nombre), c.Verificador) << c.Nombre;
    }
}

// "pruebalibranel" in any mix of case becomes "libranel" wherever it appears, even inside a longer
// word or in a backquoted name, and twice in a row gives two replacements. "pruebalibrane" is too
// short to match and "pruébalibranel" differs by its accent, so both stay.
TEST(ScriptsLibranel, ReemplazoDeLaBaseDeDesarrollo) {
    struct Caso {
        const char* Entrada;
        const char* Salida;
    } casos[] = {
        {"USE pruebalibranel;", "USE libranel;"},
        {"CREATE TABLE PruebaLibranel.t; INSERT INTO PRUEBALIBRANEL.t",
         "CREATE TABLE libranel.t; INSERT INTO libranel.t"},
        {"`pruebaLIBRANEL_2`.x", "`libranel_2`.x"},
        {"ppruebalibranelpruebalibranel", "plibranellibranel"},
        {"pruebalibrane", "pruebalibrane"},
        {"libranel ñ pruébalibranel", "libranel ñ pruébalibranel"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(AdaptarScriptLibranel(c.Entrada), c.Salida) << c.Entrada;
}

// Calls the source until it returns false; each call adds its next piece to texto, so texto ends
// up holding the whole adapted script.
std::string LeerEntero(TFuenteScriptLibranel AFuente) {
    std::string texto;
    while (AFuente(texto)) {
    }
    return texto;
}

// Read in pieces of whole lines: a piece never splits a UTF-8 character nor the name
// to replace, and an encoding fault far into a large file is still found (the check
// pass runs before anything of it does).
TEST(ScriptsLibranel, LecturaUtf8PorPiezas) {
    pruebas::CarpetaTemporal carpeta;
    // A leading UTF-8 byte order mark is kept, and the name just after it is still replaced.
    EXPECT_EQ(LeerEntero(TFuenteScriptLibranel(carpeta.Escribir("bom.sql", "\xEF\xBB\xBFUSE "
                                                                           "pruebalibranel;"))),
              "\xEF\xBB\xBFUSE libranel;");
    EXPECT_EQ(LeerEntero(TFuenteScriptLibranel(carpeta.Escribir("sin.sql", "SELECT 1;"))),
              "SELECT 1;");
    // Lines of 1000 bytes around the 1 MiB piece size, each ending in "año" and the name.
    std::string linea = std::string(980, 'x') + " año pruebalibranel\n";
    // Each line is 1001 bytes (ñ takes two), so 2100 lines make 2,102,100 bytes: more than two 1
    // MiB pieces, with piece ends landing inside lines.
    std::string grande, esperado;
    for (int i = 0; i < 2100; ++i) {
        grande += linea;
        esperado += std::string(980, 'x') + " año libranel\n";
    }
    // A last line without a line break must still be returned whole.
    grande += "SELECT 'sin salto'";
    esperado += "SELECT 'sin salto'";
    EXPECT_EQ(LeerEntero(TFuenteScriptLibranel(carpeta.Escribir("grande.sql", grande))), esperado);
    // Windows-1252 "año", here or after 2 MiB of good text: refused.
    EXPECT_THROW(ComprobarScriptUtf8(carpeta.Escribir("latin.sql", "SELECT 'a\xF1o';")),
                 EConversion);
    // The bad byte comes after the 2,102,100 bytes of valid text, so the check has to read past
    // every piece to find it.
    EXPECT_THROW(ComprobarScriptUtf8(carpeta.Escribir("tarde.sql", grande + "\n'a\xF1o'")),
                 EConversion);
    // A missing file throws EArchivoNoEncontrado and a named pipe throws EEntradaSalida, two
    // exception types distinct from the encoding fault.
    EXPECT_THROW(ComprobarScriptUtf8(carpeta / "falta.sql"), EArchivoNoEncontrado);
    const fs::path tuberia = carpeta / "tuberia.sql";
    ASSERT_EQ(mkfifo(tuberia.c_str(), 0600), 0);
    EXPECT_THROW(ComprobarScriptUtf8(tuberia), EEntradaSalida);
}
