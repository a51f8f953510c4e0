// One whole track from any sample source: what both programs call to analyse
// and evaluate a track.
#pragma once

#include <cstdint>

#include "decision/set_evidence.h"
#include "decision/track_result.h"
#include "engine/analysis_context.h"
#include "engine/block_pipeline.h"
#include "feed/block_feeder.h"
#include "feed/sample_source.h"

namespace tonarium {

struct SourceFormat {
    unsigned channels;  // 1..8192
    std::uint32_t sample_rate;
};

// The progress a front-end shows while a track is read.
struct FeedProgress {
    std::uint32_t data_size = 0;  // the size the container states; 0 when it states none
    // Called after each block and its skip with the bytes read or skipped so
    // far (see feed_blocks); null when nothing is shown.
    void (*show)(std::uint32_t progress_bytes, std::uint32_t data_size) = nullptr;
};

// Analyses the track to the end of its source and evaluates it, also after a
// read failure (on what was read). detect_mode is 0..40. The accumulators
// are reset first; `tail` says what a short last block shows: zeros by
// default, as for a track read on its own, or what the context's block
// buffer already holds (the tool's one buffer for its whole run).
// `evidence` leaves multiplied by the track's class factors: a scanner passes
// {1.0, 1.0} and folds the result into its set in set order, the tool passes
// its run's set. With a pipeline the blocks are analysed on its threads, with
// the same results.
FeedStatus analyse_track(AnalysisContext& context, SampleSource& source, const SourceFormat& format,
                         int detect_mode, SetEvidence& evidence, TrackResult& result,
                         BlockPipeline* pipeline = nullptr, BlockTail tail = BlockTail::zeroed,
                         const FeedProgress& progress = {});

}  // namespace tonarium
