// The detector's kernels give the same bits on every SIMD path: the plain
// loops, the SSE2 ones and the AVX2 builds. A search must not find another
// grid, or score it differently, on another processor or with another
// TONARIUM_SIMD.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "trace_fixtures.h"
#include "traces/grid_search.h"
#include "traces/hybrid_filterbank.h"
#include "traces/layer2_grid.h"
#include "traces/mdct.h"
#include "traces/near_zero_count.h"
#include "traces/polyphase_filterbank.h"
#include "traces/simd_dispatch.h"
#include "traces/trace_detector.h"
#include "traces/vorbis_window.h"

namespace tonarium {
namespace {

// Decoded-looking input: 16-bit levels, with runs of exact zeros and of
// values near the rounding floor, where the near-zero count's limits lie.
std::vector<double> test_signal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> loud(-20000.0, 20000.0);
    std::uniform_real_distribution<double> faint(-1.0, 1.0);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t run = i / 37 % 4;
        x[i] = run == 0 ? 0.0 : run == 1 ? faint(rng) : loud(rng);
    }
    return x;
}

// A kernel run on the input, its outputs gathered as bits.
struct KernelCase {
    const char* name;
    std::function<std::vector<double>(const std::vector<double>&)> run;
};

std::vector<double> on_path(SimdPath path, const KernelCase& k, const std::vector<double>& input)
{
    const SimdPath before = simd_path();
    set_simd_path(path);
    std::vector<double> out = k.run(input);
    set_simd_path(before);
    return out;
}

