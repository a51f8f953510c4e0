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

}  // namespace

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
