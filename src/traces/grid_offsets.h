// Offsets on a frame grid of `hop` samples, shared by the searches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// The `count` offsets of the grid (as many as `evidence` holds) with the
// most evidence, best first, each at least `spacing` from those before it:
// the direct neighbours of a grid share part of its statistic. Equal
// evidence keeps the lower offset first.
inline std::vector<int> best_spaced_offsets(const std::vector<double>& evidence, int count,
                                            int spacing)
{
    const int hop = static_cast<int>(evidence.size());
    std::vector<int> order(evidence.size());
    for (int o = 0; o < hop; ++o)
        order[static_cast<std::size_t>(o)] = o;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return evidence[static_cast<std::size_t>(a)] > evidence[static_cast<std::size_t>(b)];
    });
    std::vector<int> chosen;
    for (int o : order) {
        if (static_cast<int>(chosen.size()) == count)
            break;
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](int c) { return circular_distance(c, o, hop) < spacing; }))
            chosen.push_back(o);
    }
    return chosen;
}

}  // namespace tonarium
