/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into whole milliseconds, dropping the
 * sub-millisecond rest.
 */
#include "comun/Reloj.h"

#include <ctime>

namespace almacora {

std::uint64_t MilisegundosMonotonicos() {
    timespec ahora{};
    ::clock_gettime(CLOCK_MONOTONIC, &ahora);
    return static_cast<std::uint64_t>(ahora.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ahora.tv_nsec) / 1000000u;
}

} // namespace almacora
