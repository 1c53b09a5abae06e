// The median the benchmarks report (header-only, as the rest of bench/soporte).
#pragma once

#include <algorithm>
#include <vector>

namespace almacora::bench {

// The middle value, or the mean of the two middle ones; 0 for no values.
template <typename T> double Mediana(std::vector<T> AValores) {
    if (AValores.empty())
        return 0;
    std::sort(AValores.begin(), AValores.end());
    const std::size_t mitad = AValores.size() / 2;
    return AValores.size() % 2
               ? static_cast<double>(AValores[mitad])
               : (static_cast<double>(AValores[mitad - 1]) + static_cast<double>(AValores[mitad])) /
                     2;
}

} // namespace almacora::bench
