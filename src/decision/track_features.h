// Turns a track's accumulators into its measurements and the eight-value
// feature row of the scorer.
#pragma once

#include "analysis/track_accumulators.h"
#include "decision/evaluation_scratch.h"
#include "decision/track_result.h"
#include "scorer/neural_scorer.h"

namespace tonarium {

// What the decision cascade needs besides the record.
struct TrackFeatures {
    SampleRow row;               // values[0..7]: the scorer's features
    double boundary_spread;      // Hz, |lo_boundary_freq - hi_boundary_freq|
    double spectral_peak_score;  // above 0: a narrow peak stands clear of its surroundings
};

// Clears `result` and fills its measurements (fields up to lo_cut_total).
// Turns the track's log-spectrum sums into means in place, so it runs once
// per track.
TrackFeatures compute_track_features(TrackAccumulators& track, EvaluationScratch& scratch,
                                     TrackResult& result);

// Mean frequency of a 1 Hz histogram over bins 100..29999; 0 when empty.
double mean_frequency(const double* histogram);

// Centre of the 200-bin window of the histogram holding the most votes, the
// later window winning ties; uses `work` for the window sums.
double most_probable_frequency(const double* histogram, double* work);

// Best contrast of a narrow peak in the mean log spectrum against its
// surroundings, from the per-bin means and mean squares over 4096 bins.
double spectral_peak_score(const double* mean, const double* mean_sq);

}  // namespace tonarium
