// The profile file as the file system gives it: links at every level, another
// user's permissions, files that change or go away while they are read, and
// paths that are no profile at all.
#include "comun/Errores.h"
#include "perfiles/ConexionPerfil.h"
#include "perfiles/ConexionPerfilIni.h"
#include "perfiles/ConfiguracionIni.h"
#include "perfiles/CredencialesConexion.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Proceso.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace almacora;
namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::EjecutarEnHijo;

namespace {

constexpr uid_t Nadie = 65534;

class TAlmacenVacio : public IAlmacenCredenciales {
public:
    bool Leer(const std::string&, std::string& AClave) override {
        AClave.clear();
        return false;
    }
    void Eliminar(const std::string&) override {}
};

// LF line ends, so every reading has a repair to make; none of these values is
// a default of the file.
const std::string PerfilLf =
    "[ConnData]\nHostName=db.prueba\nPuerto=3310\nUser=almacora\nSSLMode=requerido\n";
const std::string PerfilReparado =
    "[ConnData]\r\nHostName=db.prueba\r\nPuerto=3310\r\nUser=almacora\r\nSSLMode=requerido\r\n";
const std::string AjustesPerfil = "db.prueba:3310:almacora:requerido";

std::string Ajustes(const TConfiguracionConexionResuelta& AConfiguracion) {
    const TPerfilConexion& p = AConfiguracion.Perfil;
    return p.Servidor + ":" + std::to_string(p.Puerto) + ":" + p.Usuario + ":" +
           NombreModoSSL(p.SSL);
}

std::string LeerAjustes(const std::string& ARuta) {
    TAlmacenVacio almacen;
    return Ajustes(LeerConfiguracionConexion(ARuta, almacen));
}

void ComoNadie() {
    if (setgroups(0, nullptr) != 0 || setgid(Nadie) != 0 || setuid(Nadie) != 0)
        throw std::runtime_error("no se pudo pasar a otro usuario");
}

void Ceder(const fs::path& ARuta) {
    if (lchown(ARuta.c_str(), Nadie, Nadie) != 0)
        throw std::runtime_error("lchown: hace falta ser root");
}

} // namespace

// Each way of reaching a profile with LF line ends gives its settings, or an
// error; never the file's defaults. The repair reaches the disk only where this
// user may write the file.
TEST(PerfilEnDisco, CadaRutaDaSuPerfilOUnErrorNuncaLosValoresPredeterminados) {
    ASSERT_EQ(geteuid(), 0u) << "los casos de otro usuario requieren ser root";
    const struct {
        const char* Caso;
        // Prepares the folder and gives the path to read.
        std::function<fs::path(const CarpetaTemporal&)> Preparar;
        // Reads it in the child; the settings or the error's message.
        std::function<std::string(const std::string&)> Leer;
        std::string Esperado; // "{carpeta}" stands for the test's folder
        bool Reparado;        // the file on disk has CR LF afterwards
    } casos[] = {
        {"archivo", [](const CarpetaTemporal& c) { return c / "perfil.ini"; }, LeerAjustes,
         AjustesPerfil, true},
        {"enlace propio",
         [](const CarpetaTemporal& c) {
             fs::create_symlink("perfil.ini", c / "enlace.ini");
             return c / "enlace.ini";
         },
         LeerAjustes, AjustesPerfil, true},
        {"carpeta por un enlace ajeno",
         [](const CarpetaTemporal& c) {
             fs::create_directory_symlink(c.Ruta(), c / "ajena");
             Ceder(c / "ajena");
             return c / "ajena" / "perfil.ini";
         },
         LeerAjustes,
         "excepción: El enlace {carpeta}/ajena pertenece a otro usuario y no se sigue.", false},
        {"/dev/stdin", [](const CarpetaTemporal& c) { return c / "perfil.ini"; },
         [](const std::string& ARuta) {
             dup2(open(ARuta.c_str(), O_RDONLY), 0);
             return LeerAjustes("/dev/stdin");
         },
         AjustesPerfil, false},
        {"borrado tras abrirlo", [](const CarpetaTemporal& c) { return c / "perfil.ini"; },
         [](const std::string& ARuta) {
             TArchivoIni archivo(ARuta);
             fs::remove(ARuta);
             TAlmacenVacio almacen;
             const std::string ajustes = Ajustes(LeerConfiguracionConexion(archivo, almacen));
             return fs::exists(ARuta) ? "recreado" : ajustes;
         },
         AjustesPerfil, false},
        {"archivo de solo lectura de otro usuario",
         [](const CarpetaTemporal& c) {
             chmod((c / "perfil.ini").c_str(), 0444);
             Ceder(c / "perfil.ini");
             Ceder(c.Ruta());
             return c / "perfil.ini";
         },
         [](const std::string& ARuta) {
             ComoNadie();
             return LeerAjustes(ARuta);
         },
         AjustesPerfil, false},
        {"carpeta de solo lectura para otro usuario",
         [](const CarpetaTemporal& c) { return c / "perfil.ini"; },
         [](const std::string& ARuta) {
             ComoNadie();
             return LeerAjustes(ARuta);
         },
         AjustesPerfil, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Caso);
        CarpetaTemporal carpeta;
        chmod(carpeta.Ruta().c_str(), 0755);
        carpeta.Escribir("perfil.ini", PerfilLf);
        chmod((carpeta / "perfil.ini").c_str(), 0644);
        const fs::path ruta = caso.Preparar(carpeta);
        const auto leido = EjecutarEnHijo([&] { return caso.Leer(ruta.string()); }, 20);
        ASSERT_TRUE(leido.has_value());
        std::string esperado = caso.Esperado;
        if (const auto marca = esperado.find("{carpeta}"); marca != std::string::npos)
            esperado.replace(marca, 9, carpeta.Ruta().string());
        EXPECT_EQ(*leido, esperado);
        if (fs::exists(carpeta / "perfil.ini")) {
            EXPECT_EQ(carpeta.Leer("perfil.ini"), caso.Reparado ? PerfilReparado : PerfilLf);
        }
    }
}

