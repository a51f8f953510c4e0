// All the analysis state of the tracks one thread reads, allocated once and
// reused from track to track: the block buffer, the block scratch, the
// accumulators of the track being read, the evaluation's scratch and the
// evidence of a set of tracks, each with its own lifetime. Both programs
// analyse through this one record.
#pragma once

#include <memory>

#include "analysis/block_scratch.h"
#include "analysis/track_accumulators.h"
#include "decision/evaluation_scratch.h"
#include "decision/set_evidence.h"
#include "feed/block_feeder.h"

namespace tonarium {

struct AnalysisContext {
    // The samples of the block being read; whether a track starts from
    // zeros or from what earlier reads left is the feed plan's block tail.
    BlockBuffer buffer;
    BlockScratch block;            // rewritten for every channel of every block
    TrackAccumulators track;       // reset before every track
    EvaluationScratch evaluation;  // rewritten by every evaluation
    // The evidence of a set whose tracks are evaluated straight into it, in
    // set order (the tool's run); a scanner gathers each track's on its own.
    SetEvidence set;
};

// A context on the free store (about 1.7 MB, too big for a stack), one per
// thread, reused from track to track; null when the memory is not there.
// A new track starts with reset_track(context.track): the block buffer, the
// block scratch and the set's evidence are left alone.
using AnalysisContextPtr = std::unique_ptr<AnalysisContext>;
AnalysisContextPtr make_analysis_context();

}  // namespace tonarium
