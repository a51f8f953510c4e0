#include "traces/hybrid_filterbank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "traces/simd_dispatch.h"

#if TONARIUM_TRACES_AVX2
#include <immintrin.h>
#endif

namespace tonarium {
namespace {

constexpr int n18 = lines_per_subband;
constexpr int bands = polyphase_bands;

// Aliasing-reduction coefficients c_i of the codec; each butterfly rotates by
// cs = 1 / sqrt(1 + c^2), ca = c / sqrt(1 + c^2).
constexpr std::array<double, 8> alias_c = {-0.6,   -0.535, -0.33,   -0.185,
                                           -0.095, -0.041, -0.0142, -0.0037};

}  // namespace

HybridFilterbank make_hybrid_filterbank()
{
    HybridFilterbank bank{};
    bank.polyphase = make_polyphase_analysis(design_prototype(prototype_kaiser_beta));
    const double scale = std::sqrt(2.0 / n18);
    for (int j = 0; j < n18; ++j)
        for (int k = 0; k < n18; ++k)
            bank.dct4[static_cast<std::size_t>(j * n18 + k)] =
                scale * std::cos(std::numbers::pi / n18 * (j + 0.5) * (k + 0.5));
    for (int i = 0; i < 2 * n18; ++i)
        bank.window[static_cast<std::size_t>(i)] = std::sin(std::numbers::pi / 36.0 * (i + 0.5));
    for (std::size_t i = 0; i < 8; ++i) {
        const double root = std::sqrt(1.0 + alias_c[i] * alias_c[i]);
        bank.butterfly_cs[i] = 1.0 / root;
        bank.butterfly_ca[i] = alias_c[i] / root;
    }
    return bank;
}

namespace {

// The encoder's butterflies across each subband boundary (the decoder
// applies the inverse rotation).
template <class Real, class Bank>
__attribute__((always_inline)) inline void butterflies(const Bank& bank, Real* lines)
{
    for (int band = 1; band < bands; ++band) {
        for (std::size_t i = 0; i < 8; ++i) {
            Real& upper = lines[band * n18 - 1 - static_cast<int>(i)];
            Real& lower = lines[band * n18 + static_cast<int>(i)];
            const Real u = upper;
            const Real l = lower;
            upper = u * bank.butterfly_cs[i] + l * bank.butterfly_ca[i];
            lower = l * bank.butterfly_cs[i] - u * bank.butterfly_ca[i];
        }
    }
}

// The lines of a granule in double precision or (for the first pass) in
// single, the loops over the subbands contiguous, which vectorizes: inlined
// into the plain builds and the AVX2 build of the single-precision one.
template <class Real, class Bank>
__attribute__((always_inline)) inline void lines_of(const Bank& bank, const Real* subbands,
                                                    std::ptrdiff_t row_stride, Real* lines,
                                                    Real* scratch)
{
    // Fold the 36 windowed samples of every subband to 18 (as in mdct()),
    // laid out [j][band] so the loops over bands are contiguous.
    Real* fold = scratch;  // 18 x 32
    constexpr int q = n18 / 2;
    const auto& w = bank.window;
    auto sample = [&](int row, int band) {
        const Real v = subbands[row * row_stride + band];
        return (band & 1) != 0 && (row & 1) != 0 ? -v : v;
    };
    for (int n = 0; n < q; ++n) {
        const int c = 3 * q - 1 - n;
        const int d = 3 * q + n;
        const int b = n18 - 1 - n;
        for (int band = 0; band < bands; ++band) {
            fold[n * bands + band] = -sample(c, band) * w[static_cast<std::size_t>(c)] -
                                     sample(d, band) * w[static_cast<std::size_t>(d)];
            fold[(q + n) * bands + band] = sample(n, band) * w[static_cast<std::size_t>(n)] -
                                           sample(b, band) * w[static_cast<std::size_t>(b)];
        }
    }
    // Line k of every subband: a sum over j in order, from zero.
    for (int k = 0; k < n18; ++k) {
        Real sum[bands];
        for (int band = 0; band < bands; ++band)
            sum[band] = 0;
        for (int j = 0; j < n18; ++j) {
            const Real c = bank.dct4[static_cast<std::size_t>(j * n18 + k)];
            const Real* in = fold + j * bands;
            for (int band = 0; band < bands; ++band)
                sum[band] += c * in[band];
        }
        for (int band = 0; band < bands; ++band)
            lines[band * n18 + k] = sum[band];
    }
    butterflies(bank, lines);
}

void lines_plain(const HybridFilterbank& bank, const double* subbands, std::ptrdiff_t row_stride,
                 double* lines, double* scratch)
{
    lines_of(bank, subbands, row_stride, lines, scratch);
}

void lines_plain_float(const HybridFilterbankFloat& bank, const float* subbands,
                       std::ptrdiff_t row_stride, float* lines, float* scratch)
{
    lines_of(bank, subbands, row_stride, lines, scratch);
}

#if TONARIUM_TRACES_AVX2
// lines_of in single precision, eight subbands to a register, as
// lines_avx2 below does in double with four.
TONARIUM_AVX2_TARGET __m256 subband_samples8(const float* subbands, std::ptrdiff_t row_stride,
                                             int row, int band)
{
    const __m256 v = _mm256_loadu_ps(subbands + row * row_stride + band);
    return (row & 1) != 0
               ? _mm256_xor_ps(v, _mm256_set_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f))
               : v;
}

TONARIUM_AVX2_TARGET void lines_avx2_float(const HybridFilterbankFloat& bank, const float* subbands,
                                           std::ptrdiff_t row_stride, float* lines, float* scratch)
{
    constexpr int groups = bands / 8;
    float* fold = scratch;                // 18 x 32
    float* sums = scratch + n18 * bands;  // 18 x 32, line k of every subband
    constexpr int q = n18 / 2;
    const auto& w = bank.window;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int n = 0; n < q; ++n) {
        const int c = 3 * q - 1 - n;
        const int d = 3 * q + n;
        const int b = n18 - 1 - n;
        const __m256 wc = _mm256_set1_ps(w[static_cast<std::size_t>(c)]);
        const __m256 wd = _mm256_set1_ps(w[static_cast<std::size_t>(d)]);
        const __m256 wn = _mm256_set1_ps(w[static_cast<std::size_t>(n)]);
        const __m256 wb = _mm256_set1_ps(w[static_cast<std::size_t>(b)]);
        for (int band = 0; band < bands; band += 8) {
            const __m256 sc = subband_samples8(subbands, row_stride, c, band);
            const __m256 sd = subband_samples8(subbands, row_stride, d, band);
            const __m256 sn = subband_samples8(subbands, row_stride, n, band);
            const __m256 sb = subband_samples8(subbands, row_stride, b, band);
            _mm256_storeu_ps(
                fold + n * bands + band,
                _mm256_sub_ps(_mm256_mul_ps(_mm256_xor_ps(sc, sign), wc), _mm256_mul_ps(sd, wd)));
            _mm256_storeu_ps(fold + (q + n) * bands + band,
                             _mm256_sub_ps(_mm256_mul_ps(sn, wn), _mm256_mul_ps(sb, wb)));
        }
    }
    for (int k = 0; k < n18; ++k) {
        __m256 sum[groups];
        for (__m256& v : sum)
            v = _mm256_setzero_ps();
        for (int j = 0; j < n18; ++j) {
            const __m256 c = _mm256_set1_ps(bank.dct4[static_cast<std::size_t>(j * n18 + k)]);
            const float* in = fold + j * bands;
            for (int g = 0; g < groups; ++g)
                sum[g] = _mm256_add_ps(sum[g], _mm256_mul_ps(c, _mm256_loadu_ps(in + 8 * g)));
        }
        for (int g = 0; g < groups; ++g)
            _mm256_storeu_ps(sums + k * bands + 8 * g, sum[g]);
    }
    // The butterflies while line k of every subband lies in a row, eight
    // boundaries at a time: butterfly i across the boundary below subband b
    // joins line 17 - i of b - 1 and line i of b. Each touches lines of its
    // own, so any order gives the same values.
    for (std::size_t i = 0; i < 8; ++i) {
        float* upper = sums + (n18 - 1 - static_cast<int>(i)) * bands - 1;
        float* lower = sums + static_cast<int>(i) * bands;
        const float cs = bank.butterfly_cs[i];
        const float ca = bank.butterfly_ca[i];
        int band = 1;
        for (; band + 8 <= bands; band += 8) {
            const __m256 u = _mm256_loadu_ps(upper + band);
            const __m256 l = _mm256_loadu_ps(lower + band);
            const __m256 vcs = _mm256_set1_ps(cs);
            const __m256 vca = _mm256_set1_ps(ca);
            _mm256_storeu_ps(upper + band,
                             _mm256_add_ps(_mm256_mul_ps(u, vcs), _mm256_mul_ps(l, vca)));
            _mm256_storeu_ps(lower + band,
                             _mm256_sub_ps(_mm256_mul_ps(l, vcs), _mm256_mul_ps(u, vca)));
        }
        for (; band < bands; ++band) {
            const float u = upper[band];
            const float l = lower[band];
            upper[band] = u * cs + l * ca;
            lower[band] = l * cs - u * ca;
        }
    }
    for (int band = 0; band < bands; ++band)
        for (int k = 0; k < n18; ++k)
            lines[band * n18 + k] = sums[k * bands + band];
}

