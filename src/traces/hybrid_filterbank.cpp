#include "traces/hybrid_filterbank.h"

#include <cmath>
#include <numbers>

#include "traces/avx2_dispatch.h"

namespace tonarium {
namespace {

constexpr int n18 = lines_per_subband;
constexpr int bands = polyphase_bands;

// Aliasing-reduction coefficients c_i of the codec; each butterfly rotates by
// cs = 1 / sqrt(1 + c^2), ca = c / sqrt(1 + c^2).
constexpr std::array<double, 8> alias_c = {-0.6, -0.535, -0.33, -0.185,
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

// The body of granule_lines, inlined into its plain and AVX2 builds.
__attribute__((always_inline)) inline void lines_of(const HybridFilterbank& bank, const double* subbands,
                                                    double* lines, double* scratch)
{
    // Fold the 36 windowed samples of every subband to 18 (as in mdct()),
    // laid out [j][band] so the loops over bands are contiguous.
    double* fold = scratch;                 // 18 x 32
    double* out = scratch + n18 * bands;    // 18 x 32
    constexpr int q = n18 / 2;
    const auto& w = bank.window;
    auto sample = [&](int row, int band) {
        const double v = subbands[row * bands + band];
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
    for (int i = 0; i < n18 * bands; ++i)
        out[i] = 0.0;
    for (int j = 0; j < n18; ++j) {
        const double* in = fold + j * bands;
        for (int k = 0; k < n18; ++k) {
            const double c = bank.dct4[static_cast<std::size_t>(j * n18 + k)];
            double* o = out + k * bands;
            for (int band = 0; band < bands; ++band)
                o[band] += c * in[band];
        }
    }
    for (int band = 0; band < bands; ++band)
        for (int k = 0; k < n18; ++k)
            lines[band * n18 + k] = out[k * bands + band];
    // The encoder's butterflies across each subband boundary (the decoder
    // applies the inverse rotation).
    for (int band = 1; band < bands; ++band) {
        for (std::size_t i = 0; i < 8; ++i) {
            double& upper = lines[band * n18 - 1 - static_cast<int>(i)];
            double& lower = lines[band * n18 + static_cast<int>(i)];
            const double u = upper;
            const double l = lower;
            upper = u * bank.butterfly_cs[i] + l * bank.butterfly_ca[i];
            lower = l * bank.butterfly_cs[i] - u * bank.butterfly_ca[i];
        }
    }
}

void lines_plain(const HybridFilterbank& bank, const double* subbands, double* lines, double* scratch)
{
    lines_of(bank, subbands, lines, scratch);
}

#if TONARIUM_TRACES_AVX2
TONARIUM_AVX2_TARGET void lines_avx2(const HybridFilterbank& bank, const double* subbands, double* lines,
                                     double* scratch)
{
    lines_of(bank, subbands, lines, scratch);
}
#endif

}  // namespace

void granule_lines(const HybridFilterbank& bank, const double* subbands, double* lines, double* scratch)
{
#if TONARIUM_TRACES_AVX2
    if (use_avx2()) {
        lines_avx2(bank, subbands, lines, scratch);
        return;
    }
#endif
    lines_plain(bank, subbands, lines, scratch);
}

}  // namespace tonarium
