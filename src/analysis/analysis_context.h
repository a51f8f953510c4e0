// The one record of analysis state of a run: block scratch arrays, the
// per-track accumulators that the block analysis fills and the track
// evaluation reads, and the two set-level class scores.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/complex.h"

namespace tonarium {

constexpr int block_length = 8192;       // samples per block and points per transform
constexpr int half_block = block_length / 2;
constexpr int histogram_bins = 30000;    // cut-off histograms: 1 Hz bins, 0..29999 Hz
constexpr double phase_sigma_start = 10.0;

struct AnalysisContext {
    // Block scratch, overwritten for every channel of every block.
    std::array<double, block_length> channel_samples;
    std::array<Complex, block_length> spectrum;
    // ln(1 + magnitude) of the last channel, written only from the top down to
    // where the cut-off scan stopped: nothing else reads it.
    std::array<double, block_length> log_magnitude;
    std::array<double, block_length> magnitude;

    // Per-track accumulators. Histogram counts are whole numbers held in doubles;
    // each total is the sum of its histogram.
    std::array<double, histogram_bins> hi_boundary_hist;
    std::array<double, histogram_bins> lo_boundary_hist;
    std::array<double, histogram_bins> hi_cut_hist;
    std::array<double, histogram_bins> lo_cut_hist;
    std::array<double, histogram_bins> cutoff_work;  // window sums of the evaluation
    // Sums of log10 of the weighted magnitude per bin; means after evaluation.
    std::array<double, half_block> log_spectrum_sum;
    std::array<double, half_block> log_spectrum_sq_sum;
    std::int32_t spectrum_count;    // channel spectra in the sums, rejected blocks included
    std::int32_t block_zero_diffs;  // repeated samples in the channel conditioned last
    double hi_boundary_total;
    double lo_boundary_total;
    double hi_cut_total;
    double lo_cut_total;
    double phase_sigma_min;  // smallest non-zero phase sigma of the accepted blocks

    // Evidence over the whole set of tracks of the run; never reset per track.
    double set_score_mpeg;
    double set_score_cdda;
};

// Clears the per-track accumulators; leaves the block scratch and the set scores.
void reset_track(AnalysisContext& context);

// The construction step of the context: both set scores start at 1.0.
void init_set_scores(AnalysisContext& context);

}  // namespace tonarium
