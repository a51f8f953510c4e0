#include "traces/near_zero_count.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dsp/robust_z.h"
#include "traces/simd_dispatch.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

// Bands summed side by side: each band's energy is still the sum of its
// squares in order, but the bands' sums do not wait on one another.
constexpr int bands_together = 4;

// Counts of one call, in integers: added to the caller's doubles once at the
// end rather than band by band through memory (the sums are whole numbers,
// exact in either order).
struct Tally {
    int near_zero = 0;
    int eligible = 0;
};

// How many of a band's coefficients lie under its near-zero limit, and the
// band counted, when its energy makes it eligible.
void count_band(const double* c, int band_width, double energy, double min_energy,
                [[maybe_unused]] bool narrow, Tally& total)
{
    if (energy <= min_energy)
        return;
    const double limit = traces_zero_floor + traces_zero_ratio * std::sqrt(energy / band_width);
    int near = 0;
    int i = 0;
#if defined(__SSE2__)
    // Two magnitudes per comparison (the same test, the sign bit cleared).
    const __m128d below = _mm_set1_pd(limit);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    for (; narrow && i + 2 <= band_width; i += 2) {
        const int mask =
            _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(_mm_loadu_pd(c + i), magnitude), below));
        near += (mask & 1) + (mask >> 1);
    }
#endif
    for (; i < band_width; ++i)
        near += std::abs(c[i]) < limit ? 1 : 0;
    total.near_zero += near;
    total.eligible += band_width;
}

// Four bands' energies, each summed over its coefficients in order.
void sum_four_bands(const double* c, int band_width, double energy[bands_together])
{
    for (int i = 0; i < band_width; ++i)
        for (int b = 0; b < bands_together; ++b) {
            const double v = c[b * band_width + i];
            energy[b] += v * v;
        }
}

#if TONARIUM_TRACES_AVX2
// Coefficients i..i+3 of four bands, rows to columns: column k holds
// coefficient i + k of bands 0..3, one band per lane.
struct Columns {
    __m256d k[4];
};

TONARIUM_AVX2_TARGET Columns columns(const double* c, int band_width, int i)
{
    const __m256d r0 = _mm256_loadu_pd(c + i);
    const __m256d r1 = _mm256_loadu_pd(c + band_width + i);
    const __m256d r2 = _mm256_loadu_pd(c + 2 * band_width + i);
    const __m256d r3 = _mm256_loadu_pd(c + 3 * band_width + i);
    const __m256d lo01 = _mm256_unpacklo_pd(r0, r1);  // r0[0] r1[0] r0[2] r1[2]
    const __m256d hi01 = _mm256_unpackhi_pd(r0, r1);  // r0[1] r1[1] r0[3] r1[3]
    const __m256d lo23 = _mm256_unpacklo_pd(r2, r3);
    const __m256d hi23 = _mm256_unpackhi_pd(r2, r3);
    return {{_mm256_permute2f128_pd(lo01, lo23, 0x20), _mm256_permute2f128_pd(hi01, hi23, 0x20),
             _mm256_permute2f128_pd(lo01, lo23, 0x31), _mm256_permute2f128_pd(hi01, hi23, 0x31)}};
}

