// The clock that time-outs and reconnection windows are measured on.
#pragma once

#include <cstdint>

namespace almacora {

// Milliseconds of CLOCK_MONOTONIC: never goes back, whatever the wall clock does.
std::uint64_t MilisegundosMonotonicos();

} // namespace almacora
