/*
 * Judges one track in two steps whose order matters: measuring clears the result record, which the
 * cascade then completes with its verdict.
 */
#include "decision/evaluate_track.h"

#include "decision/decision_cascade.h"
#include "decision/track_features.h"

namespace tonarium {

void evaluate_track(TrackAccumulators& track, EvaluationScratch& scratch, SetEvidence& set,
                    TrackResult& result)
{
    const TrackFeatures features = compute_track_features(track, scratch, result);
    run_decision_cascade(features, track.phase_sigma_min, set, result);
}

}  // namespace tonarium