// sum_four_bands and count_band for four bands whose width is a multiple of
// four, one band per lane throughout: each lane sums its band's squares in
// order, its limit is computed as count_band computes it (square root and
// division are exact to the last bit in any width), and the comparisons are
// made in every band and kept in the eligible ones, without a branch.
TONARIUM_AVX2_TARGET void count_four_bands_avx2(const double* c, int band_width, double min_energy,
                                                Tally& total)
{
    __m256d energy = _mm256_setzero_pd();
    for (int i = 0; i < band_width; i += 4) {
        const Columns col = columns(c, band_width, i);
        for (const __m256d k : col.k)
            energy = _mm256_add_pd(energy, _mm256_mul_pd(k, k));
    }
    const __m256d limits =
        _mm256_add_pd(_mm256_set1_pd(traces_zero_floor),
                      _mm256_mul_pd(_mm256_set1_pd(traces_zero_ratio),
                                    _mm256_sqrt_pd(_mm256_div_pd(
                                        energy, _mm256_set1_pd(static_cast<double>(band_width))))));
    // Eligible unless energy <= min_energy, as count_band skips.
    const __m256d eligible = _mm256_cmp_pd(energy, _mm256_set1_pd(min_energy), _CMP_NLE_UQ);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    // A lane that passes the test is all ones, -1 as an integer.
    __m256i passed = _mm256_setzero_si256();
    for (int i = 0; i < band_width; i += 4) {
        const Columns col = columns(c, band_width, i);
        for (const __m256d k : col.k)
            passed =
                _mm256_sub_epi64(passed, _mm256_castpd_si256(_mm256_cmp_pd(
                                             _mm256_and_pd(k, magnitude), limits, _CMP_LT_OQ)));
    }
    passed = _mm256_and_si256(passed, _mm256_castpd_si256(eligible));
    alignas(32) long long lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), passed);
    total.near_zero += static_cast<int>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    total.eligible +=
        band_width * __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(eligible)));
}
#endif

// Single precision. A band's energy, for widths that are a multiple of
// eight: lane l sums the squares of coefficients l, l + 8, ... in order,
// and the eight lanes are added as the tree
// ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)), which the AVX2 build
// below makes for eight bands at once. Other widths sum in order.
constexpr int float_lanes = 8;

float band_energy_float(const float* c, int band_width)
{
    if (band_width % float_lanes != 0) {
        float energy = 0.0f;
        for (int i = 0; i < band_width; ++i)
            energy += c[i] * c[i];
        return energy;
    }
    float l[float_lanes] = {};
    for (int i = 0; i < band_width; i += float_lanes)
        for (int k = 0; k < float_lanes; ++k)
            l[k] += c[i + k] * c[i + k];
    return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
}

struct FloatLimits {
    float floor = static_cast<float>(traces_zero_floor);
    float ratio = static_cast<float>(traces_zero_ratio);
    float min_energy;
    float width;
};

FloatLimits float_limits(int band_width)
{
    FloatLimits f;
    f.min_energy = static_cast<float>(traces_min_band_rms * traces_min_band_rms * band_width);
    f.width = static_cast<float>(band_width);
    return f;
}

void count_band_float(const float* c, int band_width, const FloatLimits& f, Tally& total)
{
    const float energy = band_energy_float(c, band_width);
    if (energy <= f.min_energy)
        return;
    const float limit = f.floor + f.ratio * std::sqrt(energy / f.width);
    int near = 0;
    for (int i = 0; i < band_width; ++i)
        near += std::abs(c[i]) < limit ? 1 : 0;
    total.near_zero += near;
    total.eligible += band_width;
}