// The path the process takes (TONARIUM_SIMD) reaches the trace kernels too:
// the plain loops, the SSE2 ones and the AVX2 builds give the same bits.
TEST(TraceKernels, SameBitsOnEverySimdPath)
{
    if (best_simd_path() == SimdPath::scalar)
        GTEST_SKIP() << "a build with the plain loops alone";
    const HybridFilterbank hybrid = make_hybrid_filterbank();
    auto mdct_with = [](std::vector<double> window, int half) {
        return [window = std::move(window), half,
                plan = std::make_shared<const MdctPlan>(make_mdct_plan(half))](
                   const std::vector<double>& x) {
            std::vector<double> out(static_cast<std::size_t>(half));
            std::vector<double> scratch(static_cast<std::size_t>(2 * half));
            std::vector<double> all;
            // Every start of a frame of a stretch, as the first pass reads.
            for (int at = 0; at + 2 * half <= static_cast<int>(x.size()); at += 7) {
                mdct(*plan, x.data() + at, window.data(), out.data(), scratch.data());
                all.insert(all.end(), out.begin(), out.end());
            }
            return all;
        };
    };
    // The first pass's single-precision transform, each float widened
    // exactly for the comparison.
    auto mdct_float_with = [](std::vector<double> window, int half) {
        return [window = std::vector<float>(window.begin(), window.end()), half,
                plan = std::make_shared<const MdctPlanFloat>(make_mdct_plan_float(half))](
                   const std::vector<double>& x) {
            const std::vector<float> input(x.begin(), x.end());
            std::vector<float> out(static_cast<std::size_t>(half));
            std::vector<float> scratch(static_cast<std::size_t>(2 * half));
            std::vector<double> all;
            for (int at = 0; at + 2 * half <= static_cast<int>(x.size()); at += 7) {
                mdct_float(*plan, input.data() + at, window.data(), out.data(), scratch.data());
                all.insert(all.end(), out.begin(), out.end());
            }
            return all;
        };
    };
    const KernelCase kernels[] = {
        {"float MDCT 1024, sine", mdct_float_with(sine_window(1024), 1024)},
        {"float MDCT 1024, KBD", mdct_float_with(kbd_window(1024, 4.0), 1024)},
        // A quarter that is not a multiple of 16 takes the plain loops
        // whatever the path; 32 is the smallest pair of blocks.
        {"float MDCT 24, sine", mdct_float_with(sine_window(24), 24)},
        {"float MDCT 32, Vorbis", mdct_float_with(vorbis_window(32), 32)},
        {"float polyphase bank",
         [&](const std::vector<double>& x) {
             const PolyphaseAnalysisFloat bank = single_precision(hybrid.polyphase);
             const std::vector<float> input(x.begin(), x.end());
             std::vector<double> all;
             float subbands[polyphase_bands];
             for (std::size_t newest = polyphase_taps - 1; newest < x.size(); newest += 5) {
                 polyphase_analysis_float(bank, input.data() + newest, subbands);
                 all.insert(all.end(), subbands, subbands + polyphase_bands);
             }
             return all;
         }},
        {"float MP3 granule lines",
         [&](const std::vector<double>& x) {
             const HybridFilterbankFloat bank = single_precision(hybrid);
             const std::vector<float> input(x.begin(), x.end());
             std::vector<float> lines(granule_length);
             std::vector<float> scratch(2 * granule_length);
             std::vector<double> all;
             for (const std::ptrdiff_t stride : {polyphase_bands, 3 * polyphase_bands}) {
                 const auto rows = static_cast<std::size_t>(2 * lines_per_subband * stride);
                 for (std::size_t at = 0; at + rows <= x.size(); at += 3001) {
                     granule_lines_float(bank, input.data() + at, lines.data(), scratch.data(),
                                         stride);
                     all.insert(all.end(), lines.begin(), lines.end());
                 }
             }
             return all;
         }},
        {"float near-zero count",
         [](const std::vector<double>& x) {
             const std::vector<float> input(x.begin(), x.end());
             std::vector<double> all;
             // Eight bands at a time and the bands left over; a width that
             // is not a multiple of eight sums in order.
             for (int width : {16, 8, 24, 5}) {
                 for (std::size_t at = 0; at + 1000 <= x.size(); at += 999) {
                     NearZeroCount c;
                     count_near_zero_float(input.data() + at, 1000, width, c);
                     all.push_back(c.near_zero);
                     all.push_back(c.eligible);
                 }
             }
             return all;
         }},
        {"MDCT 1024, KBD", mdct_with(kbd_window(1024, 4.0), 1024)},
        {"MDCT 1024, Vorbis", mdct_with(vorbis_window(1024), 1024)},
        // Sizes whose quarter is not a multiple of eight take the narrower
        // loops for part of the way.
        {"MDCT 12, sine", mdct_with(sine_window(12), 12)},
        {"MDCT 20, sine", mdct_with(sine_window(20), 20)},
        // Quarters that are multiples of eight fold and rotate in one pass
        // from both ends; 16 is the smallest, one pair of blocks.
        {"MDCT 16, sine", mdct_with(sine_window(16), 16)},
        {"MDCT 128, KBD", mdct_with(kbd_window(128, 6.0), 128)},
        {"MDCT 960, sine", mdct_with(sine_window(960), 960)},
        {"polyphase bank",
         [&](const std::vector<double>& x) {
             std::vector<double> all;
             double subbands[polyphase_bands];
             for (std::size_t newest = polyphase_taps - 1; newest < x.size(); newest += 5) {
                 polyphase_analysis(hybrid.polyphase, x.data() + newest, subbands);
                 all.insert(all.end(), subbands, subbands + polyphase_bands);
             }
             return all;
         }},
        {"MP3 granule lines",
         [&](const std::vector<double>& x) {
             std::vector<double> lines(granule_length);
             std::vector<double> scratch(2 * granule_length);
             std::vector<double> all;
             // Rows side by side, and rows apart as the first pass reads them.
             for (const std::ptrdiff_t stride : {polyphase_bands, 3 * polyphase_bands}) {
                 const auto rows = static_cast<std::size_t>(2 * lines_per_subband * stride);
                 for (std::size_t at = 0; at + rows <= x.size(); at += 3001) {
                     granule_lines(hybrid, x.data() + at, lines.data(), scratch.data(), stride);
                     all.insert(all.end(), lines.begin(), lines.end());
                 }
             }
             return all;
         }},
        {"near-zero count",
         [](const std::vector<double>& x) {
             std::vector<double> all;
             for (int width : {16, 5}) {
                 for (std::size_t at = 0; at + 1024 <= x.size(); at += 999) {
                     NearZeroCount c;
                     count_near_zero(x.data() + at, 1024, width, c);
                     all.push_back(c.near_zero);
                     all.push_back(c.eligible);
                 }
             }
             return all;
         }},
        // The lattice test has an AVX2 build of its own; the search's
        // findings carry its counts.
        {"layer II search",
         [](const std::vector<double>& x) {
             std::vector<std::int16_t> pcm(2 * x.size());
             for (std::size_t i = 0; i < x.size(); ++i) {
                 pcm[2 * i] = static_cast<std::int16_t>(x[i]);
                 pcm[2 * i + 1] = static_cast<std::int16_t>(x[x.size() - 1 - i] / 2);
             }
             TraceDetector d = make_trace_detector(2, x.size());
             feed_traces(d, pcm.data(), x.size());
             const GridResult r = search_layer2_grid(test::trace_tools(), trace_signals(d));
             return std::vector<double>{static_cast<double>(r.offset), r.score, r.first_pass_z,
                                        r.grid_share, r.reference_share};
         }},
    };
    const std::vector<double> input = test_signal(12000, 7);
    for (const KernelCase& k : kernels) {
        SCOPED_TRACE(k.name);
        const std::vector<double> plain = on_path(SimdPath::scalar, k, input);
        ASSERT_FALSE(plain.empty());
        for (const SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
            if (path > best_simd_path())
                continue;
            SCOPED_TRACE(simd_path_name(path));
            const std::vector<double> vector = on_path(path, k, input);
            ASSERT_EQ(plain.size(), vector.size());
            EXPECT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * sizeof(double)), 0);
        }
    }
}

}  // namespace
}  // namespace tonarium
