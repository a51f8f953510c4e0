#include "traces/grid_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "dsp/aligned_doubles.h"
#include "dsp/robust_z.h"
#include "traces/grid_offsets.h"
#include "traces/hybrid_filterbank.h"
#include "traces/mdct.h"
#include "traces/near_zero_count.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

constexpr int aac_frame = 2 * aac_hop;
// An MP3 granule's lines need the previous granule's subband samples, and the
// oldest of those reaches 511 samples further back.
constexpr int mp3_lead = granule_length + polyphase_taps - polyphase_bands;
// First-pass candidates lie at least this many offsets apart: direct
// neighbours of a grid share part of its zeros.
constexpr int candidate_spacing = 3;
// Global reference offsets keep this far from every candidate, stepping on
// by as much until they do.
constexpr int reference_clearance = 5;

// The newest input sample of the first subband row of a granule starting at
// `start`: the row's last sample lies polyphase_bands - 1 after its first.
int newest_of_first_row(int start)
{
    return start - granule_length + polyphase_bands - 1;
}

// Local index of the first sample at or after `from` that lies on the grid.
int first_on_grid(const ExcerptSignals& e, int offset, int from, int hop)
{
    return from +
           wrap(static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(e.start) - from, hop);
}

// The resources a search reads, and the arrays it works in.
struct Scratch {
    explicit Scratch(const TraceResources& resources) : tools(resources) {}
    const TraceResources& tools;
    std::vector<double> coefficients = std::vector<double>(aac_hop);
    AlignedDoubles fold{aac_frame};
    std::vector<double> subbands;  // rows of 32 subband samples
    std::vector<double> lines = std::vector<double>(granule_length);
    std::vector<double> granule_scratch = std::vector<double>(2 * granule_length);
    // The first pass's, in single precision: a stretch of one signal, and
    // the MDCT's output and scratch.
    std::vector<float> stretch;
    std::vector<float> coefficients_float = std::vector<float>(aac_hop);
    AlignedFloats fold_float{aac_frame};
    std::vector<float> subbands_float;
    std::vector<float> lines_float = std::vector<float>(granule_length);
    std::vector<float> granule_scratch_float = std::vector<float>(2 * granule_length);
};

void count_aac_frame(const double* frame, const std::vector<double>& window, Scratch& s,
                     NearZeroCount& total)
{
    mdct(s.tools.aac_mdct, frame, window.data(), s.coefficients.data(), s.fold.data);
    count_near_zero(s.coefficients.data(), aac_hop, traces_band_width, total);
}

// Subband samples whose newest input is sample `first` + stride u of `signal`,
// for u < count, into s.subbands.
void polyphase_rows(const double* signal, int first, int count, int stride, Scratch& s)
{
    const auto& bank = s.tools.hybrid.polyphase;
    s.subbands.resize(static_cast<std::size_t>(count) * polyphase_bands);
    for (int u = 0; u < count; ++u)
        polyphase_analysis(bank, signal + first + stride * u,
                           s.subbands.data() + static_cast<std::size_t>(u) * polyphase_bands);
}

void count_granule(const double* rows, std::ptrdiff_t row_stride, Scratch& s, NearZeroCount& total)
{
    granule_lines(s.tools.hybrid, rows, s.lines.data(), s.granule_scratch.data(), row_stride);
    count_near_zero(s.lines.data(), granule_length, traces_band_width, total);
}

const std::vector<double>& aac_window(const TraceResources& tools, GridKind kind)
{
    if (kind == GridKind::vorbis)
        return tools.vorbis;
    return kind == GridKind::aac_kbd ? tools.kbd : tools.sine;
}

const std::vector<float>& aac_window_float(const TraceResources& tools, GridKind kind)
{
    if (kind == GridKind::vorbis)
        return tools.vorbis_float;
    return kind == GridKind::aac_kbd ? tools.kbd_float : tools.sine_float;
}

// The first pass's counts of an MDCT grid on one signal, in single
// precision: a frame at each offset of one hop from `at`.
void probe_mdct_counts(const ExcerptSignals& e, const std::vector<double>& signal, int at,
                       GridKind kind, Scratch& s, std::vector<NearZeroCount>& counts)
{
    const int hop = aac_hop;
    // Every frame of the stretch lies within hop - 1 + aac_frame samples.
    const auto begin = signal.begin() + at;
    s.stretch.assign(begin, begin + (hop - 1 + aac_frame));
    const float* window = aac_window_float(s.tools, kind).data();
    for (int o = 0; o < hop; ++o) {
        const int first = first_on_grid(e, o, at, hop) - at;
        mdct_float(s.tools.aac_mdct_float, s.stretch.data() + first, window,
                   s.coefficients_float.data(), s.fold_float.data);
        count_near_zero_float(s.coefficients_float.data(), aac_hop, traces_band_width,
                              counts[static_cast<std::size_t>(o)]);
    }
}

