#include "engine/block_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/block_analysis.h"
#include "engine/analyse_track.h"
#include "engine/track_blocks.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

struct Track {
    std::string name;
    unsigned channels;
    std::vector<std::int16_t> samples;  // whole blocks
};

std::vector<Track> tracks()
{
    // Rejected blocks (silence) between analysed ones, a channel count that
    // does not divide the block, and a track too wide for the pipeline.
    std::vector<std::int16_t> stereo = test::lowpassed_noise(2, 12 * 4096, 9000.0, 16000.0, 3u);
    std::fill(stereo.begin() + 3 * 8192, stereo.begin() + 4 * 8192, std::int16_t{0});
    return {
        {"stereo with a silent block", 2, stereo},
        {"mono noise", 1, test::white_noise(1, 9 * 8192, 6000.0, 5u)},
        {"six channels", 6, test::white_noise(6, 7 * 8192 / 6 + 6, 4000.0, 7u)},
        {"ten channels", 10, test::white_noise(10, 5 * 8192 / 10 + 10, 4000.0, 9u)},
    };
}

// Every accumulator compared by its bits: the sums must come out in the same
// order, not merely close.
void expect_same_bits(const TrackAccumulators& a, const TrackAccumulators& b,
                      const std::string& what)
{
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what;
}

std::unique_ptr<TrackAccumulators> analysed(const Track& t, BlockPipeline* pipeline)
{
    auto track = std::make_unique<TrackAccumulators>();
    reset_track(*track);
    auto scratch = std::make_unique<BlockScratch>();
    TrackBlocks blocks = begin_blocks(*scratch, *track, pipeline, 44100, t.channels);
    for (std::size_t at = 0; at + block_length <= t.samples.size(); at += block_length)
        add_block(blocks, t.samples.data() + at);
    end_blocks(blocks);
    return track;
}

TEST(BlockPipeline, SameBitsAsOneThreadAtEveryWorkerCount)
{
    const std::vector<Track> all = tracks();
    std::vector<std::unique_ptr<TrackAccumulators>> one_thread;
    for (const Track& t : all)
        one_thread.push_back(analysed(t, nullptr));
    for (const unsigned workers : {1u, 2u, 3u, 8u}) {
        // One pipeline for all tracks, as a run of the tool keeps it.
        BlockPipelinePtr pipeline = make_block_pipeline(workers);
        ASSERT_TRUE(pipeline);
        for (std::size_t i = 0; i < all.size(); ++i)
            expect_same_bits(*analysed(all[i], pipeline.get()), *one_thread[i],
                             all[i].name + ", " + std::to_string(workers) + " workers");
    }
}

// An in-memory source that fails after a given number of samples.
struct FailingSource {
    const std::vector<std::int16_t>* samples;
    std::size_t at = 0;
    std::size_t fail_at;
    bool failed = false;
};

SampleSource failing_source(FailingSource& s)
{
    return SampleSource{
        &s,
        [](void* state, std::int16_t* out, std::size_t count) -> std::size_t {
            auto& f = *static_cast<FailingSource*>(state);
            if (f.at >= f.fail_at) {
                f.failed = true;
                return 0;
            }
            const std::size_t n = std::min(count, f.fail_at - f.at);
            std::copy_n(f.samples->begin() + static_cast<std::ptrdiff_t>(f.at), n, out);
            f.at += n;
            return n;
        },
        [](void*, std::uint32_t, std::int16_t*) { return 0; },
        [](const void* state) { return static_cast<const FailingSource*>(state)->failed; },
        [](const void* state) { return static_cast<const FailingSource*>(state)->failed; },
    };
}

// A read failure in the middle of a track leaves no block in flight, and the
// next track through the same pipeline is unaffected.
TEST(BlockPipeline, ReadFailureLeavesNothingInFlight)
{
    const std::vector<Track> all = tracks();
    const Track& t = all[0];
    BlockPipelinePtr pipeline = make_block_pipeline(3);
    ASSERT_TRUE(pipeline);
    auto workspace = make_analysis_context();
    auto single = make_analysis_context();
    ASSERT_TRUE(workspace && single);

    FailingSource cut{&t.samples, 0, 5 * block_length + 100};
    SampleSource source = failing_source(cut);
    SetEvidence evidence;
    TrackResult result{};
    EXPECT_EQ(analyse_track(*workspace, source, {2, 44100}, 0, evidence, result, pipeline.get()),
              FeedStatus::read_failed);

    FailingSource whole{&t.samples, 0, t.samples.size()};
    FailingSource whole_again{&t.samples, 0, t.samples.size()};
    SampleSource a = failing_source(whole);
    SampleSource b = failing_source(whole_again);
    SetEvidence ea, eb;
    TrackResult ra{}, rb{};
    analyse_track(*workspace, a, {2, 44100}, 0, ea, ra, pipeline.get());
    analyse_track(*single, b, {2, 44100}, 0, eb, rb);
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
    EXPECT_EQ(ea.set_score_mpeg, eb.set_score_mpeg);
    EXPECT_EQ(ea.set_score_cdda, eb.set_score_cdda);
}

}  // namespace
}  // namespace tonarium
