// pasarelo-cifrar-clave as a user runs it: from a pipe, and at a terminal (a
// pseudo-terminal here), where the password must never be echoed and the terminal
// must get its echo back however the program ends.
#include "perfiles/Cifrado.h"
#include "pruebas/soporte/CarpetaTemporal.h"
#include "pruebas/soporte/Proceso.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Passed to posix_spawn so the child gets the test's own environment.
extern char** environ;

namespace almacora {
namespace {

using pruebas::CarpetaTemporal;
using pruebas::EjecutarProceso;

const std::string Programa = CIFRAR_CLAVE_PROGRAMA;

// Each input is written to a file that becomes the child's standard input. A trailing CR and a
// missing final newline are both accepted, and spaces inside the line are kept.
TEST(CifrarClave, DesdeUnaTuberiaEscribeLaFormaProtegidaDeUnaLinea) {
    CarpetaTemporal carpeta;
    const std::pair<std::string, std::string> casos[] = {
        {"la contraseña\n", "la contraseña"},
        {"con CR\r\n", "con CR"},
        {"sin salto", "sin salto"},
        {" espacios dentro y fuera \n", " espacios dentro y fuera "},
    };
    for (const auto& [entrada, clave] : casos) {
        const auto r =
            EjecutarProceso(Programa, {}, {}, carpeta.Escribir("entrada", entrada).string());
        EXPECT_EQ(r.Codigo, 0) << r.Error;
        ASSERT_TRUE(r.Salida.starts_with("AMK2")) << r.Salida;
        // The last character of the output, its newline, is dropped before decryption, so the test
        // checks a full round trip.
        EXPECT_EQ(DescifrarClave(r.Salida.substr(0, r.Salida.size() - 1)), clave);
    }
}

TEST(CifrarClave, RechazaContrasenaVaciaYArgumentosDesconocidos) {
    CarpetaTemporal carpeta;
    // An empty file, a bare LF and a CRLF all count as an empty password: exit code 1, nothing on
    // standard output, and one fixed line on standard error.
    for (const std::string entrada : {"", "\n", "\r\n"}) {
        const auto r =
            EjecutarProceso(Programa, {}, {}, carpeta.Escribir("entrada", entrada).string());
        EXPECT_EQ(r.Codigo, 1);
        EXPECT_EQ(r.Salida, "");
        EXPECT_EQ(r.Error, "Escriba la contraseña en la entrada estándar.\n");
    }
    // Any argument other than the help flag is a usage error, and the help flag exits 0.
    const auto r =
        EjecutarProceso(Programa, {"la-clave"}, {}, carpeta.Escribir("entrada", "x\n").string());
    EXPECT_EQ(r.Codigo, 1);
    EXPECT_EQ(r.Salida, "");
    EXPECT_TRUE(r.Error.starts_with("Uso: pasarelo-cifrar-clave")) << r.Error;
    EXPECT_EQ(EjecutarProceso(Programa, {"--ayuda"}).Codigo, 0);
}

// The program with standard input and standard error on a pseudo-terminal, and
// standard output in a file.
class CifrarClaveEnTerminal : public ::testing::Test {
protected:
    void SetUp() override { Iniciar(); }
    void TearDown() override { Terminar(); }

    void Iniciar() {
        FPantalla.clear();
        // O_NOCTTY keeps the test process from taking the pseudo-terminal as its controlling
        // terminal. grantpt and unlockpt must succeed before the slave side can be opened.
        FMaestro = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(FMaestro, 0);
        ASSERT_EQ(grantpt(FMaestro), 0);
        ASSERT_EQ(unlockpt(FMaestro), 0);
        FEsclavo = ptsname(FMaestro);
        FDescriptorEsclavo = open(FEsclavo.c_str(), O_RDWR | O_NOCTTY);
        // The test keeps its own slave descriptor so that EcoActivo can read the terminal settings
        // the child changes.
        ASSERT_GE(FDescriptorEsclavo, 0);

        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 0, FEsclavo.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addopen(&acciones, 1, (FCarpeta / "salida").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard error is a duplicate of the terminal on descriptor 0, so prompts appear on
        // screen while the result goes only to the file.
        posix_spawn_file_actions_adddup2(&acciones, 0, 2);
        char* argv[] = {const_cast<char*>(Programa.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&FPid, Programa.c_str(), &acciones, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&acciones);
    }

    // Kills and reaps a child that is still running. Tests that already waited have set FPid to
    // -1, so it is not killed twice.
    void Terminar() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            Esperar();
        }
        if (FDescriptorEsclavo >= 0)
            close(FDescriptorEsclavo);
        if (FMaestro >= 0)
            close(FMaestro);
        FDescriptorEsclavo = FMaestro = -1;
    }

