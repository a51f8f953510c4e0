#pragma once

#include "analysis/analysis_context.h"
#include "evaluation/track_result.h"

namespace tonarium {

// Once per track, after its last block: measurements, features, verdict, and
// the update of the set-level scores.
void evaluate_track(AnalysisContext& context, TrackResult& result);

}  // namespace tonarium
