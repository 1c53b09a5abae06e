// A stand-in engine for the runner's tests. It records what it received and
// behaves as the test asks through environment variables:
//   MOTOR_GRABADOR_REGISTRO  file that receives the arguments, one per line,
//                            each as JSON-escaped text, then "cwd=", "stdin=" and
//                            "fds=" (the descriptors it was started with)
//   MOTOR_GRABADOR_SALIDA    text written to standard output
//   MOTOR_GRABADOR_ERRORES   text written to standard error
//   MOTOR_GRABADOR_CODIGO    exit code (0 when unset)
//   MOTOR_GRABADOR_SIN_FIN   never ends by itself (two minutes at most): starts a
//                            child that waits too, writes "<pid> <child pid>" to
//                            this file, and waits
//   MOTOR_GRABADOR_SIN_TERM  with SIN_FIN: both ignore SIGTERM
//   MOTOR_GRABADOR_SESION    with SIN_FIN: the child leaves for a session (and
//                            group) of its own
//   MOTOR_GRABADOR_HUERFANO  starts a child that leaves for a session of its
//                            own, ignores SIGTERM and SIGHUP, writes its pid to
//                            this file and waits; the engine itself ends at once
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Escapado(const char* ATexto) {
    std::string salida = "\"";
    for (const char* p = ATexto; *p; ++p) {
        if (*p == '"' || *p == '\\')
            salida += '\\';
        salida += *p;
    }
    return salida + "\"";
}

bool EntradaEsNula() {
    struct stat entrada {
    }, nulo{};
    return fstat(STDIN_FILENO, &entrada) == 0 && stat("/dev/null", &nulo) == 0 &&
           S_ISCHR(entrada.st_mode) && entrada.st_rdev == nulo.st_rdev;
}

// The open descriptors, listed before this program opens any of its own.
std::string DescriptoresAbiertos() {
    std::string lista;
    DIR* carpeta = opendir("/proc/self/fd");
    if (!carpeta)
        return "?";
    while (const dirent* entrada = readdir(carpeta)) {
        if (entrada->d_name[0] == '.' || std::atoi(entrada->d_name) == dirfd(carpeta))
            continue;
        lista += (lista.empty() ? "" : " ") + std::string(entrada->d_name);
    }
    closedir(carpeta);
    return lista;
}

// Waits two minutes at most, so a test that loses track of it leaves nothing for long.
void EsperarSinFin() {
    for (int i = 0; i < 1200; ++i)
        usleep(100 * 1000);
}

void SinFin(const char* AArchivoPids) {
    if (std::getenv("MOTOR_GRABADOR_SIN_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    const pid_t hijo = fork();
    if (hijo == 0) {
        if (std::getenv("MOTOR_GRABADOR_SESION"))
            setsid();
        EsperarSinFin();
        _exit(0);
    }
    const std::string temporal = std::string(AArchivoPids) + ".tmp";
    if (FILE* f = std::fopen(temporal.c_str(), "w")) {
        std::fprintf(f, "%d %d", static_cast<int>(getpid()), static_cast<int>(hijo));
        std::fclose(f);
        std::rename(temporal.c_str(), AArchivoPids);
    }
    EsperarSinFin();
}

void EscribirPid(const char* AArchivo, pid_t APid) {
    const std::string temporal = std::string(AArchivo) + ".tmp";
    if (FILE* f = std::fopen(temporal.c_str(), "w")) {
        std::fprintf(f, "%d", static_cast<int>(APid));
        std::fclose(f);
        std::rename(temporal.c_str(), AArchivo);
    }
}

// A descendant that escapes the engine's group, as a daemon would.
void DejarHuerfano(const char* AArchivoPid) {
    if (fork() == 0) {
        setsid();
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        EscribirPid(AArchivoPid, getpid());
        EsperarSinFin();
        _exit(0);
    }
    for (int i = 0; i < 3000 && access(AArchivoPid, F_OK) != 0; ++i)
        usleep(10 * 1000);
}

} // namespace

int main(int argc, char** argv) {
    const std::string descriptores = DescriptoresAbiertos();
    if (const char* registro = std::getenv("MOTOR_GRABADOR_REGISTRO")) {
        if (FILE* f = std::fopen(registro, "w")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s\n", Escapado(argv[i]).c_str());
            char cwd[4096] = {};
            std::fprintf(f, "cwd=%s\nstdin=%s\nfds=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?",
                         EntradaEsNula() ? "nulo" : "otro", descriptores.c_str());
            std::fclose(f);
        }
    }
    if (const char* huerfano = std::getenv("MOTOR_GRABADOR_HUERFANO"))
        DejarHuerfano(huerfano);
    if (const char* pids = std::getenv("MOTOR_GRABADOR_SIN_FIN"))
        SinFin(pids);
    if (const char* salida = std::getenv("MOTOR_GRABADOR_SALIDA"))
        std::fputs(salida, stdout);
    std::fflush(stdout);
    if (const char* errores = std::getenv("MOTOR_GRABADOR_ERRORES"))
        std::fputs(errores, stderr);
    const char* codigo = std::getenv("MOTOR_GRABADOR_CODIGO");
    return codigo ? std::atoi(codigo) : 0;
}
