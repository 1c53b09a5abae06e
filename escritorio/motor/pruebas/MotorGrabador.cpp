// A stand-in engine for the runner's tests. It records what it received and
// behaves as the test asks through environment variables:
//   MOTOR_GRABADOR_REGISTRO  file that receives the arguments, one per line,
//                            each as JSON-escaped text, then "cwd=", "stdin=" and
//                            "fds=" (the descriptors it was started with)
//   MOTOR_GRABADOR_SALIDA    text written to standard output
//   MOTOR_GRABADOR_ERRORES   text written to standard error
//   MOTOR_GRABADOR_CODIGO    exit code (0 when unset)
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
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
    if (const char* salida = std::getenv("MOTOR_GRABADOR_SALIDA"))
        std::fputs(salida, stdout);
    std::fflush(stdout);
    if (const char* errores = std::getenv("MOTOR_GRABADOR_ERRORES"))
        std::fputs(errores, stderr);
    const char* codigo = std::getenv("MOTOR_GRABADOR_CODIGO");
    return codigo ? std::atoi(codigo) : 0;
}
