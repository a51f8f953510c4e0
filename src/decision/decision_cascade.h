// Decides a track's class from its features, records what each scorer stage
// said, and folds the deciding likelihoods into the set's evidence.
#pragma once

#include "decision/set_evidence.h"
#include "decision/track_features.h"
#include "decision/track_result.h"

namespace tonarium {

// Expects the cascade fields of `result` cleared (as compute_track_features
// leaves them); phase_sigma_min is the track's smallest phase sigma.
void run_decision_cascade(const TrackFeatures& features, double phase_sigma_min, SetEvidence& set,
                          TrackResult& result);

}  // namespace tonarium
