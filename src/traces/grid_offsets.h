// Offsets on a frame grid of `hop` samples, shared by the searches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tonarium {

// Non-negative remainder.
inline int wrap(std::int64_t value, int hop)
{
    const std::int64_t r = value % hop;
    return static_cast<int>(r < 0 ? r + hop : r);
}

// How far apart two offsets lie on the circle of `hop` offsets.
inline int circular_distance(int a, int b, int hop)
{
    const int d = std::abs(a - b) % hop;
    return std::min(d, hop - d);
}

}  // namespace tonarium
