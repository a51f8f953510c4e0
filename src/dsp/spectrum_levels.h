// Reading a long-term power spectrum (see fft/long_term_spectrum.h): its
// smoothed level per bin, the floor under the content, and where the content
// stops.
#pragma once

#include <cstdint>
#include <vector>

namespace tonarium {

// The level per bin in dB: the power summed over `transformed` blocks, as a
// density (white noise of variance s^2 reads s^2 in every bin, whatever the
// window), averaged over `smoothing_bins` bins either side.
std::vector<double> smoothed_levels(const std::vector<double>& power, const std::vector<double>& window,
                                    std::uint64_t transformed, int smoothing_bins);

// The floor content stands above: the upper median of the levels from
// `low_hz` to `high_hz` (bin 0 left out) less `relative_db`, or
// `absolute_db`, whichever is higher.
double reference_floor(const std::vector<double>& level, double hz_per_bin, double low_hz,
                       double high_hz, double relative_db, double absolute_db);

// The highest bin standing above `floor_db`, 0 when none does.
int highest_above(const std::vector<double>& level, double floor_db);

}  // namespace tonarium