// A stretch the first pass reads: one frame at every offset.
struct Unit {
    std::size_t excerpt = 0;
    int at = 0;
};

// The first pass's counts of the MP3 grid on one signal, in single
// precision: every sample position's subband samples once, each offset of
// one hop from `at` then reading every 32nd row.
void probe_granule_counts(const ExcerptSignals& e, const std::vector<double>& signal, int at,
                          Scratch& s, std::vector<NearZeroCount>& counts)
{
    const int hop = granule_length;
    const int base = at + mp3_lead;
    const int first_newest = newest_of_first_row(base);
    // The rows of a granule at any offset of one hop from base.
    const int positions = 2 * granule_length + granule_length;
    const int oldest = first_newest - (polyphase_taps - 1);
    const auto begin = signal.begin() + oldest;
    s.stretch.assign(begin, begin + (polyphase_taps - 1 + positions));
    const float* newest = s.stretch.data() + (polyphase_taps - 1);
    s.subbands_float.resize(static_cast<std::size_t>(positions) * polyphase_bands);
    for (int u = 0; u < positions; ++u)
        polyphase_analysis_float(
            s.tools.hybrid_float.polyphase, newest + u,
            s.subbands_float.data() + static_cast<std::size_t>(u) * polyphase_bands);
    // A granule's rows lie 32 sample positions apart.
    for (int o = 0; o < hop; ++o) {
        const int start = first_on_grid(e, o, base, hop);
        const int first_row = newest_of_first_row(start) - first_newest;
        granule_lines_float(
            s.tools.hybrid_float,
            s.subbands_float.data() + static_cast<std::size_t>(first_row) * polyphase_bands,
            s.lines_float.data(), s.granule_scratch_float.data(),
            polyphase_bands * polyphase_bands);
        count_near_zero_float(s.lines_float.data(), granule_length, traces_band_width,
                              counts[static_cast<std::size_t>(o)]);
    }
}

// The stretches the first pass may read, in the order it reads them: every
// excerpt's steadiest stretch, the steadiest first, then the spares the same
// way. Equal attacks keep track order, so the order depends on the samples
// alone.
std::vector<Unit> first_pass_units(const std::vector<ExcerptSignals>& excerpts)
{
    struct Ranked {
        Unit unit;
        double attack;
    };
    std::vector<Unit> units;
    for (const bool spare : {false, true}) {
        std::vector<Ranked> ranked;
        for (std::size_t i = 0; i < excerpts.size(); ++i) {
            const ExcerptSignals& e = excerpts[i];
            const int at = spare ? e.spare_probe : e.probe;
            if (at >= 0 && at + traces_probe_length <= e.length)
                ranked.push_back({{i, at}, spare ? e.spare_attack : e.probe_attack});
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const Ranked& x, const Ranked& y) { return x.attack < y.attack; });
        for (const Ranked& r : ranked)
            units.push_back(r.unit);
    }
    units.resize(std::min<std::size_t>(units.size(), traces_max_first_pass_units));
    return units;
}

// The signals the first pass reads: the channel, or left and side. A codec
// codes a band either as left and right, whose zeros show in left, or as mid
// and side, whose zeros show in side (and in left where both are zero); the
// second pass reads all four.
std::vector<std::size_t> first_pass_signals(const ExcerptSignals& e)
{
    if (e.signals.size() == 4)
        return {0, 3};
    return {0};
}

// The near-zero counts at every offset on one stretch, in single precision:
// the first pass only ranks the offsets (its best few go on), and the
// second pass, whose counts make the score, stays in double.
std::vector<NearZeroCount> probe_counts(const ExcerptSignals& e, int at, GridKind kind, Scratch& s)
{
    const int hop = grid_hop(kind);
    std::vector<NearZeroCount> counts(static_cast<std::size_t>(hop));
    for (std::size_t index : first_pass_signals(e)) {
        const auto& signal = e.signals[index];
        if (kind == GridKind::mp3)
            probe_granule_counts(e, signal, at, s, counts);
        else
            probe_mdct_counts(e, signal, at, kind, s, counts);
    }
    return counts;
}

