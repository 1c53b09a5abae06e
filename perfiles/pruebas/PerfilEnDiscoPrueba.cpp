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
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// Removes the profile and puts another one, the attacker's, under the name the
// kernel shows for the removed file.
void Plantar(const std::string& ARuta) {
    unlink(ARuta.c_str());
    const int fd = open((ARuta + " (deleted)").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const std::string ajeno = "[ConnData]\nHostName=atacante.prueba\nUser=atacante\n";
    if (fd < 0 || write(fd, ajeno.data(), ajeno.size()) != static_cast<ssize_t>(ajeno.size()))
        throw std::runtime_error("no se pudo plantar el archivo");
    close(fd);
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
        // Standard input open on a deleted profile, and a file planted under the
        // name the kernel shows for it: the descriptor's own file is read.
        {"/dev/stdin de un perfil borrado",
         [](const CarpetaTemporal& c) { return c / "perfil.ini"; },
         [](const std::string& ARuta) {
             dup2(open(ARuta.c_str(), O_RDONLY), 0);
             Plantar(ARuta);
             return LeerAjustes("/dev/stdin");
         },
         AjustesPerfil, false},
        {"/proc/self/fd/N de un perfil borrado",
         [](const CarpetaTemporal& c) { return c / "perfil.ini"; },
         [](const std::string& ARuta) {
             dup2(open(ARuta.c_str(), O_RDONLY), 57);
             Plantar(ARuta);
             return LeerAjustes("/proc/self/fd/57");
         },
         AjustesPerfil, false},
        // Root handed another user's file through that user's link: read, and
        // not rewritten behind the link.
        {"/dev/stdin por un enlace ajeno",
         [](const CarpetaTemporal& c) {
             fs::create_directory_symlink(c.Ruta(), c / "ajena");
             Ceder(c / "ajena");
             Ceder(c / "perfil.ini");
             return c / "ajena" / "perfil.ini";
         },
         [](const std::string& ARuta) {
             dup2(open(ARuta.c_str(), O_RDONLY), 0);
             return LeerAjustes("/dev/stdin");
         },
         AjustesPerfil, false},
        // A file only root may open, handed on standard input to a user who may
        // not open it by name.
        {"/dev/fd/0 que solo root puede abrir",
         [](const CarpetaTemporal& c) {
             chmod((c / "perfil.ini").c_str(), 0600);
             chmod(c.Ruta().c_str(), 0700);
             return c / "perfil.ini";
         },
         [](const std::string& ARuta) {
             dup2(open(ARuta.c_str(), O_RDONLY), 0);
             ComoNadie();
             return LeerAjustes("/dev/fd/0");
         },
         AjustesPerfil, false},
        {"/dev/stdin de una tubería", [](const CarpetaTemporal& c) { return c / "perfil.ini"; },
         [](const std::string&) {
             int tuberia[2];
             if (pipe(tuberia) != 0 || write(tuberia[1], PerfilLf.data(), PerfilLf.size()) !=
                                           static_cast<ssize_t>(PerfilLf.size()))
                 throw std::runtime_error("no se pudo preparar la tubería");
             close(tuberia[1]);
             dup2(tuberia[0], 0);
             return LeerAjustes("/dev/stdin");
         },
         "excepción: La ruta /dev/stdin es una tubería y no un archivo: redirija el perfil desde "
         "su archivo (< perfil.ini).",
         false},
        {"/dev/fd/N sin abrir", [](const CarpetaTemporal& c) { return c / "perfil.ini"; },
         [](const std::string&) { return LeerAjustes("/dev/fd/987"); },
         "excepción: No se pudo leer el archivo /dev/fd/987: descriptor de archivo no válido.",
         false},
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

namespace {

// Owner, group, mode, ACL and extended attributes of a profile, as a text to
// compare.
std::string Propiedad(const fs::path& ARuta) {
    struct stat estado {};
    if (stat(ARuta.c_str(), &estado) != 0)
        return "no existe";
    std::string texto = std::to_string(estado.st_uid) + ":" + std::to_string(estado.st_gid) + " " +
                        std::to_string(estado.st_mode & 07777);
    char nombres[1024];
    const ssize_t longitud = listxattr(ARuta.c_str(), nombres, sizeof nombres);
    for (ssize_t i = 0; i < longitud; i += static_cast<ssize_t>(std::strlen(nombres + i)) + 1) {
        char valor[256];
        const ssize_t n = getxattr(ARuta.c_str(), nombres + i, valor, sizeof valor);
        texto += std::string(" ") + (nombres + i) + "=" + std::string(valor, n > 0 ? n : 0);
    }
    return texto;
}

// An access ACL (the kernel's binary form) giving user ADueno and group 4242
// read and write: what setfacl would store.
std::string AclAcceso() {
    std::string acl;
    const auto anadir = [&acl](std::uint32_t AValor, int ABytes) {
        for (int i = 0; i < ABytes; ++i)
            acl += static_cast<char>((AValor >> (8 * i)) & 0xFF);
    };
    anadir(2, 4); // version
    const std::uint32_t entradas[][3] = {
        {0x01, 6, 0xFFFFFFFF}, // owner
        {0x02, 6, 0},          // user root
        {0x04, 4, 0xFFFFFFFF}, // owning group
        {0x08, 6, 4242},       // group 4242
        {0x10, 6, 0xFFFFFFFF}, // mask
        {0x20, 0, 0xFFFFFFFF}, // others
    };
    for (const auto& entrada : entradas) {
        anadir(entrada[0], 2);
        anadir(entrada[1], 2);
        anadir(entrada[2], 4);
    }
    return acl;
}

constexpr gid_t Equipo = 4242;

} // namespace

// A profile shared by a group, or given ACLs and extended attributes, keeps
// them whoever runs: the rewrite keeps them all, or the repair stays in memory.
TEST(PerfilEnDisco, LaReparacionConservaDuenoGrupoModoYAtributos) {
    ASSERT_EQ(geteuid(), 0u) << "los casos de otro usuario requieren ser root";
    const struct {
        const char* Caso;
        std::function<void(const CarpetaTemporal&)> Preparar;
        std::function<void()> ComoQuien;
        bool Reparado; // the rewrite reaches the disk
    } casos[] = {
        // root:equipo 0664 in a folder the group may write, run by a member.
        {"perfil del grupo, ejecutado por un miembro",
         [](const CarpetaTemporal& c) {
             if (chown(c.Ruta().c_str(), 0, Equipo) != 0 ||
                 chown((c / "perfil.ini").c_str(), 0, Equipo) != 0)
                 throw std::runtime_error("chown: hace falta ser root");
             chmod(c.Ruta().c_str(), 0775);
             chmod((c / "perfil.ini").c_str(), 0664);
         },
         [] {
             if (setgroups(1, &Equipo) != 0 || setgid(Nadie) != 0 || setuid(Nadie) != 0)
                 throw std::runtime_error("no se pudo pasar a un miembro del grupo");
         },
         false},
        // Another user's file with an ACL and an attribute of its own, run by
        // root: rewritten, and every one of them kept.
        {"perfil ajeno con ACL y atributos, ejecutado por root",
         [](const CarpetaTemporal& c) {
             const fs::path ruta = c / "perfil.ini";
             Ceder(ruta);
             const std::string acl = AclAcceso();
             if (setxattr(ruta.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) !=
                     0 ||
                 setxattr(ruta.c_str(), "user.almacora", "caja", 4, 0) != 0)
                 throw std::runtime_error("el sistema de archivos no admite ACL ni atributos");
         },
         [] {}, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Caso);
        CarpetaTemporal carpeta;
        chmod(carpeta.Ruta().c_str(), 0755);
        const fs::path ruta = carpeta.Escribir("perfil.ini", PerfilLf);
        chmod(ruta.c_str(), 0640);
        caso.Preparar(carpeta);
        const std::string antes = Propiedad(ruta);
        const auto leido = EjecutarEnHijo(
            [&] {
                caso.ComoQuien();
                return LeerAjustes(ruta.string());
            },
            20);
        ASSERT_TRUE(leido.has_value());
        EXPECT_EQ(*leido, AjustesPerfil);
        EXPECT_EQ(Propiedad(ruta), antes);
        EXPECT_EQ(carpeta.Leer("perfil.ini"), caso.Reparado ? PerfilReparado : PerfilLf);
    }
}

// Other writers append to the profile, each in its own habit, while runs read
// (and repair) it over and over: not one line is lost, and nothing is left
// beside the profile.
TEST(PerfilEnDisco, NingunaCostumbreDeEscrituraPierdeLineas) {
    // $1 the profile, $2 how many lines; each line "; linea N" with LF alone,
    // so that every reading has a repair to make.
    const struct {
        const char* Caso;
        const char* Guion;
        int Lineas;
    } casos[] = {
        // A pause every ten lines, so that many readings fall among them.
        {"sin bloqueo",
         R"(for ((i=0;i<$2;i++)); do echo "; linea $i" >> "$1"; ((i%10)) || sleep 0.01; done)",
         600},
        {"bloqueo en su propio descriptor",
         R"(for ((i=0;i<$2;i++)); do { flock 3; echo "; linea $i" >&3; } 3>>"$1"; done)", 400},
        {"flock -c",
         R"(export F="$1"; for ((i=0;i<$2;i++)); do I=$i flock "$F" -c 'echo "; linea $I" >> "$F"'; done)",
         200},
        {"abierto con O_APPEND",
         R"(exec 3>>"$1"; for ((i=0;i<$2;i++)); do echo "; linea $i" >&3; sleep 0.002; done)", 200},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Caso);
        CarpetaTemporal carpeta;
        const fs::path ruta = carpeta.Escribir("perfil.ini", PerfilLf);
        std::atomic<bool> terminado = false;
        pruebas::TResultadoProceso escritor;
        std::thread hilo([&] {
            escritor = pruebas::EjecutarProceso(
                "bash", {"-c", caso.Guion, "escritor", ruta.string(), std::to_string(caso.Lineas)});
            terminado = true;
        });
        int lecturas = 0;
        // Bounded: the writer ends after its lines whatever the readings do.
        while (!terminado) {
            EXPECT_EQ(LeerAjustes(ruta.string()), AjustesPerfil);
            ++lecturas;
        }
        hilo.join();
        ASSERT_EQ(escritor.Codigo, 0) << escritor.Error;
        EXPECT_EQ(LeerAjustes(ruta.string()), AjustesPerfil);
        const std::string final = carpeta.Leer("perfil.ini");
        std::vector<int> perdidas;
        for (int i = 0; i < caso.Lineas; ++i)
            if (final.find("; linea " + std::to_string(i) + "\r\n") == std::string::npos)
                perdidas.push_back(i);
        EXPECT_TRUE(perdidas.empty()) << perdidas.size() << " líneas perdidas en " << lecturas
                                      << " lecturas, la primera la " << perdidas.front();
        std::vector<std::string> restos;
        for (const auto& entrada : fs::directory_iterator(carpeta.Ruta()))
            if (entrada.path().filename() != "perfil.ini")
                restos.push_back(entrada.path().filename().string());
        EXPECT_TRUE(restos.empty()) << restos.front();
    }
}

// A run killed at any instant of its repair leaves the profile whole: the old
// bytes or the new ones under its name, never a mix, never missing.
TEST(PerfilEnDisco, UnaReparacionInterrumpidaDejaLosBytesViejosOLosNuevos) {
    CarpetaTemporal carpeta;
    const fs::path ruta = carpeta / "perfil.ini";
    std::mt19937 azar(std::random_device{}());
    int reparados = 0;
    constexpr int Rondas = 60;
    for (int ronda = 0; ronda < Rondas; ++ronda) {
        for (const auto& entrada : fs::directory_iterator(carpeta.Ruta()))
            fs::remove(entrada.path());
        carpeta.Escribir("perfil.ini", PerfilLf);
        const pid_t hijo = fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
            try {
                LeerAjustes(ruta.string());
            } catch (...) {
            }
            _exit(0);
        }
        // A repair takes some tens of milliseconds, most of them between the
        // swap of the files and the end.
        usleep(std::uniform_int_distribution<useconds_t>(0, 80000)(azar));
        kill(hijo, SIGKILL);
        waitpid(hijo, nullptr, 0);
        ASSERT_TRUE(fs::exists(ruta)) << "ronda " << ronda;
        const std::string bytes = carpeta.Leer("perfil.ini");
        EXPECT_TRUE(bytes == PerfilLf || bytes == PerfilReparado)
            << "ronda " << ronda << ": " << bytes;
        reparados += bytes == PerfilReparado;
    }
    // Both outcomes were met, so the kills fell on both sides of the swap.
    EXPECT_GT(reparados, 0);
    EXPECT_LT(reparados, Rondas);
}

// On a full disk a run that only reads succeeds: the repair lives in memory.
TEST(PerfilEnDisco, ConElDiscoLlenoLaLecturaReparaEnMemoria) {
    ASSERT_EQ(geteuid(), 0u) << "montar un tmpfs requiere ser root";
    CarpetaTemporal carpeta;
    const fs::path punto = carpeta / "disco";
    fs::create_directory(punto);
    ASSERT_EQ(mount("tmpfs", punto.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    struct TDesmontar {
        fs::path Punto;
        ~TDesmontar() { umount2(Punto.c_str(), MNT_DETACH); }
    } desmontar{punto};
    const fs::path ruta = punto / "perfil.ini";
    carpeta.Escribir("disco/perfil.ini", PerfilLf);
    {
        const int fd = open((punto / "relleno").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string bloque(4096, 'x');
        while (write(fd, bloque.data(), bloque.size()) > 0) {
        }
        close(fd);
    }
    EXPECT_EQ(LeerAjustes(ruta.string()), AjustesPerfil);
    EXPECT_EQ(carpeta.Leer("disco/perfil.ini"), PerfilLf);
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