    // Reads what the terminal shows until it holds AEsperado or the program ends
    // (at most 30 s in all, so a hung program fails instead of blocking the suite).
    bool LeerHasta(const std::string& AEsperado) {
        // 300 polls of 100 ms make the 30 s limit. A timed-out poll just tries again, and a read
        // of zero or an error means the terminal has closed.
        for (int intento = 0; intento < 300 && FPantalla.find(AEsperado) == std::string::npos;
             ++intento) {
            pollfd p{FMaestro, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char bloque[256];
            const ssize_t leidos = read(FMaestro, bloque, sizeof bloque);
            if (leidos <= 0)
                break;
            FPantalla.append(bloque, static_cast<std::size_t>(leidos));
        }
        return FPantalla.find(AEsperado) != std::string::npos;
    }

    // What the terminal still holds once the program has ended.
    void Vaciar() {
        pollfd p{FMaestro, POLLIN, 0};
        char bloque[256];
        ssize_t leidos = 0;
        // A zero timeout drains what is already buffered without waiting for more.
        while (poll(&p, 1, 0) > 0 && (leidos = read(FMaestro, bloque, sizeof bloque)) > 0)
            FPantalla.append(bloque, static_cast<std::size_t>(leidos));
    }

    void Teclear(const std::string& ATexto) {
        ASSERT_EQ(write(FMaestro, ATexto.data(), ATexto.size()),
                  static_cast<ssize_t>(ATexto.size()));
    }

    int Esperar() {
        int estado = 0;
        while (waitpid(FPid, &estado, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        return estado;
    }

    bool EcoActivo() const {
        termios ajustes{};
        // ECHO is read from the slave side, the same terminal the child uses for its input.
        return tcgetattr(FDescriptorEsclavo, &ajustes) == 0 && (ajustes.c_lflag & ECHO) != 0;
    }

    CarpetaTemporal FCarpeta;
    int FMaestro = -1;
    int FDescriptorEsclavo = -1;
    std::string FEsclavo;
    pid_t FPid = -1;
    std::string FPantalla;
};

TEST_F(CifrarClaveEnTerminal, PreguntaDosVecesSinEcoYRestauraElTerminal) {
    ASSERT_TRUE(LeerHasta("Contraseña: ")) << FPantalla;
    EXPECT_FALSE(EcoActivo());
    Teclear("secreto de terminal\n");
    ASSERT_TRUE(LeerHasta("Repita la contraseña: ")) << FPantalla;
    Teclear("secreto de terminal\n");
    const int estado = Esperar();
    Vaciar();
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0) << FPantalla;
    // No part of the typed password may appear on the screen, although both prompts do.
    EXPECT_EQ(FPantalla.find("secreto"), std::string::npos)
        << "la contraseña se vio: " << FPantalla;
    EXPECT_TRUE(EcoActivo());
    const std::string salida = FCarpeta.Leer("salida");
    ASSERT_FALSE(salida.empty());
    EXPECT_EQ(DescifrarClave(salida.substr(0, salida.size() - 1)), "secreto de terminal");
}

TEST_F(CifrarClaveEnTerminal, RepeticionDistintaFallaYNoEscribeNada) {
    ASSERT_TRUE(LeerHasta("Contraseña: ")) << FPantalla;
    Teclear("una\n");
    ASSERT_TRUE(LeerHasta("Repita la contraseña: ")) << FPantalla;
    Teclear("otra\n");
    const int estado = Esperar();
    Vaciar();
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 1);
    EXPECT_NE(FPantalla.find("Las contraseñas no coinciden."), std::string::npos) << FPantalla;
    // On a mismatch the output file must stay empty and echo must be restored.
    EXPECT_EQ(FCarpeta.Leer("salida"), "");
    EXPECT_TRUE(EcoActivo());
}

TEST_F(CifrarClaveEnTerminal, InterrumpidaAlPreguntarDevuelveElEco) {
    for (const int senal : {SIGINT, SIGTERM, SIGHUP}) {
        // SetUp starts the first child, and each later signal needs a fresh one because Terminar
        // leaves FPid at -1.
        if (FPid < 0)
            Iniciar();
        ASSERT_TRUE(LeerHasta("Contraseña: ")) << FPantalla;
        ASSERT_FALSE(EcoActivo());
        kill(FPid, senal);
        const int estado = Esperar();
        // The child must die by the same signal it received, yet restore echo before it does.
        EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == senal) << senal;
        EXPECT_TRUE(EcoActivo()) << "señal " << senal;
        Terminar();
    }
}

} // namespace
} // namespace almacora