struct FirstPass {
    std::vector<NearZeroCount> pooled;  // counts summed over the excerpts, per offset
    std::vector<double> evidence;       // z-scores summed over the excerpts, per offset
    int read = 0;                       // stretches whose z-scores were summed
    bool told = false;                  // one stretch alone passed the threshold
};

// Reads stretches until at least traces_first_pass_units have been read and
// one of them told of a grid (an offset whose z-score passes the detection
// threshold), or none are left: audio without a grid reads them all.
FirstPass first_pass(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts,
                     GridKind kind)
{
    const auto hop = static_cast<std::size_t>(grid_hop(kind));
    FirstPass pass{std::vector<NearZeroCount>(hop), std::vector<double>(hop, 0.0)};
    Scratch s(tools);
    bool told = false;
    int read = 0;
    for (const Unit& unit : first_pass_units(excerpts)) {
        if (told && read >= traces_first_pass_units)
            break;
        ++read;
        const std::vector<NearZeroCount> counts =
            probe_counts(excerpts[unit.excerpt], unit.at, kind, s);
        std::vector<double> shares;
        double eligible = 0.0;
        for (std::size_t o = 0; o < hop; ++o) {
            shares.push_back(near_zero_share(counts[o]));
            eligible += counts[o].eligible;
            pass.pooled[o].near_zero += counts[o].near_zero;
            pass.pooled[o].eligible += counts[o].eligible;
        }
        const ShareSpread spread = spread_of_shares(shares, eligible / static_cast<double>(hop));
        if (spread.spread <= 0.0)
            continue;
        ++pass.read;
        for (std::size_t o = 0; o < hop; ++o) {
            const double z = robust_z(shares[o], spread);
            pass.evidence[o] += z;
            told = told || z >= traces_threshold;
        }
    }
    pass.told = told;
    return pass;
}

// How many frames of `length` samples, `hop` apart, fit whole in `span`
// samples. A span shorter than one frame holds none: integer division
// truncates towards zero, so (span - length) / hop + 1 would say one.
int whole_frames(int span, int length, int hop)
{
    return span < length ? 0 : (span - length) / hop + 1;
}

// Counts the frames on the grid within [from, to) of an excerpt, at most
// `limit` of them per signal; returns how many that was. Every sample read
// lies in [from, to).
int count_segment(const ExcerptSignals& e, GridKind kind, int offset, int from, int to, int limit,
                  Scratch& s, NearZeroCount& total)
{
    const int hop = grid_hop(kind);
    if (kind != GridKind::mp3) {
        const auto& window = aac_window(s.tools, kind);
        const int first = first_on_grid(e, offset, from, hop);
        const int frames = std::min(limit, whole_frames(to - first, aac_frame, hop));
        for (const auto& signal : e.signals)
            for (int f = 0; f < frames; ++f)
                count_aac_frame(signal.data() + first + f * hop, window, s, total);
        return frames;
    }
    // A granule's newest input is its last sample; its oldest lies mp3_lead
    // samples before its first, which `first` leaves room for.
    const int first = first_on_grid(e, offset, from + mp3_lead, hop);
    const int granules = std::min(limit, whole_frames(to - first, hop, hop));
    if (granules <= 0)
        return 0;
    const int rows = lines_per_subband * (granules + 1);
    for (const auto& signal : e.signals) {
        polyphase_rows(signal.data(), newest_of_first_row(first), rows, polyphase_bands, s);
        for (int g = 0; g < granules; ++g)
            count_granule(s.subbands.data() +
                              static_cast<std::size_t>(lines_per_subband * g) * polyphase_bands,
                          polyphase_bands, s, total);
    }
    return granules;
}

// The second pass reads the excerpt before and after the first pass's probe,
// about `frames` frames per signal in all.
NearZeroCount second_pass(const std::vector<ExcerptSignals>& excerpts, GridKind kind, int offset,
                          int frames, Scratch& s)
{
    NearZeroCount total;
    const int count = static_cast<int>(excerpts.size());
    const int per_excerpt = (frames + count - 1) / count;
    for (const ExcerptSignals& e : excerpts) {
        const int used = count_segment(e, kind, offset, 0, e.probe, per_excerpt, s, total);
        count_segment(e, kind, offset, e.probe + traces_probe_length, e.length, per_excerpt - used,
                      s, total);
    }
    return total;
}

// Second-pass counts on a number of frames, each offset's made once.
struct SecondPass {
    const std::vector<ExcerptSignals>& excerpts;
    GridKind kind;
    int frames;
    Scratch& s;
    std::vector<std::optional<NearZeroCount>> counted =
        std::vector<std::optional<NearZeroCount>>(static_cast<std::size_t>(grid_hop(kind)));

