#include "traces/stationary_probe.h"

#include <algorithm>
#include <cstddef>

#include "dsp/median.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

// Short blocks of this many samples: about the length of a codec's short
// window (AAC 256 with a hop of 128, MP3 192), the resolution at which the
// encoders' attack detectors look.
constexpr int block = 256;
// An attack is a block's energy against the mean of this many blocks before
// it (about a long frame's hop).
constexpr int history = 4;
// The frames whose offsets a probe covers reach up to one long frame past its
// end, and an encoder decides on a frame from what follows it too: blocks
// this far either side of the stretch count.
constexpr int margin_blocks = 2048 / block;
// Energy below which a block counts as silent (16-bit units squared, per
// sample): a step of one LSB.
constexpr double silent_block = block;

}  // namespace

ProbeChoice stationary_probes(const std::vector<std::vector<double>>& signals, int length)
{
    ProbeChoice choice;
    const int blocks = length / block;
    const int per_probe = traces_probe_length / block;
    if (signals.empty() || length < traces_probe_length)
        return choice;
    // High-passed energy per block: first differences, which weigh a
    // cymbal's or a snare's onset over the bass's slow swell.
    std::vector<double> energy(static_cast<std::size_t>(blocks), 0.0);
    for (const auto& s : signals)
        for (int b = 0; b < blocks; ++b)
            for (int i = std::max(1, b * block); i < (b + 1) * block; ++i) {
                const double d =
                    s[static_cast<std::size_t>(i)] - s[static_cast<std::size_t>(i - 1)];
                energy[static_cast<std::size_t>(b)] += d * d;
            }
    const double silent = silent_block * static_cast<double>(signals.size());
    std::vector<double> rise(static_cast<std::size_t>(blocks), 1.0);
    for (int b = 1; b < blocks; ++b) {
        double before = 0.0;
        const int from = std::max(0, b - history);
        for (int p = from; p < b; ++p)
            before += energy[static_cast<std::size_t>(p)];
        before /= static_cast<double>(b - from);
        rise[static_cast<std::size_t>(b)] =
            energy[static_cast<std::size_t>(b)] / std::max(before, silent);
    }
    std::vector<double> level;
    for (int at = 0; at + per_probe <= blocks; at += per_probe) {
        double sum = 0.0;
        for (int b = at; b < at + per_probe; ++b)
            sum += energy[static_cast<std::size_t>(b)];
        level.push_back(sum);
    }
    const double floor = std::max(traces_probe_min_level * upper_median(level), silent * per_probe);
    std::vector<StationaryProbe> stretches;
    for (std::size_t k = 0; k < level.size(); ++k) {
        if (level[k] < floor)
            continue;
        const int first = static_cast<int>(k) * per_probe;
        double attack = 0.0;
        for (int b = std::max(0, first - margin_blocks);
             b < std::min(blocks, first + per_probe + margin_blocks); ++b)
            attack = std::max(attack, rise[static_cast<std::size_t>(b)]);
        stretches.push_back({first * block, attack});
    }
    // Steadiest first; equal attacks keep track order.
    std::stable_sort(
        stretches.begin(), stretches.end(),
        [](const StationaryProbe& a, const StationaryProbe& b) { return a.attack < b.attack; });
    if (stretches.empty()) {
        choice.steadiest = {0, 0.0};
        return choice;
    }
    choice.steadiest = stretches.front();
    for (const StationaryProbe& p : stretches)
        if (p.at != choice.steadiest.at) {
            choice.spare = p;
            break;
        }
    return choice;
}

}  // namespace tonarium
