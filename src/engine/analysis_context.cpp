#include "engine/analysis_context.h"

namespace tonarium {

void reset_track(AnalysisContext& context)
{
    reset_track(context.track);
}

}  // namespace tonarium
