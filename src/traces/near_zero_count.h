// The quantization statistic: how many transform coefficients sit at zero
// while the coefficients around them do not. A codec quantizes most
// coefficients of a band to zero where the ear will not miss them; analysed
// again on the codec's own grid, a decoded stream shows those coefficients
// at the level of the decoder's 16-bit rounding, far below their neighbours.
// Off the grid, or in audio that was never encoded, coefficients spread like
// noise and few of them come that close to zero.
#pragma once

#include <vector>

namespace tonarium {

struct NearZeroCount {
    double near_zero = 0.0;  // coefficients below the near-zero limit
    double eligible = 0.0;   // coefficients in bands loud enough to tell
};

// Counts over groups of `band_width` adjacent coefficients (a trailing
// partial group is ignored). A group takes part when its RMS exceeds
// traces_min_band_rms; a coefficient in it counts as near zero when its
// magnitude is below traces_zero_floor + traces_zero_ratio * RMS.
void count_near_zero(const double* coefficients, int count, int band_width, NearZeroCount& total);

// The same count on single-precision coefficients, for the search's first
// pass. A band's energy is summed in a fixed order of its own (for widths
// that are a multiple of 8: eight running sums, then a fixed tree), the same
// on every SIMD path.
void count_near_zero_float(const float* coefficients, int count, int band_width,
                           NearZeroCount& total);

inline double near_zero_share(const NearZeroCount& c)
{
    return c.eligible > 0.0 ? c.near_zero / c.eligible : 0.0;
}

// The robust z-score (dsp/robust_z.h) of `share` against the shares of the
// `references` (at least one), with the binomial spread over their mean
// eligible count; their median goes to `centre`.
double z_against_counts(double share, const std::vector<NearZeroCount>& references, double& centre);

}  // namespace tonarium
