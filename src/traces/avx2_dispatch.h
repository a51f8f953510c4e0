// Loops built a second time for AVX2 and chosen at run time. The compiler
// vectorizes them four doubles wide with the same operations per value in
// the same order (no fused multiply-add), so both builds give the same bits.
// The choice is a plain call, not an ifunc: a loader-run resolver would run
// before ThreadSanitizer's runtime is up.
#pragma once

#include <atomic>

namespace tonarium {

#if defined(__SSE2__) && defined(__x86_64__)
#define TONARIUM_TRACES_AVX2 1
#define TONARIUM_AVX2_TARGET __attribute__((target("avx2")))
#else
#define TONARIUM_TRACES_AVX2 0
#define TONARIUM_AVX2_TARGET
#endif

// Whether this build and processor can run the AVX2 builds. A build without
// SSE2 (which checks the plain code) never can.
inline bool avx2_supported()
{
#if TONARIUM_TRACES_AVX2
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

// For tests that compare the builds: false keeps to the baseline builds.
// Not to be changed while another thread searches.
inline std::atomic<bool>& avx2_allowed()
{
    static std::atomic<bool> allowed{true};
    return allowed;
}

// Whether the AVX2 builds run.
inline bool use_avx2()
{
    return avx2_supported() && avx2_allowed().load(std::memory_order_relaxed);
}

}  // namespace tonarium
