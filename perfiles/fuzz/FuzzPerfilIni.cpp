// Arbitrary bytes as a profile file, with a desktop store that holds a password
// or not (odd or even length). Reading must end in a result or one of the
// family's errors, and a file without the profile's section is never rewritten;
// a file that reads must normalise to a fixed point, save, and read back the
// same; the INI layer must give back what it parsed.
#include "comun/Errores.h"
#include "perfiles/ConexionPerfilIni.h"
#include "perfiles/ConfiguracionIni.h"
#include "perfiles/CredencialesConexion.h"
#include "pruebas/soporte/ExigirPropiedad.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using namespace almacora;
using pruebas::Exigir;

namespace {

// A desktop store that holds a password under every reference, or none at all;
// a password found there moves into the file when the profile is saved.
class TAlmacenPrueba : public IAlmacenCredenciales {
public:
    explicit TAlmacenPrueba(bool AConClave) : FConClave(AConClave) {}
    bool Leer(const std::string& AReferencia, std::string& AClave) override {
        AClave = FConClave && !FEliminadas.contains(AReferencia) ? "clave del almacén" : "";
        return !AClave.empty();
    }
    void Eliminar(const std::string& AReferencia) override { FEliminadas.insert(AReferencia); }

private:
    bool FConClave;
    std::set<std::string> FEliminadas;
};

// Kept for the whole run (never destroyed) so the exit handler can still remove it.
const std::string& Carpeta() {
    static const std::string* carpeta = [] {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        auto* plantilla = new std::string(std::string(base) + "/almacora-fuzz-XXXXXX");
        Exigir(mkdtemp(plantilla->data()) != nullptr, "carpeta de trabajo");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Carpeta(), ec);
        });
        return plantilla;
    }();
    return *carpeta;
}

std::string Leer(const std::string& ARuta) {
    std::ifstream entrada(ARuta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
}

void ProbarCapaIni(const std::string& ABytes) {
    try {
        const TArchivoIni archivo("fuzz.ini", ABytes);
        const std::string bytes = archivo.Bytes();
        Exigir(TArchivoIni("fuzz.ini", bytes).Bytes() == bytes, "la capa INI no es estable");
        (void)archivo.Leer("ConnData", "HostName");
    } catch (const EAlmacora&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ALongitud) {
    const std::string bytes(reinterpret_cast<const char*>(AData), ALongitud);
    ProbarCapaIni(bytes);

    const std::string ruta = Carpeta() + "/perfil.ini";
    {
        std::ofstream salida(ruta, std::ios::binary | std::ios::trunc);
        salida.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TAlmacenPrueba almacen(ALongitud % 2 == 1);
    TConfiguracionConexionResuelta leida;
    try {
        leida = LeerConfiguracionConexion(ruta, almacen);
    } catch (const EAlmacora&) {
        // Only a file that reads as a profile is ever rewritten.
        bool esPerfil = false;
        try {
            esPerfil = TArchivoIni("fuzz.ini", bytes).TieneSeccion(SeccionPerfilIni);
        } catch (const EAlmacora&) {
        }
        Exigir(esPerfil || Leer(ruta) == bytes, "un archivo que no es un perfil se reescribió");
        return 0;
    }
    const std::string normalizado = Leer(ruta);
    NormalizarArchivoIni(ruta);
    Exigir(Leer(ruta) == normalizado, "normalizar dos veces cambia el archivo");

    try {
        GuardarConfiguracionConexion(ruta, leida, almacen);
    } catch (const EConversion&) {
        // Windows-1252 bytes that would read back as UTF-8 once the new values are
        // in are refused with a clear error, and the file is left as it was.
        Exigir(TArchivoIni(ruta).Codificacion() == TCodificacionIni::ciWindows1252,
               "un perfil leído no se puede guardar");
        Exigir(Leer(ruta) == normalizado, "un guardado rechazado cambia el archivo");
        return 0;
    } catch (const EAlmacora& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Exigir(false, "un perfil leído no se puede guardar");
    }
    // Saved, the password lives in the file: where it came from is forgotten, as the
    // factory forgets it after a save.
    TConfiguracionConexionResuelta esperada = leida;
    esperada.ReferenciaCredencialAnterior.clear();
    esperada.ProcedeDeFormatoLegado = false;
    Exigir(LeerConfiguracionConexion(ruta, almacen) == esperada,
           "el perfil guardado no se lee igual");
    return 0;
}
