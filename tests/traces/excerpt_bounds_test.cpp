// The grid search reads only the samples an excerpt holds, whatever its
// length: a track that ends part-way through a window leaves a short last
// excerpt, and a frame that does not fit whole in what is left of it must not
// be read. The search runs twice on the same samples, once followed by
// silence and once by not-a-numbers: a read past the end changes the counts
// (and under AddressSanitizer, the exact-size copy faults).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "trace_fixtures.h"
#include "traces/grid_search.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

ExcerptSignals excerpt_of_length(int length, int probe, std::size_t tail, double tail_value)
{
    ExcerptSignals e;
    e.start = 44100;
    e.length = length;
    e.probe = probe;
    std::mt19937 rng(static_cast<std::uint32_t>(length));
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<double> signal(static_cast<std::size_t>(length) + tail, tail_value);
    for (int i = 0; i < length; ++i)
        signal[static_cast<std::size_t>(i)] = std::round(noise(rng));
    e.signals.push_back(std::move(signal));
    return e;
}

bool same(const GridResult& a, const GridResult& b)
{
    return a.searched == b.searched && a.offset == b.offset &&
           std::bit_cast<std::uint64_t>(a.score) == std::bit_cast<std::uint64_t>(b.score) &&
           std::bit_cast<std::uint64_t>(a.grid_share) == std::bit_cast<std::uint64_t>(b.grid_share);
}

TEST(ExcerptBounds, SearchReadsNothingPastTheExcerpt)
{
    struct Case {
        const char* name;
        int length;
        int probe;
    };
    // The probe sits on a multiple of its length, as the detector places it;
    // the lengths leave less than one AAC frame, or one MP3 granule, after the
    // probe, or a little more, or end on an odd sample.
    const Case cases[] = {
        {"shortest partial window, probe at its start", traces_min_partial_frames, 0},
        {"partial window ending 1000 samples after the probe", 2 * traces_probe_length + 1000,
         traces_probe_length},
        {"hostile 24-bit file's last window", 10906, traces_probe_length},
        {"one sample short of a whole frame after the probe", 3 * traces_probe_length + 2047,
         2 * traces_probe_length},
        {"odd length, probe in the middle", 23457, 3 * traces_probe_length},
        {"full window", traces_excerpt_frames, 8 * traces_probe_length},
    };
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : cases) {
        for (GridKind kind : {GridKind::aac_sine, GridKind::aac_kbd, GridKind::mp3}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", grid kind " << static_cast<int>(kind));
            const GridResult exact = search_grid(
                test::trace_tools(), {excerpt_of_length(c.length, c.probe, 0, 0.0)}, kind);
            const GridResult silent_tail = search_grid(
                test::trace_tools(), {excerpt_of_length(c.length, c.probe, 8192, 0.0)}, kind);
            const GridResult poisoned_tail =
                search_grid(test::trace_tools(),
                            {excerpt_of_length(c.length, c.probe, 8192, not_a_number)}, kind);
            EXPECT_TRUE(exact.searched);
            EXPECT_TRUE(same(exact, silent_tail));
            EXPECT_TRUE(same(exact, poisoned_tail))
                << "score " << exact.score << " against " << poisoned_tail.score;
        }
    }
}

}  // namespace
}  // namespace tonarium