#if TONARIUM_TRACES_AVX2
// Eight bands of a width that is a multiple of eight: the lanes of each
// band's energy as count_band_float sums them, the eight trees at once
// (horizontal adds pair neighbouring lanes as the tree does), the limits by
// the same operations, and the comparisons.
TONARIUM_AVX2_TARGET void count_eight_bands_avx2(const float* c, int band_width,
                                                 const FloatLimits& f, Tally& total)
{
    __m256 lanes[float_lanes];
    for (int b = 0; b < float_lanes; ++b) {
        __m256 sum = _mm256_setzero_ps();
        for (int i = 0; i < band_width; i += float_lanes) {
            const __m256 v = _mm256_loadu_ps(c + b * band_width + i);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(v, v));
        }
        lanes[b] = sum;
    }
    // hadd(a, b) holds a0+a1, a2+a3, b0+b1, b2+b3 in each 128-bit half.
    const __m256 p01 = _mm256_hadd_ps(lanes[0], lanes[1]);
    const __m256 p23 = _mm256_hadd_ps(lanes[2], lanes[3]);
    const __m256 p45 = _mm256_hadd_ps(lanes[4], lanes[5]);
    const __m256 p67 = _mm256_hadd_ps(lanes[6], lanes[7]);
    // Bands 0..3, then 4..7: (l0+l1)+(l2+l3) in the low half, (l4+l5)+(l6+l7)
    // in the high half.
    const __m256 q0 = _mm256_hadd_ps(p01, p23);
    const __m256 q1 = _mm256_hadd_ps(p45, p67);
    const __m256 energy =
        _mm256_add_ps(_mm256_permute2f128_ps(q0, q1, 0x20), _mm256_permute2f128_ps(q0, q1, 0x31));
    const __m256 limits = _mm256_add_ps(
        _mm256_set1_ps(f.floor),
        _mm256_mul_ps(_mm256_set1_ps(f.ratio),
                      _mm256_sqrt_ps(_mm256_div_ps(energy, _mm256_set1_ps(f.width)))));
    // An ineligible band's limit becomes zero, which no magnitude is below:
    // its comparisons count nothing, without a branch.
    const __m256 eligible = _mm256_cmp_ps(energy, _mm256_set1_ps(f.min_energy), _CMP_NLE_UQ);
    alignas(32) float limit[float_lanes];
    _mm256_store_ps(limit, _mm256_and_ps(limits, eligible));
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256i passed = _mm256_setzero_si256();
    for (int b = 0; b < float_lanes; ++b) {
        const __m256 below = _mm256_set1_ps(limit[b]);
        for (int i = 0; i < band_width; i += float_lanes) {
            const __m256 v = _mm256_and_ps(_mm256_loadu_ps(c + b * band_width + i), magnitude);
            passed =
                _mm256_sub_epi32(passed, _mm256_castps_si256(_mm256_cmp_ps(v, below, _CMP_LT_OQ)));
        }
    }
    alignas(32) int counts[float_lanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), passed);
    for (const int n : counts)
        total.near_zero += n;
    total.eligible +=
        band_width * __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(eligible)));
}
#endif

}  // namespace

void count_near_zero_float(const float* coefficients, int count, int band_width,
                           NearZeroCount& counted)
{
    Tally total;
    const FloatLimits limits = float_limits(band_width);
    int start = 0;
#if TONARIUM_TRACES_AVX2
    if (band_width % float_lanes == 0 && use_avx2())
        for (; start + float_lanes * band_width <= count; start += float_lanes * band_width)
            count_eight_bands_avx2(coefficients + start, band_width, limits, total);
#endif
    for (; start + band_width <= count; start += band_width)
        count_band_float(coefficients + start, band_width, limits, total);
    counted.near_zero += total.near_zero;
    counted.eligible += total.eligible;
}

void count_near_zero(const double* coefficients, int count, int band_width, NearZeroCount& counted)
{
    Tally total;
    const double min_energy = traces_min_band_rms * traces_min_band_rms * band_width;
    [[maybe_unused]] const bool wide = band_width % 4 == 0 && use_avx2();
    const bool narrow = use_sse2();
    int start = 0;
    for (; start + bands_together * band_width <= count; start += bands_together * band_width) {
        const double* c = coefficients + start;
        double energy[bands_together] = {};
#if TONARIUM_TRACES_AVX2
        if (wide) {
            count_four_bands_avx2(c, band_width, min_energy, total);
            continue;
        }
#endif
        sum_four_bands(c, band_width, energy);
        for (int b = 0; b < bands_together; ++b)
            count_band(c + b * band_width, band_width, energy[b], min_energy, narrow, total);
    }
    for (; start + band_width <= count; start += band_width) {
        const double* c = coefficients + start;
        double energy = 0.0;
        for (int i = 0; i < band_width; ++i)
            energy += c[i] * c[i];
        count_band(c, band_width, energy, min_energy, narrow, total);
    }
    counted.near_zero += total.near_zero;
    counted.eligible += total.eligible;
}

double z_against_counts(double share, const std::vector<NearZeroCount>& references, double& centre)
{
    std::vector<double> shares;
    double eligible = 0.0;
    for (const NearZeroCount& c : references) {
        shares.push_back(near_zero_share(c));
        eligible += c.eligible;
    }
    eligible /= static_cast<double>(references.size());
    const ShareSpread spread = spread_of_shares(shares, eligible);
    centre = spread.centre;
    return robust_z(share, spread);
}

}  // namespace tonarium
