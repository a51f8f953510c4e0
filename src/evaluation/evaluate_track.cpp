#include "evaluation/evaluate_track.h"

#include "evaluation/decision_cascade.h"
#include "evaluation/track_features.h"

namespace tonarium {

void evaluate_track(AnalysisContext& context, TrackResult& result)
{
    const TrackFeatures features = compute_track_features(context, result);
    run_decision_cascade(features, context, result);
}

}  // namespace tonarium
