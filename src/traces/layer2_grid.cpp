#include "traces/layer2_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "traces/near_zero_count.h"
#include "traces/polyphase_filterbank.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

constexpr int frame = layer2_frame_length;
constexpr int block_rows = frame / polyphase_bands;  // 36 subband samples per band and frame
// The oldest input of a subband sample lies this far before its newest.
constexpr int history = polyphase_taps - 1;
// Frames read per signal of an excerpt, at most: about 10 s of audio over
// eight excerpts, which holds a few hundred allocation changes.
constexpr int max_frames = 8;
// A subband sample counts as zero below this: the decoder's rounding leaves
// subband samples of standard deviation 0.29 (nine in ten fall under it),
// and the designed prototype, close to the codec's but not equal, leaks a
// little of the neighbouring bands into a band the stream left out.
constexpr double zero_limit = 0.6;
// A part of 12 subband samples shares one scale factor.
constexpr int part_rows = 12;
// The lattice test: a step below this is lost in the rounding; a magnitude
// fits a multiple of the step within the rounding plus this share of itself
// (the prototype's mismatch grows with the level).
constexpr double min_step = 3.0;
constexpr double lattice_tolerance = 0.75;
constexpr double lattice_ratio = 0.03;
// Global references keep this far from the best offset: its multiples of 32
// nearby share most of its blocks.
constexpr int reference_clearance = 48;
constexpr double mad_to_deviation = 1.4826;
constexpr double min_share_variance = 1e-4;

const PolyphaseAnalysis& bank()
{
    static const PolyphaseAnalysis b = make_polyphase_analysis(design_prototype(prototype_kaiser_beta));
    return b;
}

int wrap(std::int64_t value, int hop)
{
    const std::int64_t r = value % hop;
    return static_cast<int>(r < 0 ? r + hop : r);
}

// Per offset: the lattice of parts and frames on the frames that choose the
// best offset, and on those that score it; and the lattice of whole frames
// alone (with and without a zero among their samples) on all of them, which
// tells the frame among the three part grids.
struct Counts {
    std::vector<NearZeroCount> choose = std::vector<NearZeroCount>(frame);
    std::vector<NearZeroCount> score = std::vector<NearZeroCount>(frame);
    std::vector<NearZeroCount> whole = std::vector<NearZeroCount>(frame);
};

// Subband rows at every sample position of the span read.
struct Scratch {
    std::vector<double> rows;
};

// How many of a block's subband samples lie on the lattice of its smallest
// non-zero magnitude (taken as the quantizer's step), among those where the
// lattice is fine enough to tell. A part of 12 samples has one scale factor,
// a frame one quantizer and often one scale factor for all three parts.
void count_lattice(const double* values, int count, bool need_zero, NearZeroCount& total)
{
    double magnitudes[block_rows];
    int n = 0;
    int zeros = 0;
    double smallest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        const double v = std::abs(values[i]);
        if (v < zero_limit) {
            ++zeros;
            continue;
        }
        magnitudes[n++] = v;
        smallest = std::min(smallest, v);
    }
    // Without a zero the quantizer may be too fine for its step to be the
    // smallest magnitude (the test then fits less, at every offset alike).
    if ((need_zero && zeros == 0) || smallest < min_step)
        return;
    for (int i = 0; i < n; ++i) {
        const double tolerance = lattice_tolerance + lattice_ratio * magnitudes[i];
        // Beyond this tolerance any magnitude lies near some multiple.
        if (magnitudes[i] == smallest || tolerance > 0.25 * smallest)
            continue;
        const double q = std::round(magnitudes[i] / smallest);
        total.near_zero += std::abs(magnitudes[i] - q * smallest) < tolerance ? 1.0 : 0.0;
        total.eligible += 1.0;
    }
}