    const NearZeroCount& at(int o)
    {
        auto& c = counted[static_cast<std::size_t>(o)];
        if (!c)
            c = second_pass(excerpts, kind, o, frames, s);
        return *c;
    }
};

// The candidate with the largest share (the first of equals).
int best_of(SecondPass& pass, const std::vector<int>& candidates)
{
    int best = -1;
    for (int o : candidates)
        if (best < 0 || near_zero_share(pass.at(o)) > near_zero_share(pass.at(best)))
            best = o;
    return best;
}

// The z-score of `share` against the shares at `references`; their median
// goes to `centre`.
double z_against(SecondPass& pass, double share, const std::vector<int>& references, double& centre)
{
    std::vector<NearZeroCount> counts;
    for (int o : references)
        counts.push_back(pass.at(o));
    return z_against_counts(share, counts, centre);
}

}  // namespace

int grid_hop(GridKind kind)
{
    return kind == GridKind::mp3 ? granule_length : aac_hop;
}

std::vector<double> first_pass_shares(const TraceResources& tools,
                                      const std::vector<ExcerptSignals>& excerpts, GridKind kind)
{
    std::vector<double> shares;
    for (const NearZeroCount& c : first_pass(tools, excerpts, kind).pooled)
        shares.push_back(near_zero_share(c));
    return shares;
}

GridResult search_grid(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts,
                       GridKind kind)
{
    GridResult result;
    if (first_pass_units(excerpts).empty())
        return result;
    result.searched = true;
    const int hop = grid_hop(kind);
    const FirstPass pass = first_pass(tools, excerpts, kind);
    const std::vector<double>& evidence = pass.evidence;

    // The best offsets of the first pass, a few samples apart at least.
    const std::vector<int> candidates =
        best_spaced_offsets(evidence, traces_candidates, candidate_spacing);
    // Sums of independent z-scores, scaled back to one.
    result.first_pass_z = pass.read > 0 ? evidence[static_cast<std::size_t>(candidates.front())] /
                                              std::sqrt(static_cast<double>(pass.read))
                                        : 0.0;
    // Two sets of references. Offsets spread over the whole grid, kept clear
    // of the candidates, whose direct neighbours share part of their zeros;
    // and offsets a few to a few tens of samples either side of the best,
    // which a codec's grid does not reach but a slow, content-made swell of
    // the statistic over the offsets (a note starting, a resampler's ripple)
    // does. The score is the smaller of the two z-scores.
    std::vector<int> global;
    for (int r = 0; r < traces_reference_offsets; ++r) {
        int o = (2 * r + 1) * hop / (2 * traces_reference_offsets);
        while (std::any_of(candidates.begin(), candidates.end(), [&](int c) {
            return circular_distance(c, o, hop) < reference_clearance;
        }))
            o = (o + reference_clearance) % hop;
        global.push_back(o);
    }
    Scratch s(tools);
    if (!pass.told && result.first_pass_z < traces_first_pass_bar) {
        // Nothing stood out in the first pass. A short look at the
        // candidates against a few of the references settles most such
        // grids; the rest (a grid whose first-pass stretches the encoder
        // coded short, among them) go on to the whole second pass.
        SecondPass quick{excerpts, kind, traces_quick_frames, s};
        std::vector<int> few;
        for (std::size_t r = 0; r < global.size(); r += global.size() / traces_quick_references)
            few.push_back(global[r]);
        result.offset = best_of(quick, candidates);
        const NearZeroCount& best = quick.at(result.offset);
        result.grid_share = near_zero_share(best);
        if (best.eligible <= 0.0)
            return result;
        result.quick_z = z_against(quick, result.grid_share, few, result.reference_share);
        result.score = result.quick_z;
        if (result.quick_z < traces_quick_bar)
            return result;
    }
    SecondPass whole{excerpts, kind, traces_second_pass_frames, s};
    result.offset = best_of(whole, candidates);
    const NearZeroCount& best = whole.at(result.offset);
    result.grid_share = near_zero_share(best);
    if (best.eligible <= 0.0) {
        result.score = 0.0;
        return result;
    }
    std::vector<int> local;
    for (int d : traces_local_distances) {
        local.push_back((result.offset + d) % hop);
        local.push_back((result.offset - d + hop) % hop);
    }
    double local_centre = 0.0;
    const double global_z = z_against(whole, result.grid_share, global, result.reference_share);
    const double local_z = z_against(whole, result.grid_share, local, local_centre);
    result.score = std::min(global_z, local_z);
    return result;
}

}  // namespace tonarium
