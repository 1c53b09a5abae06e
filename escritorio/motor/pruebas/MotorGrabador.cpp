// A stand-in engine for the runner's tests. It records what it received and
// behaves as the test asks through environment variables:
//   MOTOR_GRABADOR_REGISTRO  file that receives the arguments, one per line,
//                            each as JSON-escaped text, then "cwd=" and "stdin="
//   MOTOR_GRABADOR_SALIDA    text written to standard output
//   MOTOR_GRABADOR_ERRORES   text written to standard error
//   MOTOR_GRABADOR_CODIGO    exit code (0 when unset)
#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    if (const char* registro = std::getenv("MOTOR_GRABADOR_REGISTRO")) {
        if (FILE* f = std::fopen(registro, "w")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s\n", Escapado(argv[i]).c_str());
            char cwd[4096] = {};
            std::fprintf(f, "cwd=%s\nstdin=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?",
                         EntradaEsNula() ? "nulo" : "otro");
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
