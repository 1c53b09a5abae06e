#include "escritorio/motor/RestosMotor.h"

#include "comun/Archivos.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace almacora {

namespace {

constexpr std::string_view ClaveMarca = "ALMACORA_TRABAJO_MOTOR=";

struct TProceso {
    char Estado = '?';
    pid_t Padre = 0;
    pid_t Grupo = 0;
};

std::optional<TProceso> LeerProceso(pid_t APid) {
    std::ifstream archivo("/proc/" + std::to_string(APid) + "/stat");
    std::string linea;
    if (!std::getline(archivo, linea))
        return std::nullopt;
    // The command name in parentheses may hold anything, spaces included.
    const auto cierre = linea.rfind(')');
    if (cierre == std::string::npos || cierre + 2 >= linea.size())
        return std::nullopt;
    std::istringstream resto(linea.substr(cierre + 2));
    TProceso proceso;
    resto >> proceso.Estado >> proceso.Padre >> proceso.Grupo;
    if (!resto)
        return std::nullopt;
    return proceso;
}

// The environment a process started with; empty for a zombie or another user's.
bool LlevaMarca(pid_t APid, const std::string& AMarca) {
    std::ifstream archivo("/proc/" + std::to_string(APid) + "/environ", std::ios::binary);
    const std::string entorno =
        std::string(1, '\0') + std::string(std::istreambuf_iterator<char>(archivo), {}) + '\0';
    return entorno.find(std::string(1, '\0') + AMarca + '\0') != std::string::npos;
}

std::vector<pid_t> Procesos() {
    std::vector<pid_t> procesos;
    std::error_code error;
    for (const auto& entrada : std::filesystem::directory_iterator("/proc", error)) {
        const std::string nombre = entrada.path().filename().string();
        if (!nombre.empty() && nombre.find_first_not_of("0123456789") == std::string::npos)
            procesos.push_back(static_cast<pid_t>(std::atol(nombre.c_str())));
    }
    return procesos;
}

} // namespace

namespace {
std::mutex MutexAdopcion;
int TrabajosQueAdoptan = 0; // jobs running now; the first turns adoption on, the last off
} // namespace

// Without the call (a kernel older than 3.4) what leaves the group still goes
// to init; the mark then reaches it while it lives.
TAdopcionDescendientes::TAdopcionDescendientes() {
    std::lock_guard bloqueo(MutexAdopcion);
    if (TrabajosQueAdoptan++ == 0)
        prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L);
}

TAdopcionDescendientes::~TAdopcionDescendientes() {
    std::lock_guard bloqueo(MutexAdopcion);
    if (--TrabajosQueAdoptan == 0)
        prctl(PR_SET_CHILD_SUBREAPER, 0L, 0L, 0L, 0L);
}

std::string NuevaMarcaTrabajo() {
    return std::string(ClaveMarca) + NuevoGuid();
}

std::vector<std::string> EntornoConMarca(const std::string& AMarca) {
    std::vector<std::string> entorno;
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with(ClaveMarca))
            entorno.emplace_back(*variable);
    entorno.push_back(AMarca);
    return entorno;
}

void TerminarRestos(pid_t AGrupo, const std::string& AMarca) {
    // The engine is not reaped yet, so its number, and its group's, are
    // still its own: nothing else can carry them.
    if (AGrupo > 0)
        kill(-AGrupo, SIGKILL);
    const pid_t propio = getpid();
    std::set<pid_t> vistos;
    for (int ronda = 0; ronda < 200; ++ronda) {
        bool quedan = false;
        for (const pid_t pid : Procesos()) {
            if (pid == AGrupo || pid == propio)
                continue; // the engine itself is its runner's to reap
            const auto proceso = LeerProceso(pid);
            if (!proceso)
                continue;
            const bool delTrabajo = (AGrupo > 0 && proceso->Grupo == AGrupo) || vistos.count(pid);
            if (proceso->Estado == 'Z') {
                // A zombie's environment is gone: it is the job's when it was
                // seen alive or is still in the engine's group. Once its
                // parent is gone too it is this process's child to reap.
                if (delTrabajo && proceso->Padre == propio)
                    waitpid(pid, nullptr, WNOHANG);
                else if (delTrabajo)
                    quedan = true;
                continue;
            }
            if (delTrabajo || LlevaMarca(pid, AMarca)) {
                vistos.insert(pid);
                kill(pid, SIGKILL);
                quedan = true;
            }
        }
        if (!quedan)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace almacora
