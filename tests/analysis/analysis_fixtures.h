// Helpers shared by the analysis tests: a fresh context on the heap, block
// builders, and a slow, obviously correct cut-off scan to check the fast one.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "analysis/block_analysis.h"
#include "engine/analysis_context.h"

namespace tonarium::test {

// The context is about 1.6 MB, far too big for a test's stack.
inline std::unique_ptr<AnalysisContext> fresh_context()
{
    auto context = std::make_unique<AnalysisContext>();
    init_set_scores(context->set);
    reset_track(context->track);
    return context;
}

// One block into the context's scratch and accumulators; returns the last
// channel's count of repeated samples.
inline std::int32_t analyse(AnalysisContext& c, const std::int16_t* samples,
                            std::uint32_t sample_rate, unsigned channels)
{
    return analyse_block(c.block, c.track, samples, block_length, sample_rate, channels);
}

inline double histogram_sum(const std::array<double, histogram_bins>& hist)
{
    return std::accumulate(hist.begin(), hist.end(), 0.0);
}

// Interleaves equally long channels into one block: sample k of channel ch
// lands at k * channels + ch, and the block is cut at 8192 samples, so a
// channel count that does not divide 8192 leaves a partial frame at the end.
inline std::vector<std::int16_t> interleave(const std::vector<std::vector<std::int16_t>>& channels)
{
    std::vector<std::int16_t> block(block_length, 0);
    const std::size_t step = channels.size();
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = channels[i % step][i / step];
    return block;
}

// The four detectors in voting order: hi-boundary, lo-boundary, hi-cut, lo-cut.
constexpr std::size_t detector_count = 4;
constexpr std::array<const char*, detector_count> detector_names = {"hi-boundary", "lo-boundary",
                                                                    "hi-cut", "lo-cut"};

// The histograms and totals of a context in voting order.
inline std::array<const std::array<double, histogram_bins>*, detector_count> histograms(
    const AnalysisContext& c)
{
    return {&c.track.hi_boundary_hist, &c.track.lo_boundary_hist, &c.track.hi_cut_hist,
            &c.track.lo_cut_hist};
}
inline std::array<double, detector_count> totals(const AnalysisContext& c)
{
    return {c.track.hi_boundary_total, c.track.lo_boundary_total, c.track.hi_cut_total,
            c.track.lo_cut_total};
}

// The cut-off scan written the long way: every window's maximum and minimum
// found by brute force, on magnitude and on ln(1 + magnitude). Returns the
// index s at which each detector fired, 0 where it did not.
inline std::array<int, detector_count> reference_scan(const double* magnitude)
{
    std::vector<double> logs(block_length);
    for (std::size_t i = 0; i < logs.size(); ++i)
        logs[i] = std::log(magnitude[i] + 1.0);
    const auto spread = [](const double* values, int first) {
        const auto [lo, hi] = std::minmax_element(values + first, values + first + 100);
        return *hi - *lo;
    };
    constexpr std::array<double, detector_count> factor = {1.3, 1.9, 1.2, 2.4};
    constexpr std::array<bool, detector_count> on_log = {true, true, false, false};

    std::array<int, detector_count> fired{};
    for (int s = block_length - 1; s > 4296; --s) {
        for (std::size_t d = 0; d < detector_count; ++d) {
            const double* values = on_log[d] ? logs.data() : magnitude;
            if (fired[d] == 0 && spread(values, s - 124) > factor[d] * spread(values, s - 99))
                fired[d] = s;
        }
        if (fired[0] != 0 && fired[1] != 0 && fired[2] != 0)
            break;
    }
    return fired;
}

// The 1 Hz bin a detector firing at index s votes into: the frequency of the
// bin 10 below s - 4096. Empty when the bin lies beyond the histogram.
inline std::optional<std::size_t> vote_bin(int s, std::uint32_t sample_rate)
{
    const std::uint64_t hz = (static_cast<std::uint64_t>(s - 4106) * sample_rate) >> 13;
    if (hz >= histogram_bins)
        return std::nullopt;
    return static_cast<std::size_t>(hz);
}

}  // namespace tonarium::test
