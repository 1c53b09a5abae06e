/*
 * Runs test code outside the test process in two ways. EjecutarProceso spawns a program with a
 * merged environment and its standard streams redirected to files in a temporary folder, waits for
 * it, then reads those files and the exit code. EjecutarEnHijo forks the test process itself,
 * collects the action's text through a pipe, and enforces a deadline by killing a child that is
 * still running.
 */
#include "pruebas/soporte/Proceso.h"

#include "pruebas/soporte/CarpetaTemporal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace almacora::pruebas {

TResultadoProceso EjecutarProceso(const std::string& APrograma,
                                  const std::vector<std::string>& AArgumentos,
                                  const std::vector<std::string>& AEntorno,
                                  const std::string& AEntrada) {
    CarpetaTemporal carpeta;
    const std::string salida = (carpeta / "salida").string();
    const std::string error = (carpeta / "error").string();

    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string variable = *e;
        // The name keeps its '=': "PATH=/bin" gives "PATH=", so an AEntorno entry "PATH=/x"
        // replaces it but "PATHX=1" does not. An entry without '=' gives npos + 1, which is 0, so
        // its name is empty and any AEntorno entry drops it.
        const std::string nombre = variable.substr(0, variable.find('=') + 1);
        bool sustituida = false;
        for (const std::string& nueva : AEntorno)
            sustituida = sustituida || nueva.starts_with(nombre);
        if (!sustituida)
            entorno.push_back(variable);
    }
    // The overrides go after the kept variables, in the order the caller gave them.
    entorno.insert(entorno.end(), AEntorno.begin(), AEntorno.end());

    // posix_spawnp takes char* arrays, hence the const_cast. The strings outlive the call, and
    // both arrays end with the null entry it requires.
    std::vector<char*> argv{const_cast<char*>(APrograma.c_str())};
    for (const std::string& a : AArgumentos)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : entorno)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // The child opens its descriptors 0, 1 and 2 itself. Output therefore lands in files rather
    // than pipes, and the parent needs no reading loop while it waits. The output files are
    // created with mode 0600.
    posix_spawn_file_actions_addopen(&acciones, 0, AEntrada.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&acciones, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so fallo is what goes to
    // strerror.
    const int fallo =
        posix_spawnp(&pid, APrograma.c_str(), &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    if (fallo != 0)
        throw std::runtime_error("No se pudo iniciar " + APrograma + ": " + std::strerror(fallo));
    int estado = 0;
    while (waitpid(pid, &estado, 0) < 0) {
        // Only an interrupted wait is retried; any other failure would loop forever.
        if (errno != EINTR)
            throw std::runtime_error("No se pudo esperar a " + APrograma + ": " +
                                     std::strerror(errno));
    }

    TResultadoProceso resultado;
    // The files are read only after waitpid has returned, so they hold everything the child wrote.
    resultado.Salida = carpeta.Leer("salida");
    resultado.Error = carpeta.Leer("error");
    // A child ended by a signal reports -1, the same value as the default in TResultadoProceso.
    resultado.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return resultado;
}

std::optional<std::string> EjecutarEnHijo(const std::function<std::string()>& AAccion,
                                          int ASegundos) {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The child leaves through _exit, so the copy of the test process runs no exit handlers. A
    // failed write ends it with code 1.
    if (pid == 0) {
        close(tubo[0]);
        std::string texto;
        try {
            texto = AAccion();
        } catch (const std::exception& e) {
            texto = std::string("excepción: ") + e.what();
        }
        for (std::size_t escrito = 0; escrito < texto.size();) {
            const ssize_t n = write(tubo[1], texto.data() + escrito, texto.size() - escrito);
            if (n <= 0)
                _exit(1);
            escrito += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(tubo[1]);
    // A single deadline bounds the whole read. Each poll waits only the milliseconds still left,
    // so a child writing in many small pieces cannot extend it.
    const auto plazo = std::chrono::steady_clock::now() + std::chrono::seconds(ASegundos);
    std::string texto;
    bool terminado = false;
    while (!terminado) {
        const auto quedan = std::chrono::duration_cast<std::chrono::milliseconds>(
            plazo - std::chrono::steady_clock::now());
        pollfd p{tubo[0], POLLIN, 0};
        if (quedan.count() <= 0 || poll(&p, 1, static_cast<int>(quedan.count())) == 0)
            break;
        char bloque[4096];
        const ssize_t n = read(tubo[0], bloque, sizeof bloque);
        if (n < 0 && errno == EINTR)
            continue;
        // read returning 0 (the write end closed, normally because the child exited) counts as
        // finished. So does an error other than EINTR, which can leave the text partial. A poll
        // timeout breaks out with terminado still false.
        terminado = n <= 0;
        if (n > 0)
            texto.append(bloque, static_cast<std::size_t>(n));
    }
    close(tubo[0]);
    // Only a child that is still running at the deadline is killed. The wait that follows reaps it
    // in every case.
    if (!terminado)
        kill(pid, SIGKILL);
    int estado = 0;
    while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    if (!terminado)
        return std::nullopt;
    return texto;
}

} // namespace almacora::pruebas
