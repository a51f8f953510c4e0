#include "engine/analyse_track.h"

#include "decision/evaluate_track.h"
#include "engine/track_blocks.h"

namespace tonarium {

FeedStatus analyse_track(AnalysisContext& context, SampleSource& source, const SourceFormat& format,
                         int detect_mode, SetEvidence& evidence, TrackResult& result,
                         BlockPipeline* pipeline, BlockTail tail, const FeedProgress& progress)
{
    reset_track(context.track);
    const FeedPlan plan{detect_mode, format.channels, progress.data_size, tail};
    TrackBlocks blocks =
        begin_blocks(context.block, context.track, pipeline, format.sample_rate, format.channels);
    const FeedStatus status = feed_blocks(
        source, context.buffer, plan,
        [&](const std::int16_t* samples) { add_block(blocks, samples); },
        [&](std::uint32_t progress_bytes) {
            if (progress.show != nullptr)
                progress.show(progress_bytes, progress.data_size);
        });
    // No block is left in flight, also when the read failed.
    end_blocks(blocks);
    evaluate_track(context.track, context.evaluation, evidence, result);
    return status;
}

}  // namespace tonarium
