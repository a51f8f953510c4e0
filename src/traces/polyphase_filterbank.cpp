#include "traces/polyphase_filterbank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/kaiser.h"
#include "traces/simd_dispatch.h"

#if TONARIUM_TRACES_AVX2
#include <immintrin.h>
#endif

namespace tonarium {
namespace {

std::array<double, polyphase_taps> kaiser_sinc(double beta, double cutoff)
{
    std::array<double, polyphase_taps> h{};
    for (int n = 1; n < polyphase_taps; ++n) {
        const double m = n - 256.0;
        const double r = m / 256.0;
        const double window = kaiser(r, beta);
        const double sinc =
            m == 0.0 ? cutoff / std::numbers::pi : std::sin(cutoff * m) / (std::numbers::pi * m);
        h[static_cast<std::size_t>(n)] = window * sinc;
    }
    return h;
}

// |H(omega)| of a filter symmetric about tap 256.
double magnitude(const std::array<double, polyphase_taps>& h, double omega)
{
    double sum = 0.0;
    for (int n = 1; n < polyphase_taps; ++n)
        sum += h[static_cast<std::size_t>(n)] * std::cos(omega * (n - 256.0));
    return std::abs(sum);
}

}  // namespace

std::array<double, polyphase_taps> design_prototype(double kaiser_beta)
{
    // The band edge pi/64 must sit at half power; bisect the sinc's cut-off
    // between half and one and a half band edges.
    const double edge = std::numbers::pi / 64.0;
    double lo = 0.5 * edge;
    double hi = 1.5 * edge;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        const auto h = kaiser_sinc(kaiser_beta, mid);
        const double ratio = magnitude(h, edge) / magnitude(h, 0.0);
        if (ratio < std::sqrt(0.5))
            lo = mid;
        else
            hi = mid;
    }
    auto h = kaiser_sinc(kaiser_beta, 0.5 * (lo + hi));
    // A band filter h[n] cos(...) carries half the prototype's energy.
    double energy = 0.0;
    for (double v : h)
        energy += v * v;
    const double scale = std::sqrt(2.0 / energy);
    for (double& v : h)
        v *= scale;
    return h;
}

