// Two or four doubles that run through the same arithmetic side by side.
// GCC's vector extension gives each lane exactly the operations of a double,
// so code written for a Pair or a Quad gives, lane by lane, the bits of the
// scalar code.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dsp/simd_path.h"

namespace tonarium {

// Unlike __m128d it carries no aliasing attribute, so it can be the element
// type of a std::array.
typedef double Pair __attribute__((vector_size(16)));
using PairMask = decltype(Pair{} < Pair{});  // all ones in a lane where a comparison holds

// Four lanes, one AVX register. Only functions compiled for AVX2 (with
// __attribute__((target("avx2")))) may hold one, and none passes one by value
// across a call, whose convention would differ between the two.
typedef double Quad __attribute__((vector_size(32)));

// Lane by lane the same choice as std::max(a, b) and std::min(a, b). The
// plain path writes it as that comparison; the vector paths use SSE2's maxpd
// and minpd with the operands in the order that makes the same choice.
template <SimdPath path>
inline Pair lane_max(Pair a, Pair b)
{
#if defined(__SSE2__)
    if constexpr (path != SimdPath::scalar)
        return _mm_max_pd(b, a);
#endif
    return a < b ? b : a;
}

template <SimdPath path>
inline Pair lane_min(Pair a, Pair b)
{
#if defined(__SSE2__)
    if constexpr (path != SimdPath::scalar)
        return _mm_min_pd(b, a);
#endif
    return b < a ? b : a;
}

}  // namespace tonarium
