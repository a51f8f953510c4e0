// The trace search's resampler: a band-limited signal sampled at one rate and
// brought to another lands on the other rate's own instants, as if it had
// been sampled there, which is what puts a decoder's frame grid back on
// whole samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "traces/resample.h"

namespace tonarium {
namespace {

// A few tones up to 18 kHz (below every codec's low-pass), at `rate`.
std::vector<double> tones_at(std::uint32_t rate, std::size_t frames)
{
    const double hz[] = {220.0, 3150.0, 9870.0, 17900.0};
    std::vector<double> out(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        for (std::size_t i = 0; i < std::size(hz); ++i)
            out[n] +=
                1000.0 * std::sin(2.0 * std::numbers::pi * hz[i] * t + static_cast<double>(i));
    }
    return out;
}

TEST(Resample, ASignalLandsOnTheOtherRatesInstants)
{
    struct Pair {
        std::uint32_t from;
        std::uint32_t to;
    };
    for (const Pair p :
         {Pair{48000, 44100}, Pair{44100, 48000}, Pair{96000, 48000}, Pair{96000, 44100}}) {
        SCOPED_TRACE(std::to_string(p.from) + " to " + std::to_string(p.to));
        const std::size_t frames = 9600;
        const std::vector<double> out = resample(tones_at(p.from, frames), p.from, p.to);
        ASSERT_EQ(out.size(), frames * p.to / p.from);
        const std::vector<double> expected = tones_at(p.to, out.size());
        // Away from the ends, where the kernel runs off the signal.
        double worst = 0.0;
        for (std::size_t n = 100; n + 100 < out.size(); ++n)
            worst = std::max(worst, std::abs(out[n] - expected[n]));
        // Of a peak near 4000: under a tenth of a 16-bit step.
        EXPECT_LT(worst, 0.1);
    }
}

TEST(Resample, AnUnknownRateGivesNothing)
{
    EXPECT_TRUE(resample(std::vector<double>(100, 1.0), 0, 44100).empty());
    EXPECT_TRUE(resample(std::vector<double>(100, 1.0), 48000, 0).empty());
    EXPECT_TRUE(resample({}, 48000, 44100).empty());
}

}  // namespace
}  // namespace tonarium
