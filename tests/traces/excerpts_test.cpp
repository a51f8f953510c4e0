// The detector keeps a bounded set of excerpts spread over the track, however
// long the track and however wrong the length hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "traces/trace_detector.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

struct HintCase {
    const char* name;
    std::uint64_t hint;
};

TEST(Excerpts, StayBoundedAndSpreadOverTheTrack)
{
    constexpr std::uint64_t track = 44100ull * 60 * 20;  // twenty minutes
    const HintCase cases[] = {{"exact hint", track},
                              {"no hint", 0},
                              {"hint ten times too short", track / 10},
                              {"hint twice too long", track * 2}};
    // A ramp, so that each excerpt's first sample tells where it was taken.
    std::vector<std::int16_t> chunk(2 * 4410);
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        TraceDetector d = make_trace_detector(2, c.hint);
        std::uint64_t peak_excerpts = 0;
        for (std::uint64_t at = 0; at < track; at += 4410) {
            for (std::size_t f = 0; f < 4410; ++f) {
                const auto value = static_cast<std::int16_t>((at + f) / 44100 % 30000);
                chunk[2 * f] = value;
                chunk[2 * f + 1] = static_cast<std::int16_t>(-value);
            }
            feed_traces(d, chunk.data(), 4410);
            peak_excerpts = std::max<std::uint64_t>(peak_excerpts, d.excerpts.size());
        }
        EXPECT_LE(peak_excerpts, static_cast<std::uint64_t>(traces_max_excerpts));
        ASSERT_GE(d.excerpts.size(), 2u);
        std::uint64_t previous_end = 0;
        for (const TraceExcerpt& e : d.excerpts) {
            EXPECT_GE(e.start, previous_end) << "excerpts do not overlap";
            EXPECT_EQ(e.samples[0], static_cast<std::int16_t>(e.start / 44100 % 30000));
            EXPECT_EQ(e.samples[1], static_cast<std::int16_t>(-(e.start / 44100 % 30000)));
            previous_end = e.start + e.filled;
        }
        if (c.hint <= track) {
            // Spread: something from the last half of the track.
            EXPECT_GT(d.excerpts.back().start, track / 2);
        }
        EXPECT_EQ(d.position, track);
    }
}

// Of each slot the first window with content is kept, or the busiest when
// all are quiet; the windows after a kept one with content are never read.
TEST(Excerpts, KeepEachSlotsFirstWindowWithContent)
{
    // Two slots of five windows each, from a quarter of a slot before the
    // first window in.
    constexpr std::uint64_t window = traces_excerpt_frames;
    constexpr std::uint64_t spacing = 5 * window;
    constexpr std::uint64_t first_start = (spacing - window) / 2;
    struct WindowCase {
        int amplitude;  // of a square wave flipping every sample: steps of twice this
        bool kept;
    };
    // Steps below traces_quiet_step (30) make a window quiet.
    const WindowCase windows[] = {
        // Slot 0: silence, then content, then louder content that comes too late.
        {0, false},
        {400, true},
        {2000, false},
        {0, false},
        {3000, false},
        // Slot 1: quiet throughout; the busiest quiet window stays.
        {5, false},
        {0, false},
        {12, true},
        {9, false},
        {0, false}};
    TraceDetector d = make_trace_detector(2, 2 * spacing);
    ASSERT_EQ(d.first_start, first_start);
    ASSERT_EQ(d.spacing, spacing);
    const std::uint64_t track = first_start + std::size(windows) * window;
    std::vector<std::int16_t> samples(2 * track, 0);
    for (std::uint64_t f = first_start; f < track; ++f) {
        const int amplitude = windows[(f - first_start) / window].amplitude;
        const auto v = static_cast<std::int16_t>(f % 2 == 0 ? amplitude : -amplitude);
        samples[2 * f] = v;
        samples[2 * f + 1] = v;
    }
    // Chunks that do not divide a window.
    for (std::uint64_t at = 0; at < track; at += 4608)
        feed_traces(d, samples.data() + 2 * at, std::min<std::uint64_t>(4608, track - at));
    std::vector<std::uint64_t> expected;
    for (std::size_t i = 0; i < std::size(windows); ++i)
        if (windows[i].kept)
            expected.push_back(first_start + i * window);
    std::vector<std::uint64_t> kept;
    for (const TraceExcerpt& e : d.excerpts) {
        kept.push_back(e.start);
        EXPECT_EQ(e.filled, window);
        const int amplitude = windows[(e.start - first_start) / window].amplitude;
        EXPECT_EQ(std::abs(e.samples[0]), amplitude);
    }
    EXPECT_EQ(kept, expected);
}

TEST(Excerpts, KeepOnlyTheFirstTwoChannels)
{
    TraceDetector d = make_trace_detector(6, 100000);
    std::vector<std::int16_t> frames(6 * 100000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<std::int16_t>(i % 6);
    feed_traces(d, frames.data(), 100000);
    ASSERT_FALSE(d.excerpts.empty());
    for (const TraceExcerpt& e : d.excerpts) {
        ASSERT_EQ(e.samples.size(), 2 * static_cast<std::size_t>(traces_excerpt_frames));
        for (std::size_t f = 0; f < e.filled; ++f) {
            ASSERT_EQ(e.samples[2 * f], 0);
            ASSERT_EQ(e.samples[2 * f + 1], 1);
        }
    }
}

}  // namespace
}  // namespace tonarium
