// What an engine leaves behind. Salariano is the child subreaper of its
// engines: a descendant that leaves the engine's process group (setsid, a
// daemon's double fork) comes back to Salariano when its parent dies instead
// of going to init, and carries the job's mark in its environment, so the job
// can end it. Only the runner uses this.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace almacora {

// While one lives, this process is the child subreaper of its descendants.
// Outside jobs it is not, so what the desktop opener hands off goes to init
// as usual instead of staying here as a zombie nobody waits for.
class TAdopcionDescendientes {
public:
    TAdopcionDescendientes();
    ~TAdopcionDescendientes();
    TAdopcionDescendientes(const TAdopcionDescendientes&) = delete;
    TAdopcionDescendientes& operator=(const TAdopcionDescendientes&) = delete;
};

// A new mark, "ALMACORA_TRABAJO_MOTOR=<GUID>", and the environment to start
// an engine with: this process's own with the mark added (an inherited mark
// replaced).
std::string NuevaMarcaTrabajo();
std::vector<std::string> EntornoConMarca(const std::string& AMarca);

// Ends what is left of a job whose engine (the leader of group AGrupo) has
// ended and is not reaped yet: SIGKILL to the group and to every process that
// carries AMarca, and reaps those of them that became this process's children.
// Bounded: a process that will not die within about two seconds is left.
void TerminarRestos(pid_t AGrupo, const std::string& AMarca);

} // namespace almacora
