#include "evaluation/track_features.h"

#include <array>
#include <cmath>

namespace tonarium {

namespace {

// Votes below 100 Hz come from broken blocks, not from a cut-off.
constexpr int lowest_vote_bin = 100;

// The densest-window search: 200 bins, centre n holding bins n-100..n+99.
constexpr int window_below = 100;
constexpr int window_above = 99;
constexpr int first_centre = 101;
constexpr int last_centre = 29899;

// Peak search over spectrum bins 2000..3795 (about 10.8 to 20.4 kHz at
// 44.1 kHz), comparing a 5-bin near window with the far surroundings, 50 to
// 250 bins away on either side.
constexpr int peak_first = 2000;
constexpr int peak_last = 3795;
constexpr int far_reach = 250;
constexpr int far_gap = 50;   // offsets -50..49 are not surroundings...
constexpr int near_reach = 2; // ...and offsets -2..2 are the peak itself
constexpr double band_width = 0.4;  // band edges in standard deviations

// Window statistics, computed one bin beyond the search so that the
// local-maximum test at its top bin sees a real right neighbour.
constexpr int stats_first = 300;
constexpr int stats_last = peak_last + 1;

struct WindowStats {
    std::array<double, half_block> far_mean;
    std::array<double, half_block> far_sq_mean;
    std::array<double, half_block> near_mean;
    std::array<double, half_block> near_sq_mean;
};

void window_stats(const double* mean, const double* mean_sq, WindowStats& w)
{
    for (int n = stats_first; n <= stats_last; ++n) {
        double far = 0.0, far_sq = 0.0, near = 0.0, near_sq = 0.0;
        int far_count = 0, near_count = 0;
        for (int k = -far_reach; k < far_reach; ++k) {
            if (k <= -(far_gap + 1) || k >= far_gap) {
                far += mean[n + k];
                far_sq += mean_sq[n + k];
                ++far_count;
            } else if (k >= -near_reach && k <= near_reach) {
                near += mean[n + k];
                near_sq += mean_sq[n + k];
                ++near_count;
            }
        }
        const auto i = static_cast<std::size_t>(n);
        w.far_mean[i] = far / far_count;
        w.far_sq_mean[i] = far_sq / far_count;
        w.near_mean[i] = near / near_count;
        w.near_sq_mean[i] = near_sq / near_count;
    }
}

}  // namespace

double mean_frequency(const double* histogram)
{
    double weighted = 0.0;
    double votes = 0.0;
    for (int b = lowest_vote_bin; b < histogram_bins; ++b) {
        weighted += b * histogram[b];
        votes += histogram[b];
    }
    return votes > 0.0 ? weighted / votes : 0.0;
}

double most_probable_frequency(const double* h, double* c)
{
    double sum = 0.0;
    for (int b = first_centre - window_below; b <= first_centre + window_above; ++b)
        sum += h[b];
    c[first_centre] = sum;
    for (int n = first_centre + 1; n <= last_centre; ++n)
        c[n] = c[n - 1] - h[n - window_below - 1] + h[n + window_above];

    double best = 0.0;
    int best_bin = 0;
    for (int n = first_centre; n <= last_centre; ++n) {
        if (c[n] >= best) {
            best = c[n];
            best_bin = n;
        }
    }
    return best_bin;
}

double spectral_peak_score(const double* mean, const double* mean_sq)
{
    WindowStats w;
    window_stats(mean, mean_sq, w);

    double best = -10.0;
    double reference_contrast = 0.0;
    for (int n = peak_first; n <= peak_last; ++n) {
        const auto i = static_cast<std::size_t>(n);
        // Upper band of the surroundings against the lower band of the peak.
        const double surround_level =
            w.far_mean[i] + band_width * std::sqrt(w.far_sq_mean[i] - w.far_mean[i] * w.far_mean[i]);
        double peak_level =
            w.near_mean[i] - band_width * std::sqrt(w.near_sq_mean[i] - w.near_mean[i] * w.near_mean[i]);
        if (peak_level < 0.0)
            peak_level = 0.0;
        double peak_contrast = -1.0;
        if (w.near_mean[i] > w.near_mean[i - 1] && w.near_mean[i] > w.near_mean[i + 1])
            peak_contrast = (peak_level - surround_level) / (peak_level + surround_level);
        if (n == peak_first)
            reference_contrast = peak_contrast;
        const double score = -peak_contrast / reference_contrast;
        if (score > best)
            best = score;
    }
    return best;
}

TrackFeatures compute_track_features(AnalysisContext& c, TrackResult& result)
{
    result = TrackResult{};

    result.hi_boundary_freq = mean_frequency(c.hi_boundary_hist.data());
    result.lo_boundary_freq = mean_frequency(c.lo_boundary_hist.data());
    result.hi_cut_freq = mean_frequency(c.hi_cut_hist.data());
    result.lo_cut_freq = mean_frequency(c.lo_cut_hist.data());
    result.max_probable_boundary_freq =
        most_probable_frequency(c.hi_boundary_hist.data(), c.cutoff_work.data());

    TrackFeatures features{};
    features.boundary_spread = std::fabs(result.lo_boundary_freq - result.hi_boundary_freq);

    const double count = c.spectrum_count;
    for (std::size_t i = 0; i < c.log_spectrum_sum.size(); ++i) {
        c.log_spectrum_sum[i] /= count;
        c.log_spectrum_sq_sum[i] /= count;
    }
    features.spectral_peak_score =
        spectral_peak_score(c.log_spectrum_sum.data(), c.log_spectrum_sq_sum.data());

    result.phase_nonlinearity = c.phase_sigma_min;
    result.hi_boundary_total = c.hi_boundary_total;
    result.lo_boundary_total = c.lo_boundary_total;
    result.hi_cut_total = c.hi_cut_total;
    result.lo_cut_total = c.lo_cut_total;

    auto& v = features.row.values;
    v[0] = result.hi_boundary_freq;
    v[1] = result.lo_boundary_freq;
    v[2] = result.hi_cut_freq;
    v[3] = result.lo_cut_freq;
    v[4] = result.max_probable_boundary_freq;
    v[5] = result.phase_nonlinearity;
    // No guard: a detector that never fired makes these infinite or NaN,
    // which the scorer saturates or carries through.
    v[6] = result.lo_boundary_total / result.hi_boundary_total;
    v[7] = result.lo_cut_total / result.hi_cut_total;
    return features;
}

}  // namespace tonarium
