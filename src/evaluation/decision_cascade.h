// Decides a track's class from its features, records what each scorer stage
// said, and folds the deciding likelihoods into the set-level scores.
#pragma once

#include "analysis/analysis_context.h"
#include "evaluation/track_features.h"
#include "evaluation/track_result.h"

namespace tonarium {

// Expects the cascade fields of `result` cleared (as compute_track_features leaves them).
void run_decision_cascade(const TrackFeatures& features, AnalysisContext& context,
                          TrackResult& result);

// Multiplies the set scores by one track's class factors. Over a long set the
// plain products leave the range of a double, so both are kept rescaled by a
// common power of two, which changes neither their ratio nor any comparison.
void multiply_set_scores(AnalysisContext& context, double mpeg_factor, double cdda_factor);

}  // namespace tonarium