// lines_plain four subbands to a register, each value by the same
// operations: the odd subbands' sign flips on odd rows as an exclusive or
// with the sign bit, and each line's 32 sums held in eight registers while
// j runs.
// Four subbands' samples of one row, from `band` on, odd subbands negated on
// odd rows.
TONARIUM_AVX2_TARGET __m256d subband_samples(const double* subbands, std::ptrdiff_t row_stride,
                                             int row, int band)
{
    const __m256d v = _mm256_loadu_pd(subbands + row * row_stride + band);
    return (row & 1) != 0 ? _mm256_xor_pd(v, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)) : v;
}

TONARIUM_AVX2_TARGET void lines_avx2(const HybridFilterbank& bank, const double* subbands,
                                     std::ptrdiff_t row_stride, double* lines, double* scratch)
{
    constexpr int groups = bands / 4;
    double* fold = scratch;                // 18 x 32
    double* sums = scratch + n18 * bands;  // 18 x 32, line k of every subband
    constexpr int q = n18 / 2;
    const auto& w = bank.window;
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int n = 0; n < q; ++n) {
        const int c = 3 * q - 1 - n;
        const int d = 3 * q + n;
        const int b = n18 - 1 - n;
        const __m256d wc = _mm256_set1_pd(w[static_cast<std::size_t>(c)]);
        const __m256d wd = _mm256_set1_pd(w[static_cast<std::size_t>(d)]);
        const __m256d wn = _mm256_set1_pd(w[static_cast<std::size_t>(n)]);
        const __m256d wb = _mm256_set1_pd(w[static_cast<std::size_t>(b)]);
        for (int band = 0; band < bands; band += 4) {
            const __m256d sc = subband_samples(subbands, row_stride, c, band);
            const __m256d sd = subband_samples(subbands, row_stride, d, band);
            const __m256d sn = subband_samples(subbands, row_stride, n, band);
            const __m256d sb = subband_samples(subbands, row_stride, b, band);
            _mm256_storeu_pd(
                fold + n * bands + band,
                _mm256_sub_pd(_mm256_mul_pd(_mm256_xor_pd(sc, sign), wc), _mm256_mul_pd(sd, wd)));
            _mm256_storeu_pd(fold + (q + n) * bands + band,
                             _mm256_sub_pd(_mm256_mul_pd(sn, wn), _mm256_mul_pd(sb, wb)));
        }
    }
    for (int k = 0; k < n18; ++k) {
        __m256d sum[groups];
        for (__m256d& v : sum)
            v = _mm256_setzero_pd();
        for (int j = 0; j < n18; ++j) {
            const __m256d c = _mm256_set1_pd(bank.dct4[static_cast<std::size_t>(j * n18 + k)]);
            const double* in = fold + j * bands;
            for (int g = 0; g < groups; ++g)
                sum[g] = _mm256_add_pd(sum[g], _mm256_mul_pd(c, _mm256_loadu_pd(in + 4 * g)));
        }
        for (int g = 0; g < groups; ++g)
            _mm256_storeu_pd(sums + k * bands + 4 * g, sum[g]);
    }
    for (int band = 0; band < bands; ++band)
        for (int k = 0; k < n18; ++k)
            lines[band * n18 + k] = sums[k * bands + band];
    butterflies(bank, lines);
}
#endif

}  // namespace

