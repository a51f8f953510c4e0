#include "decision/track_features.h"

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
constexpr int far_gap = 50;         // offsets -50..49 are not surroundings...
constexpr int near_reach = 2;       // ...and offsets -2..2 are the peak itself
constexpr double band_width = 0.4;  // band edges in standard deviations

// Mean and mean square of the far or the near window of bin n, each summed
// over its offsets in increasing order.
struct WindowMeans {
    double mean;
    double sq_mean;
};

WindowMeans far_window(const double* mean, const double* mean_sq, int n)
{
    double sum = 0.0, sq_sum = 0.0;
    for (int k = -far_reach; k < far_reach; ++k) {
        if (k <= -(far_gap + 1) || k >= far_gap) {
            sum += mean[n + k];
            sq_sum += mean_sq[n + k];
        }
    }
    constexpr double far_offsets = 2 * (far_reach - far_gap);  // 400
    return {sum / far_offsets, sq_sum / far_offsets};
}

WindowMeans near_window(const double* mean, const double* mean_sq, int n)
{
    double sum = 0.0, sq_sum = 0.0;
    for (int k = -near_reach; k <= near_reach; ++k) {
        sum += mean[n + k];
        sq_sum += mean_sq[n + k];
    }
    constexpr double near_offsets = 2 * near_reach + 1;  // 5
    return {sum / near_offsets, sq_sum / near_offsets};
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
    double best = -10.0;
    double reference_contrast = 0.0;
    // The near windows of n - 1, n and n + 1 slide along; the local-maximum
    // test at the top bin sees its real right neighbour.
    WindowMeans below = near_window(mean, mean_sq, peak_first - 1);
    WindowMeans near = near_window(mean, mean_sq, peak_first);
    for (int n = peak_first; n <= peak_last; ++n) {
        const WindowMeans above = near_window(mean, mean_sq, n + 1);
        const WindowMeans far = far_window(mean, mean_sq, n);
        // Upper band of the surroundings against the lower band of the peak.
        const double surround_level =
            far.mean + band_width * std::sqrt(far.sq_mean - far.mean * far.mean);
        double peak_level =
            near.mean - band_width * std::sqrt(near.sq_mean - near.mean * near.mean);
        if (peak_level < 0.0)
            peak_level = 0.0;
        double peak_contrast = -1.0;
        if (near.mean > below.mean && near.mean > above.mean)
            peak_contrast = (peak_level - surround_level) / (peak_level + surround_level);
        if (n == peak_first)
            reference_contrast = peak_contrast;
        const double score = -peak_contrast / reference_contrast;
        if (score > best)
            best = score;
        below = near;
        near = above;
    }
    return best;
}

TrackFeatures compute_track_features(TrackAccumulators& c, EvaluationScratch& scratch,
                                     TrackResult& result)
{
    result = TrackResult{};

    result.hi_boundary_freq = mean_frequency(c.hi_boundary_hist.data());
    result.lo_boundary_freq = mean_frequency(c.lo_boundary_hist.data());
    result.hi_cut_freq = mean_frequency(c.hi_cut_hist.data());
    result.lo_cut_freq = mean_frequency(c.lo_cut_hist.data());
    result.max_probable_boundary_freq =
        most_probable_frequency(c.hi_boundary_hist.data(), scratch.cutoff_work.data());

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
    // An infinite or NaN ratio (a detector that never fired) is saturated or
    // carried through by the scorer.
    const VoteRatios ratios = vote_ratios(result);
    v[6] = ratios.boundary;
    v[7] = ratios.cut;
    return features;
}

}  // namespace tonarium