PolyphaseAnalysis make_polyphase_analysis(const std::array<double, polyphase_taps>& prototype)
{
    PolyphaseAnalysis bank{};
    for (int i = 0; i < polyphase_taps; ++i) {
        const double sign = (i / 64) % 2 == 0 ? 1.0 : -1.0;
        bank.window[static_cast<std::size_t>(i)] = sign * prototype[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < polyphase_taps; ++i)
        bank.reversed_window[static_cast<std::size_t>(i)] =
            bank.window[static_cast<std::size_t>(polyphase_taps - 1 - i)];
    for (int j = 0; j < polyphase_bands; ++j)
        for (int k = 0; k < polyphase_bands; ++k)
            bank.dct[static_cast<std::size_t>(j * polyphase_bands + k)] =
                std::cos((2 * k + 1) * j * std::numbers::pi / 64.0);
    return bank;
}

namespace {

// The body of polyphase_analysis, inlined into its plain and AVX2 builds, in
// double precision or (for the first pass) in single.
template <class Real, class Bank>
__attribute__((always_inline)) inline void analyse_row(const Bank& bank, const Real* newest,
                                                       Real* subbands)
{
    // Oldest sample first: oldest[j] = X[511 - j], weighed by the reversed
    // window; Y[i] collects the j with (511 - j) mod 64 = i, that is
    // reversed_y[j mod 64]. Both arrays are read forwards, which vectorizes.
    const Real* oldest = newest - (polyphase_taps - 1);
    std::array<Real, 64> reversed_y{};
    for (int j = 0; j < polyphase_taps; j += 64) {
        const Real* c = bank.reversed_window.data() + j;
        const Real* x = oldest + j;
        for (int i = 0; i < 64; ++i)
            reversed_y[static_cast<std::size_t>(i)] += c[i] * x[i];
    }
    std::array<Real, 64> y;
    for (int i = 0; i < 64; ++i)
        y[static_cast<std::size_t>(i)] = reversed_y[static_cast<std::size_t>(63 - i)];
    // With j = i - 16 the matrix is cos((2k + 1) j pi / 64), even in j and
    // odd about j = 32: Y[16 - j] joins Y[16 + j], Y[80 - j] (j = 17..31)
    // enters negated, and j = 32 weighs nothing.
    std::array<Real, polyphase_bands> a{};
    a[0] = y[16];
    for (int j = 1; j <= 16; ++j)
        a[static_cast<std::size_t>(j)] =
            y[static_cast<std::size_t>(16 + j)] + y[static_cast<std::size_t>(16 - j)];
    for (int j = 17; j < 32; ++j)
        a[static_cast<std::size_t>(j)] =
            y[static_cast<std::size_t>(16 + j)] - y[static_cast<std::size_t>(80 - j)];
    // Band 31 - k weighs a[j] by (-1)^j times band k's weight, so the even
    // and the odd j are summed apart for the lower 16 bands and give both
    // halves: half the products of the full matrix.
    constexpr int half = polyphase_bands / 2;
    std::array<Real, half> even{};
    std::array<Real, half> odd{};
    for (int j = 0; j < polyphase_bands; j += 2) {
        const Real v = a[static_cast<std::size_t>(j)];
        const Real* row = bank.dct.data() + j * polyphase_bands;
        for (int k = 0; k < half; ++k)
            even[static_cast<std::size_t>(k)] += row[k] * v;
    }
    for (int j = 1; j < polyphase_bands; j += 2) {
        const Real v = a[static_cast<std::size_t>(j)];
        const Real* row = bank.dct.data() + j * polyphase_bands;
        for (int k = 0; k < half; ++k)
            odd[static_cast<std::size_t>(k)] += row[k] * v;
    }
    for (int k = 0; k < half; ++k) {
        subbands[k] = even[static_cast<std::size_t>(k)] + odd[static_cast<std::size_t>(k)];
        subbands[polyphase_bands - 1 - k] =
            even[static_cast<std::size_t>(k)] - odd[static_cast<std::size_t>(k)];
    }
}

void analyse_plain(const PolyphaseAnalysis& bank, const double* newest, double* subbands)
{
    analyse_row(bank, newest, subbands);
}

void analyse_plain_float(const PolyphaseAnalysisFloat& bank, const float* newest, float* subbands)
{
    analyse_row(bank, newest, subbands);
}

#if TONARIUM_TRACES_AVX2
TONARIUM_AVX2_TARGET void analyse_avx2(const PolyphaseAnalysis& bank, const double* newest,
                                       double* subbands)
{
    analyse_row(bank, newest, subbands);
}

// analyse_row in single precision, eight values to a register, each value
// by the same operations: the window's products summed into Y in the same
// order, the fold to a[] as there, and the matrix's even and odd rows
// summed for bands 0..15 in order of j.
TONARIUM_AVX2_TARGET void analyse_avx2_float(const PolyphaseAnalysisFloat& bank,
                                             const float* newest, float* subbands)
{
    constexpr int groups = 64 / 8;
    const float* oldest = newest - (polyphase_taps - 1);
    __m256 sum[groups];
    for (__m256& v : sum)
        v = _mm256_setzero_ps();
    for (int j = 0; j < polyphase_taps; j += 64)
        for (int g = 0; g < groups; ++g)
            sum[g] = _mm256_add_ps(
                sum[g], _mm256_mul_ps(_mm256_loadu_ps(bank.reversed_window.data() + j + 8 * g),
                                      _mm256_loadu_ps(oldest + j + 8 * g)));
    alignas(32) float reversed_y[64];
    for (int g = 0; g < groups; ++g)
        _mm256_store_ps(reversed_y + 8 * g, sum[g]);
    auto y = [&](int i) { return reversed_y[63 - i]; };
    alignas(32) float a[polyphase_bands];
    a[0] = y(16);
    for (int j = 1; j <= 16; ++j)
        a[j] = y(16 + j) + y(16 - j);
    for (int j = 17; j < 32; ++j)
        a[j] = y(16 + j) - y(80 - j);
    __m256 even[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    __m256 odd[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int j = 0; j < polyphase_bands; j += 2) {
        const __m256 v = _mm256_set1_ps(a[j]);
        const float* row = bank.dct.data() + j * polyphase_bands;
        for (int h = 0; h < 2; ++h)
            even[h] = _mm256_add_ps(even[h], _mm256_mul_ps(_mm256_loadu_ps(row + 8 * h), v));
    }
    for (int j = 1; j < polyphase_bands; j += 2) {
        const __m256 v = _mm256_set1_ps(a[j]);
        const float* row = bank.dct.data() + j * polyphase_bands;
        for (int h = 0; h < 2; ++h)
            odd[h] = _mm256_add_ps(odd[h], _mm256_mul_ps(_mm256_loadu_ps(row + 8 * h), v));
    }
    const __m256i backwards = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int h = 0; h < 2; ++h) {
        _mm256_storeu_ps(subbands + 8 * h, _mm256_add_ps(even[h], odd[h]));
        // Bands 31 - k for k = 8h..8h + 7, highest k first.
        _mm256_storeu_ps(subbands + polyphase_bands - 8 - 8 * h,
                         _mm256_permutevar8x32_ps(_mm256_sub_ps(even[h], odd[h]), backwards));
    }
}
#endif

}  // namespace

void polyphase_analysis(const PolyphaseAnalysis& bank, const double* newest, double* subbands)
{
#if TONARIUM_TRACES_AVX2
    if (use_avx2()) {
        analyse_avx2(bank, newest, subbands);
        return;
    }
#endif
    analyse_plain(bank, newest, subbands);
}

PolyphaseAnalysisFloat single_precision(const PolyphaseAnalysis& bank)
{
    PolyphaseAnalysisFloat f{};
    std::copy(bank.window.begin(), bank.window.end(), f.window.begin());
    std::copy(bank.reversed_window.begin(), bank.reversed_window.end(), f.reversed_window.begin());
    std::copy(bank.dct.begin(), bank.dct.end(), f.dct.begin());
    return f;
}

void polyphase_analysis_float(const PolyphaseAnalysisFloat& bank, const float* newest,
                              float* subbands)
{
#if TONARIUM_TRACES_AVX2
    if (use_avx2()) {
        analyse_avx2_float(bank, newest, subbands);
        return;
    }
#endif
    analyse_plain_float(bank, newest, subbands);
}

}  // namespace tonarium
