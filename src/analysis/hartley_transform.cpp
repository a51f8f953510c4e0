#include "analysis/hartley_transform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <utility>

#include "analysis/hartley_tables.h"
#include "analysis/simd_pair.h"
#include "dsp/simd_path.h"

namespace tonarium {

namespace {

using hartley_tables::sqrt2;

// The twiddle recurrence has a row for each stage up to this length.
constexpr int max_log2_length = hartley_tables::size + 1;

// Reorders the values by bit-reversed index. The index is split into a high
// and a low part, k = hi * 2^lo_bits + lo, whose reversal is
// r = rev(lo) * 2^hi_bits + rev(hi). For a fixed lo the high bits of r are
// those of rev(lo), so k < r holds exactly for the hi below them, and for hi
// equal to them when the low bits say so: each pair is visited once, with no
// test in the loop. The permutation is the one a reversed-carry counter gives.
void bit_reverse(double* x, int n)
{
    const int p = std::countr_zero(static_cast<unsigned>(n));
    const int lo_bits = (p + 1) / 2;
    const int hi_bits = p - lo_bits;
    const int shift = lo_bits - hi_bits;  // 0 or 1
    constexpr int most = 1 << ((max_log2_length + 1) / 2);
    std::array<int, most> lo_table{};
    std::array<int, most> hi_table{};
    int* const rev_lo = lo_table.data();  // reversal over lo_bits bits
    int* const rev_hi = hi_table.data();  // reversal over hi_bits bits
    for (int v = 1; v < (1 << lo_bits); ++v)
        rev_lo[v] = (rev_lo[v >> 1] >> 1) | ((v & 1) << (lo_bits - 1));
    for (int v = 0; v < (1 << hi_bits); ++v)
        rev_hi[v] = rev_lo[v] >> shift;
    for (int lo = 0; lo < (1 << lo_bits); ++lo) {
        const int top = rev_lo[lo] >> shift;  // the high bits of r
        const int r_base = rev_lo[lo] << hi_bits;
        for (int hi = 0; hi < top; ++hi)
            std::swap(x[hi << lo_bits | lo], x[r_base | rev_hi[hi]]);
        const int k = top << lo_bits | lo;
        const int r = r_base | rev_hi[top];
        if (k < r)
            std::swap(x[k], x[r]);
    }
}

// Length-4 transform of x[0], x[q], x[2q], x[3q].
inline void radix4(double* x, int q)
{
    const double f0 = x[0] + x[q];
    const double f1 = x[0] - x[q];
    const double f2 = x[2 * q] + x[3 * q];
    const double f3 = x[2 * q] - x[3 * q];
    x[0] = f0 + f2;
    x[q] = f1 + f3;
    x[2 * q] = f0 - f2;
    x[3 * q] = f1 - f3;
}

// The arithmetic of the length-8 first stage and of the general butterfly is
// written once, for a value type V that is a double or, on x86-64, a register
// holding the values of two (SSE2) or four (AVX2) independent butterflies.
// Lane by lane the register runs exactly the scalar operations in the same
// order, so all give the same bits. They are always inlined, so that in a
// function compiled for AVX2 the four-lane arithmetic becomes AVX2 code.

// Length-8 transform of eight consecutive values, the first stage when log2 n is odd.
template <class V>
[[gnu::always_inline]] inline void radix8(std::array<V, 8>& x)
{
    const V c1 = x[0] - x[1];
    const V s1 = x[0] + x[1];
    const V c2 = x[2] - x[3];
    const V s2 = x[2] + x[3];
    const V f0 = s1 + s2;
    const V f1 = s1 - s2;
    const V g0 = c1 + c2;
    const V g1 = c1 - c2;
    const V s3 = x[4] + x[5];
    const V c3 = x[4] - x[5];
    const V s4 = x[6] + x[7];
    const V c4 = x[6] - x[7];
    const V g2 = sqrt2 * c3;
    const V g3 = sqrt2 * c4;
    const V f2 = s3 + s4;
    const V f3 = s3 - s4;
    x[0] = f0 + f2;
    x[2] = f1 + f3;
    x[4] = f0 - f2;
    x[6] = f1 - f3;
    x[1] = g0 + g2;
    x[3] = g1 + g3;
    x[5] = g0 - g2;
    x[7] = g1 - g3;
}

// The general butterfly on the quarter positions of index i (a) and of its
// mirror j (b) within one group, with the twiddle (c1, s1) of the offset and
// its double and triple angles.
template <class V>
[[gnu::always_inline]] inline void twiddled(std::array<V, 4>& a, std::array<V, 4>& b,
                                            const std::array<V, 6>& w)
{
    const V c1 = w[0], s1 = w[1], c2 = w[2], s2 = w[3], c3 = w[4], s3 = w[5];
    const V t1 = c2 * a[1] + s2 * b[1];
    const V t2 = s2 * a[1] - c2 * b[1];
    const V t3 = c1 * a[2] + s1 * b[2];
    const V t4 = s1 * a[2] - c1 * b[2];
    const V t5 = c3 * a[3] + s3 * b[3];
    const V t6 = s3 * a[3] - c3 * b[3];
    const V p = t3 - t5;
    const V qq = t3 + t5;
    const V r = t4 - t6;
    const V s = t4 + t6;
    const V a0 = a[0];
    const V b0 = b[0];
    a[0] = (a0 + t1) + qq;
    a[2] = (a0 + t1) - qq;
    a[1] = (a0 - t1) - r;
    a[3] = (a0 - t1) + r;
    b[0] = (b0 + t2) + p;
    b[2] = (b0 + t2) - p;
    b[1] = (b0 - t2) + s;
    b[3] = (b0 - t2) - s;
}

// The butterfly at the eighth-turn point of a group, where the twiddle is sqrt(2)/2.
inline void eighth_turn(double* x, int q)
{
    const double g0 = x[0] + x[q];
    const double g1 = x[0] - x[q];
    const double g2 = sqrt2 * x[2 * q];
    const double g3 = sqrt2 * x[3 * q];
    x[0] = g0 + g2;
    x[q] = g1 + g3;
    x[2 * q] = g0 - g2;
    x[3 * q] = g1 - g3;
}

// The twiddles of up to `chunk` consecutive offsets u of one stage, with
// the double and triple angles the butterfly needs. Every group of the stage
// uses the same ones, so they are made once per stage rather than once per
// butterfly, and a table lets two or four neighbouring offsets share vector
// registers.
constexpr int chunk = 256;
struct Twiddles {
    std::array<double, chunk> c1, s1, c2, s2, c3, s3;
};

// The working copies of the tables and the counter of the bisection
// recurrence, carried from one chunk of a stage to the next.
struct Recurrence {
    std::array<double, hartley_tables::size> cw;
    std::array<double, hartley_tables::size> sw;
    unsigned t;
    int k;
};

Recurrence start_recurrence(int k)
{
    Recurrence r{};
    for (int m = 0; m <= k; ++m) {
        r.cw[static_cast<std::size_t>(m)] = hartley_tables::costab[static_cast<std::size_t>(m)];
        r.sw[static_cast<std::size_t>(m)] = hartley_tables::sintab[static_cast<std::size_t>(m)];
    }
    r.k = k;
    return r;
}

// The double and triple angles of a twiddle from its single angle.
template <class V>
[[gnu::always_inline]] inline void multiple_angles(const V& c1, const V& s1, V& c2, V& s2, V& c3,
                                                   V& s3)
{
    c2 = c1 * c1 - s1 * s1;
    s2 = 2.0 * c1 * s1;
    c3 = c2 * c1 - s2 * s1;
    s3 = c2 * s1 + s2 * c1;
}

#if defined(__SSE2__)
// The multiple angles of four twiddles at once, from the first while four
// remain; returns where it stopped.
__attribute__((target("avx2"))) int multiple_angles_quads(Twiddles& tw, int count)
{
    int j = 0;
    for (; j + 3 < count; j += 4) {
        Quad c2;
        Quad s2;
        Quad c3;
        Quad s3;
        const Quad c1 = _mm256_loadu_pd(tw.c1.data() + j);
        const Quad s1 = _mm256_loadu_pd(tw.s1.data() + j);
        multiple_angles(c1, s1, c2, s2, c3, s3);
        _mm256_storeu_pd(tw.c2.data() + j, c2);
        _mm256_storeu_pd(tw.s2.data() + j, s2);
        _mm256_storeu_pd(tw.c3.data() + j, c3);
        _mm256_storeu_pd(tw.s3.data() + j, s3);
    }
    return j;
}
#endif

// Twiddles cos and sin of pi u / (2 quarter) for the next `count` offsets, by
// bisection: each new angle is the mean of two known ones, and halsec[m]
// turns the sum of their sines (cosines) into its sine (cosine).
void next_twiddles(Recurrence& r, Twiddles& tw, int count, SimdPath path)
{
    double* const c1 = tw.c1.data();
    double* const s1 = tw.s1.data();
    for (int j = 0; j < count; ++j) {
        ++r.t;
        const int z = std::countr_zero(r.t);
        const auto m = static_cast<std::size_t>(r.k - z);
        c1[j] = r.cw[m];
        s1[j] = r.sw[m];
        if (m > 1) {
            const int z2 = std::countr_one(r.t >> (z + 2)) + z + 2;
            const auto m2 = static_cast<std::size_t>(r.k - z2);
            r.sw[m] = hartley_tables::halsec[m] * (r.sw[m - 1] + r.sw[m2]);
            r.cw[m] = hartley_tables::halsec[m] * (r.cw[m - 1] + r.cw[m2]);
        }
    }
    int j = 0;
#if defined(__SSE2__)
    if (path == SimdPath::avx2)
        j = multiple_angles_quads(tw, count);
#endif
    static_cast<void>(path);
    for (; j < count; ++j) {
        const auto i = static_cast<std::size_t>(j);
        multiple_angles(tw.c1[i], tw.s1[i], tw.c2[i], tw.s2[i], tw.c3[i], tw.s3[i]);
    }
}

// The first stage when log2 n is odd, on groups of eight consecutive values,
// from the group at g on.
[[gnu::always_inline]] inline void radix8_groups(double* x, int g, int n)
{
    for (; g < n; g += 8) {
        std::array<double, 8> v;
        std::copy_n(x + g, 8, v.begin());
        radix8(v);
        std::copy_n(v.begin(), 8, x + g);
    }
}

#if defined(__SSE2__)
// Two neighbouring groups at once, from the group at g on while two remain;
// returns where it stopped. The loads and stores transpose them so that lane
// 0 holds the first group and lane 1 the second.
[[gnu::always_inline]] inline int radix8_pairs(double* x, int g, int n)
{
    for (; g + 16 <= n; g += 16) {
        std::array<Pair, 8> v;
        for (std::size_t m = 0; m < 8; m += 2) {
            const __m128d first = _mm_loadu_pd(x + g + m);
            const __m128d second = _mm_loadu_pd(x + g + 8 + m);
            v[m] = _mm_unpacklo_pd(first, second);
            v[m + 1] = _mm_unpackhi_pd(first, second);
        }
        radix8(v);
        for (std::size_t m = 0; m < 8; m += 2) {
            _mm_storeu_pd(x + g + m, _mm_unpacklo_pd(v[m], v[m + 1]));
            _mm_storeu_pd(x + g + 8 + m, _mm_unpackhi_pd(v[m], v[m + 1]));
        }
    }
    return g;
}

// Four neighbouring groups at once, lane l holding group g + 8 l. Each load
// brings two values of group g (or g + 8) into the low half and the same two
// of group g + 16 (or g + 24) into the high half, so that one unpack of the
// two makes the lanes of value m and another those of value m + 1; the
// stores undo it.
__attribute__((target("avx2"))) void first_stage_radix8_avx2(double* x, int n)
{
    int g = 0;
    for (; g + 32 <= n; g += 32) {
        std::array<Quad, 8> v;
        for (std::size_t m = 0; m < 8; m += 2) {
            const __m256d even_groups = _mm256_loadu2_m128d(x + g + 16 + m, x + g + m);
            const __m256d odd_groups = _mm256_loadu2_m128d(x + g + 24 + m, x + g + 8 + m);
            v[m] = _mm256_unpacklo_pd(even_groups, odd_groups);
            v[m + 1] = _mm256_unpackhi_pd(even_groups, odd_groups);
        }
        radix8(v);
        for (std::size_t m = 0; m < 8; m += 2) {
            _mm256_storeu2_m128d(x + g + 16 + m, x + g + m, _mm256_unpacklo_pd(v[m], v[m + 1]));
            _mm256_storeu2_m128d(x + g + 24 + m, x + g + 8 + m, _mm256_unpackhi_pd(v[m], v[m + 1]));
        }
    }
    radix8_groups(x, radix8_pairs(x, g, n), n);
}
#endif

void first_stage_radix8(double* x, int n, SimdPath path)
{
#if defined(__SSE2__)
    if (path == SimdPath::avx2) {
        first_stage_radix8_avx2(x, n);
        return;
    }
    if (path == SimdPath::sse2) {
        radix8_groups(x, radix8_pairs(x, 0, n), n);
        return;
    }
#endif
    static_cast<void>(path);
    radix8_groups(x, 0, n);
}

// The twiddle table as six rows: c1, s1, c2, s2, c3, s3.
inline std::array<const double*, 6> rows(const Twiddles& tw)
{
    return {tw.c1.data(), tw.s1.data(), tw.c2.data(), tw.s2.data(), tw.c3.data(), tw.s3.data()};
}

// The general butterflies of one group for the offsets u0 + j .. u0 + count - 1,
// with twiddles j .. count - 1 of the table, one at a time. The butterflies of
// different offsets touch disjoint values, so their order does not matter.
[[gnu::always_inline]] inline void twiddled_singles(double* group, int q, int u0, int j, int count,
                                                    const Twiddles& tw)
{
    const std::array<const double*, 6> table = rows(tw);
    for (; j < count; ++j) {
        const int u = u0 + j;
        double* const a = group + u;
        double* const b = group + q - u;
        std::array<double, 6> w;
        for (std::size_t i = 0; i < 6; ++i)
            w[i] = table[i][j];
        std::array<double, 4> av;
        std::array<double, 4> bv;
        for (std::size_t m = 0; m < 4; ++m) {
            av[m] = a[static_cast<int>(m) * q];
            bv[m] = b[static_cast<int>(m) * q];
        }
        twiddled(av, bv, w);
        for (std::size_t m = 0; m < 4; ++m) {
            a[static_cast<int>(m) * q] = av[m];
            b[static_cast<int>(m) * q] = bv[m];
        }
    }
}

#if defined(__SSE2__)
// As twiddled_singles, two offsets at once while two remain; returns the
// next j. Offsets u and u + 1 are in lanes 0 and 1. The mirrored values of
// u + 1 and u lie side by side in that order, so they are swapped on the way
// in and out.
[[gnu::always_inline]] inline int twiddled_pairs(double* group, int q, int u0, int j, int count,
                                                 const Twiddles& tw)
{
    const std::array<const double*, 6> table = rows(tw);
    const auto swapped = [](__m128d v) { return _mm_shuffle_pd(v, v, 1); };
    for (; j + 1 < count; j += 2) {
        const int u = u0 + j;
        double* const a = group + u;
        double* const b = group + q - u - 1;
        std::array<Pair, 6> w;
        for (std::size_t i = 0; i < 6; ++i)
            w[i] = _mm_loadu_pd(table[i] + j);
        std::array<Pair, 4> av;
        std::array<Pair, 4> bv;
        for (std::size_t m = 0; m < 4; ++m) {
            av[m] = _mm_loadu_pd(a + static_cast<int>(m) * q);
            bv[m] = swapped(_mm_loadu_pd(b + static_cast<int>(m) * q));
        }
        twiddled(av, bv, w);
        for (std::size_t m = 0; m < 4; ++m) {
            _mm_storeu_pd(a + static_cast<int>(m) * q, av[m]);
            _mm_storeu_pd(b + static_cast<int>(m) * q, swapped(bv[m]));
        }
    }
    return j;
}

// Four offsets at once, u .. u + 3 in lanes 0 .. 3; their mirrored values
// lie side by side from u + 3 down to u, so they are reversed on the way in
// and out.
__attribute__((target("avx2"), always_inline)) inline int twiddled_quads(double* group, int q,
                                                                         int u0, int count,
                                                                         const Twiddles& tw)
{
    const std::array<const double*, 6> table = rows(tw);
    constexpr int reverse = 0x1b;  // lanes 3, 2, 1, 0
    int j = 0;
    for (; j + 3 < count; j += 4) {
        const int u = u0 + j;
        double* const a = group + u;
        double* const b = group + q - u - 3;
        std::array<Quad, 6> w;
        for (std::size_t i = 0; i < 6; ++i)
            w[i] = _mm256_loadu_pd(table[i] + j);
        std::array<Quad, 4> av;
        std::array<Quad, 4> bv;
        for (std::size_t m = 0; m < 4; ++m) {
            av[m] = _mm256_loadu_pd(a + static_cast<int>(m) * q);
            bv[m] = _mm256_permute4x64_pd(_mm256_loadu_pd(b + static_cast<int>(m) * q), reverse);
        }
        twiddled(av, bv, w);
        for (std::size_t m = 0; m < 4; ++m) {
            _mm256_storeu_pd(a + static_cast<int>(m) * q, av[m]);
            _mm256_storeu_pd(b + static_cast<int>(m) * q, _mm256_permute4x64_pd(bv[m], reverse));
        }
    }
    return j;
}
#endif

// The first butterflies of a group, whose twiddles are trivial: offset 0 and
// the eighth-turn point.
[[gnu::always_inline]] inline void untwiddled(double* group, int quarter)
{
    radix4(group, quarter);
    eighth_turn(group + quarter / 2, quarter);
}

// One chunk of offsets u0 .. u0 + count - 1 of a stage, in every group of
// 4 quarter values; the first chunk also does the untwiddled butterflies.
template <SimdPath path>
void stage_chunk(double* x, int n, int quarter, int u0, int count, const Twiddles& tw)
{
    for (int b = 0; b < n; b += 4 * quarter) {
        if (u0 == 1)
            untwiddled(x + b, quarter);
        int j = 0;
#if defined(__SSE2__)
        if constexpr (path == SimdPath::sse2)
            j = twiddled_pairs(x + b, quarter, u0, j, count, tw);
#endif
        twiddled_singles(x + b, quarter, u0, j, count, tw);
    }
}

#if defined(__SSE2__)
__attribute__((target("avx2"))) void stage_chunk_avx2(double* x, int n, int quarter, int u0,
                                                      int count, const Twiddles& tw)
{
    for (int b = 0; b < n; b += 4 * quarter) {
        if (u0 == 1)
            untwiddled(x + b, quarter);
        const int quads_end = twiddled_quads(x + b, quarter, u0, count, tw);
        const int j = twiddled_pairs(x + b, quarter, u0, quads_end, count, tw);
        twiddled_singles(x + b, quarter, u0, j, count, tw);
    }
}
#endif

void stage_chunk(double* x, int n, int quarter, int u0, int count, const Twiddles& tw,
                 SimdPath path)
{
#if defined(__SSE2__)
    if (path == SimdPath::avx2) {
        stage_chunk_avx2(x, n, quarter, u0, count, tw);
        return;
    }
    if (path == SimdPath::sse2) {
        stage_chunk<SimdPath::sse2>(x, n, quarter, u0, count, tw);
        return;
    }
#endif
    static_cast<void>(path);
    stage_chunk<SimdPath::scalar>(x, n, quarter, u0, count, tw);
}

}  // namespace

void hartley_transform(double* x, int n)
{
    assert(n >= 4 && n <= max_hartley_length && std::has_single_bit(static_cast<unsigned>(n)));
    const SimdPath path = simd_path();
    bit_reverse(x, n);

    const int p = std::countr_zero(static_cast<unsigned>(n));
    int k = p % 2;
    if (k == 0) {
        for (int g = 0; g < n; g += 4)
            radix4(x + g, 1);
    } else {
        first_stage_radix8(x, n, path);
    }

    // Each stage works group by group, so a group stays in the cache while
    // all its butterflies run.
    Twiddles tw;
    for (int quarter = 1 << k; 4 * quarter < n;) {
        k += 2;
        quarter = 1 << k;
        const int eighth = quarter / 2;

        Recurrence recurrence = start_recurrence(k);
        for (int u0 = 1; u0 < eighth; u0 += chunk) {
            const int count = std::min(chunk, eighth - u0);
            next_twiddles(recurrence, tw, count, path);
            stage_chunk(x, n, quarter, u0, count, tw, path);
        }
    }
}

}  // namespace tonarium
