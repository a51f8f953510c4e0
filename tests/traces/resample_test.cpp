// The trace search's resampler: a band-limited signal sampled at one rate and
// brought to another lands on the other rate's own instants, as if it had
// been sampled there, which is what puts a decoder's frame grid back on
// whole samples; and each output has the bits of the plain sum, on every
// SIMD path, so the search after a resample finds what it always found.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "dsp/kaiser.h"
#include "dsp/simd_path.h"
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

// The resampler written plainly: each output's windowed-sinc kernel made
// where it is used, and its products with the input samples in range
// summed in tap order.
std::vector<double> plain_resample(const std::vector<double>& in, std::uint32_t from,
                                   std::uint32_t to)
{
    const std::uint64_t g = std::gcd(from, to);
    const std::uint64_t up = to / g;
    const std::uint64_t down = from / g;
    const double ratio = std::min(1.0, static_cast<double>(up) / static_cast<double>(down));
    const double cutoff = 0.5 * ratio * 0.97;
    const double reach = 32 / ratio;
    const auto taps = static_cast<std::int64_t>(std::ceil(reach));
    std::vector<double> out(in.size() * up / down);
    for (std::size_t n = 0; n < out.size(); ++n) {
        const std::uint64_t position = n * down;
        const double frac = static_cast<double>(position % up) / static_cast<double>(up);
        const std::int64_t first = static_cast<std::int64_t>(position / up) - taps + 1;
        double sum = 0.0;
        for (std::int64_t t = 0; t < 2 * taps; ++t) {
            const double u = frac - (static_cast<double>(t) - static_cast<double>(taps) + 1.0);
            const double x = u / reach;
            const double window = std::abs(x) >= 1.0 ? 0.0 : kaiser(x, 9.0);
            const double a = 2.0 * cutoff * u;
            const double sinc =
                std::abs(a) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
            const std::int64_t k = first + t;
            if (k >= 0 && k < static_cast<std::int64_t>(in.size()))
                sum += in[static_cast<std::size_t>(k)] * (2.0 * cutoff * sinc * window);
        }
        out[n] = sum;
    }
    return out;
}

// Rates whose steps hold one output (96 to 48 kHz) or many, a number of
// them not a multiple of four (48 to 44.1: 147), up and down; lengths
// shorter than the kernel, around the side-by-side blocks' edges, and an
// excerpt's.
TEST(Resample, EveryOutputHasThePlainSumsBitsOnEveryPath)
{
    struct Pair {
        std::uint32_t from;
        std::uint32_t to;
    };
    std::mt19937 rng(36);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    const std::size_t lengths[] = {0, 5, 64, 65, 700, 2561, 6000};
    const SimdPath before = simd_path();
    for (const Pair p : {Pair{44100, 48000}, Pair{48000, 44100}, Pair{96000, 48000},
                         Pair{96000, 44100}, Pair{32000, 48000}})
        for (const std::size_t frames : lengths) {
            std::vector<double> in(frames);
            for (double& v : in)
                v = sample(rng);
            const std::vector<double> expected = plain_resample(in, p.from, p.to);
            for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
                if (path > best_simd_path())
                    continue;
                SCOPED_TRACE(std::string(simd_path_name(path)) + ", " + std::to_string(p.from) +
                             " to " + std::to_string(p.to) + ", " + std::to_string(frames) +
                             " frames");
                set_simd_path(path);
                const std::vector<double> out = resample(in, p.from, p.to);
                set_simd_path(before);
                ASSERT_EQ(out.size(), expected.size());
                EXPECT_TRUE(
                    std::equal(out.begin(), out.end(), expected.begin(), [](double x, double y) {
                        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
                    }));
            }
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
