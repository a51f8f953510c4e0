#include "traces/near_zero_count.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

// Bands summed side by side: each band's energy is still the sum of its
// squares in order, but the bands' sums do not wait on one another.
constexpr int bands_together = 4;

void count_band(const double* c, int band_width, double energy, double min_energy, NearZeroCount& total)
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
    for (; i + 2 <= band_width; i += 2) {
        const int mask = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(_mm_loadu_pd(c + i), magnitude), below));
        near += (mask & 1) + (mask >> 1);
    }
#endif
    for (; i < band_width; ++i)
        near += std::abs(c[i]) < limit ? 1 : 0;
    total.near_zero += near;
    total.eligible += band_width;
}

}  // namespace

void count_near_zero(const double* coefficients, int count, int band_width, NearZeroCount& total)
{
    const double min_energy = traces_min_band_rms * traces_min_band_rms * band_width;
    int start = 0;
    for (; start + bands_together * band_width <= count; start += bands_together * band_width) {
        const double* c = coefficients + start;
        double energy[bands_together] = {};
        for (int i = 0; i < band_width; ++i)
            for (int b = 0; b < bands_together; ++b) {
                const double v = c[b * band_width + i];
                energy[b] += v * v;
            }
        for (int b = 0; b < bands_together; ++b)
            count_band(c + b * band_width, band_width, energy[b], min_energy, total);
    }
    for (; start + band_width <= count; start += band_width) {
        const double* c = coefficients + start;
        double energy = 0.0;
        for (int i = 0; i < band_width; ++i)
            energy += c[i] * c[i];
        count_band(c, band_width, energy, min_energy, total);
    }
}

}  // namespace tonarium