// Lines appended while the profile is read (and repaired) and saved over and
// over are all kept. The appender locks the file as a careful writer does, and
// finds the file again by its name once it holds the lock.
TEST(PerfilEnDisco, NiLaReparacionNiElGuardadoPierdenLoQueOtroEscritorAnade) {
    CarpetaTemporal carpeta;
    const fs::path ruta = carpeta.Escribir("perfil.ini", PerfilLf);
    constexpr int Lineas = 1500;
    std::atomic<bool> terminado = false;
    std::thread escritor([&] {
        for (int i = 0; i < Lineas; ++i) {
            for (;;) {
                const int fd = open(ruta.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                flock(fd, LOCK_EX);
                struct stat abierto {};
                struct stat actual {};
                fstat(fd, &abierto);
                const bool vigente =
                    stat(ruta.c_str(), &actual) == 0 && abierto.st_ino == actual.st_ino;
                if (vigente) {
                    // LF alone, so that the next reading repairs the file again.
                    const std::string linea = "; linea " + std::to_string(i) + "\n";
                    EXPECT_EQ(write(fd, linea.data(), linea.size()),
                              static_cast<ssize_t>(linea.size()));
                }
                close(fd);
                if (vigente)
                    break;
            }
        }
        terminado = true;
    });
    TAlmacenVacio almacen;
    const TConfiguracionConexionResuelta configuracion =
        LeerConfiguracionConexion(ruta.string(), almacen);
    int lecturas = 0;
    // Bounded: the appender ends after its lines whatever the readings do.
    while (!terminado) {
        if (lecturas % 2 == 0)
            EXPECT_EQ(LeerAjustes(ruta.string()), AjustesPerfil);
        else
            GuardarConfiguracionConexion(ruta.string(), configuracion, almacen);
        ++lecturas;
    }
    escritor.join();
    EXPECT_EQ(LeerAjustes(ruta.string()), AjustesPerfil);
    const std::string final = carpeta.Leer("perfil.ini");
    std::vector<int> perdidas;
    for (int i = 0; i < Lineas; ++i)
        if (final.find("; linea " + std::to_string(i) + "\r\n") == std::string::npos)
            perdidas.push_back(i);
    EXPECT_TRUE(perdidas.empty()) << perdidas.size() << " líneas perdidas en " << lecturas
                                  << " lecturas y guardados, la primera la " << perdidas.front();
}

// Neither a huge file nor a FIFO is waited on or read whole: each is refused at
// once, by the reader and by pasarelo's own check alike.
TEST(PerfilEnDisco, UnArchivoEnormeOUnaFifoSeRechazanEnSegundos) {
    CarpetaTemporal carpeta;
    const fs::path enorme = carpeta / "enorme.ini";
    {
        const int fd = open(enorme.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(write(fd, "[ConnData]\n", 11), 11);
        ASSERT_EQ(ftruncate(fd, 300 * 1024 * 1024), 0); // sparse: no disk is used
        close(fd);
    }
    const fs::path justo =
        carpeta.Escribir("justo.ini", std::string(TamanoMaximoArchivoIni + 1, ';'));
    const fs::path fifo = carpeta / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path Ruta;
        std::string Mensaje;
    } casos[] = {
        {enorme,
         "El archivo " + enorme.string() + " supera el tamaño máximo de un perfil (1 MiB)."},
        {justo, "El archivo " + justo.string() + " supera el tamaño máximo de un perfil (1 MiB)."},
        {fifo, "La ruta " + fifo.string() + " no es un archivo."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Ruta);
        const auto leido = EjecutarEnHijo([&] { return LeerAjustes(caso.Ruta.string()); }, 10);
        ASSERT_TRUE(leido.has_value()) << "sin respuesta en 10 s";
        EXPECT_EQ(*leido, "excepción: " + caso.Mensaje);
    }
}
