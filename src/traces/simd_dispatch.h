// Which of the trace kernels' loops run: SSE2 loops where the build has
// them, and loops built a second time for AVX2, both chosen at run time by
// the one SIMD path of the process (dsp/simd_path.h). The compiler
// vectorizes them four doubles wide with the same operations per value in
// the same order (no fused multiply-add), so both builds give the same bits.
// The choice is a plain call, not an ifunc: a loader-run resolver would run
// before ThreadSanitizer's runtime is up.
#pragma once

#include "dsp/simd_path.h"

namespace tonarium {

#if defined(__SSE2__) && defined(__x86_64__)
#define TONARIUM_TRACES_AVX2 1
#define TONARIUM_AVX2_TARGET __attribute__((target("avx2")))
#else
#define TONARIUM_TRACES_AVX2 0
#define TONARIUM_AVX2_TARGET
#endif

// Whether the AVX2 builds run: when this build has them and the path every
// kernel follows (TONARIUM_SIMD, set_simd_path(), see dsp/simd_path.h) is
// AVX2's.
inline bool use_avx2()
{
    return TONARIUM_TRACES_AVX2 && simd_path() == SimdPath::avx2;
}

// Whether the SSE2 loops run (in a build that has them): on every path but
// the scalar one.
inline bool use_sse2()
{
    return simd_path() != SimdPath::scalar;
}

}  // namespace tonarium