// Reads `frames` frames at every offset from `from` on.
void count_signal(const ExcerptSignals& e, const std::vector<double>& signal, int from, int frames,
                  Scratch& s, Counts& counts)
{
    // Row i holds the subband samples whose newest input is first + i.
    const int first = from + history;
    const int rows = frame * (frames + 1);
    s.rows.resize(static_cast<std::size_t>(rows) * polyphase_bands);
    for (int i = 0; i < rows; ++i)
        polyphase_analysis(bank(), signal.data() + first + i,
                           s.rows.data() + static_cast<std::size_t>(i) * polyphase_bands);
    for (int o = 0; o < frame; ++o) {
        // A frame starting at local sample t has its subband sample r at
        // newest input t + 32 r + 31, row t + 31 - first + 32 r.
        const int lowest = first - (polyphase_bands - 1);
        const int t0 = lowest + wrap(static_cast<std::int64_t>(o) - static_cast<std::int64_t>(e.start) - lowest,
                                     frame);
        for (int f = 0; f < frames; ++f) {
            const int row = t0 + f * frame + polyphase_bands - 1 - first;
            NearZeroCount& total = (f % 2 == 0 ? counts.choose : counts.score)[static_cast<std::size_t>(o)];
            for (int k = 0; k < polyphase_bands; ++k) {
                double block[block_rows];
                for (int r = 0; r < block_rows; ++r)
                    block[r] = s.rows[static_cast<std::size_t>(row + polyphase_bands * r) * polyphase_bands +
                                      static_cast<std::size_t>(k)];
                for (int part = 0; part < block_rows; part += part_rows)
                    count_lattice(block + part, part_rows, false, total);
                count_lattice(block, block_rows, false, total);
                count_lattice(block, block_rows, true, counts.whole[static_cast<std::size_t>(o)]);
                count_lattice(block, block_rows, false, counts.whole[static_cast<std::size_t>(o)]);
            }
        }
    }
}

int circular_distance(int a, int b)
{
    const int d = std::abs(a - b) % frame;
    return std::min(d, frame - d);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 0 ? 0.5 * (values[mid - 1] + values[mid]) : values[mid];
}

// Robust z-score of `share` against the score shares of `references`.
double z_score(const Counts& counts, const std::vector<int>& references, double share, double& centre)
{
    std::vector<double> shares;
    double eligible = 0.0;
    for (int o : references) {
        const NearZeroCount& c = counts.score[static_cast<std::size_t>(o)];
        shares.push_back(near_zero_share(c));
        eligible += c.eligible;
    }
    eligible /= static_cast<double>(references.size());
    centre = median(shares);
    std::vector<double> deviations;
    for (double v : shares)
        deviations.push_back(std::abs(v - centre));
    double spread = mad_to_deviation * median(deviations);
    if (eligible > 0.0)
        spread = std::max(spread, std::sqrt(std::max(centre * (1.0 - centre), min_share_variance) / eligible));
    return spread > 0.0 ? (share - centre) / spread : 0.0;
}

}  // namespace

GridResult search_layer2_grid(const std::vector<ExcerptSignals>& excerpts)
{
    GridResult result;
    Counts counts;
    Scratch s;
    for (const ExcerptSignals& e : excerpts) {
        // Two frames at least, one to choose and one to score, from the
        // probe on where the excerpt allows.
        const int frames = std::min(max_frames, (e.length - history) / frame - 1);
        if (frames < 2)
            continue;
        const int span = history + frame * (frames + 1);
        const int from = std::clamp(e.probe, 0, e.length - span);
        // Left and right (or the one channel): layer II codes no mid and side.
        const std::size_t channels = std::min<std::size_t>(e.signals.size(), 2);
        for (std::size_t c = 0; c < channels; ++c)
            count_signal(e, e.signals[c], from, frames, s, counts);
        result.searched = true;
    }
    if (!result.searched)
        return result;
    int best = 0;
    for (int o = 1; o < frame; ++o)
        if (near_zero_share(counts.choose[static_cast<std::size_t>(o)]) >
            near_zero_share(counts.choose[static_cast<std::size_t>(best)]))
            best = o;
    // The parts' lattice repeats every 384 samples; a frame shares its
    // quantizer, and often one scale factor, over its three parts.
    const int part_length = part_rows * polyphase_bands;
    int frame_start = best;
    for (int o = (best + part_length) % frame; o != best; o = (o + part_length) % frame)
        if (near_zero_share(counts.whole[static_cast<std::size_t>(o)]) >
            near_zero_share(counts.whole[static_cast<std::size_t>(frame_start)]))
            frame_start = o;
    best = frame_start;
    result.offset = best;
    const NearZeroCount& on_grid = counts.score[static_cast<std::size_t>(best)];
    result.grid_share = near_zero_share(on_grid);
    if (on_grid.eligible <= 0.0)
        return result;
    std::vector<int> global;
    for (int o = 0; o < frame; ++o)
        if (circular_distance(o, best) >= reference_clearance)
            global.push_back(o);
    std::vector<int> local;
    for (int d : traces_local_distances) {
        local.push_back((best + d) % frame);
        local.push_back((best - d + frame) % frame);
    }
    double local_centre = 0.0;
    const double global_z = z_score(counts, global, result.grid_share, result.reference_share);
    const double local_z = z_score(counts, local, result.grid_share, local_centre);
    result.score = std::min(global_z, local_z);
    return result;
}

}  // namespace tonarium
