// Once per track, after its last block: measurements, features, verdict.
#pragma once

#include "analysis/track_accumulators.h"
#include "decision/evaluation_scratch.h"
#include "decision/set_evidence.h"
#include "decision/track_result.h"

namespace tonarium {

// Fills `result` and multiplies the track's class factors into `set`. Turns
// the track's log-spectrum sums into means, so it runs once per track.
void evaluate_track(TrackAccumulators& track, EvaluationScratch& scratch, SetEvidence& set,
                    TrackResult& result);

}  // namespace tonarium