void granule_lines(const HybridFilterbank& bank, const double* subbands, double* lines,
                   double* scratch, std::ptrdiff_t row_stride)
{
#if TONARIUM_TRACES_AVX2
    if (use_avx2()) {
        lines_avx2(bank, subbands, row_stride, lines, scratch);
        return;
    }
#endif
    lines_plain(bank, subbands, row_stride, lines, scratch);
}

HybridFilterbankFloat single_precision(const HybridFilterbank& bank)
{
    HybridFilterbankFloat f{};
    f.polyphase = single_precision(bank.polyphase);
    std::copy(bank.dct4.begin(), bank.dct4.end(), f.dct4.begin());
    std::copy(bank.window.begin(), bank.window.end(), f.window.begin());
    std::copy(bank.butterfly_cs.begin(), bank.butterfly_cs.end(), f.butterfly_cs.begin());
    std::copy(bank.butterfly_ca.begin(), bank.butterfly_ca.end(), f.butterfly_ca.begin());
    return f;
}

void granule_lines_float(const HybridFilterbankFloat& bank, const float* subbands, float* lines,
                         float* scratch, std::ptrdiff_t row_stride)
{
#if TONARIUM_TRACES_AVX2
    if (use_avx2()) {
        lines_avx2_float(bank, subbands, row_stride, lines, scratch);
        return;
    }
#endif
    lines_plain_float(bank, subbands, row_stride, lines, scratch);
}

}  // namespace tonarium
