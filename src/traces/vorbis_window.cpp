#include "traces/vorbis_window.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace tonarium {

std::vector<double> vorbis_window(int half)
{
    std::vector<double> w(2 * static_cast<std::size_t>(half));
    for (int n = 0; n < 2 * half; ++n) {
        const double inner = std::sin(std::numbers::pi * (n + 0.5) / (2.0 * half));
        w[static_cast<std::size_t>(n)] = std::sin(0.5 * std::numbers::pi * inner * inner);
    }
    return w;
}

}  // namespace tonarium
