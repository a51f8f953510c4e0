#include "dsp/simd_path.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace tonarium {

namespace {

SimdPath supported_on_this_processor()
{
#if defined(__SSE2__)
    // Every processor that runs an SSE2 build has SSE2. The check for AVX2
    // also asks whether the operating system saves the 256-bit registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return SimdPath::avx2;
    return SimdPath::sse2;
#else
    return SimdPath::scalar;
#endif
}

SimdPath capped(SimdPath wanted)
{
    return std::min(wanted, best_simd_path());
}

SimdPath from_environment()
{
    const char* value = std::getenv("TONARIUM_SIMD");
    if (value != nullptr) {
        if (const std::optional<SimdPath> wanted = parse_simd_path(value))
            return capped(*wanted);
    }
    return best_simd_path();
}

// Read on every call of a kernel, possibly from several threads at once.
std::atomic<SimdPath>& chosen()
{
    static std::atomic<SimdPath> path{from_environment()};
    return path;
}

}  // namespace

SimdPath best_simd_path()
{
    static const SimdPath best = supported_on_this_processor();
    return best;
}

SimdPath simd_path()
{
    return chosen().load(std::memory_order_relaxed);
}

void set_simd_path(SimdPath path)
{
    chosen().store(capped(path), std::memory_order_relaxed);
}

const char* simd_path_name(SimdPath path)
{
    switch (path) {
    case SimdPath::scalar:
        return "scalar";
    case SimdPath::sse2:
        return "sse2";
    case SimdPath::avx2:
        return "avx2";
    }
    return "scalar";
}

std::optional<SimdPath> parse_simd_path(std::string_view name)
{
    for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
        if (name == simd_path_name(path))
            return path;
    }
    return std::nullopt;
}

}  // namespace tonarium
