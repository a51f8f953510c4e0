// Reading a long-term power spectrum (see fft/long_term_spectrum.h): its
// smoothed level per bin, the floor under the content, and where the content
// stops.
#pragma once

#include <cstdint>
#include <vector>

namespace tonarium {

// The spectrum is averaged over this many bins either side (about 45 Hz at
// 44.1 kHz and 4096 points): enough to steady the floor, little enough to
// keep a wall sharp.
constexpr int spectrum_smoothing_bins = 4;
// The reference level of the long-term spectrum: its median from 1 to 4 kHz,
// where nearly all music and speech has content.
constexpr double reference_low_hz = 1000.0;
constexpr double reference_high_hz = 4000.0;
// Content is what stands above the reference less this many dB, or above an
// absolute floor (the meter's own), whichever is higher. 70 dB keeps the
// quiet top octave of a genuine recording (often 40 to 60 dB below its mids)
// and drops the rounding noise under a loud master.
constexpr double relative_floor_db = 70.0;

// The level per bin in dB: the power summed over `transformed` blocks, as a
// density (white noise of variance s^2 reads s^2 in every bin, whatever the
// window), averaged over spectrum_smoothing_bins bins either side.
std::vector<double> smoothed_levels(const std::vector<double>& power,
                                    const std::vector<double>& window, std::uint64_t transformed);

// The floor content stands above: the upper median of the levels from
// reference_low_hz to reference_high_hz (bin 0 left out) less
// relative_floor_db, or `absolute_db`, whichever is higher.
double reference_floor(const std::vector<double>& level, double hz_per_bin, double absolute_db);

// The highest bin standing above `floor_db`, 0 when none does.
int highest_above(const std::vector<double>& level, double floor_db);

}  // namespace tonarium
