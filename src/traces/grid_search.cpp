#include "traces/grid_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "traces/hybrid_filterbank.h"
#include "traces/mdct.h"
#include "traces/near_zero_count.h"
#include "traces/trace_parameters.h"
#include "traces/vorbis_window.h"

namespace tonarium {
namespace {

constexpr int aac_hop = 1024;
constexpr int aac_frame = 2 * aac_hop;
// AAC's long-frame KBD window parameter.
constexpr double aac_long_kbd_alpha = 4.0;
// An MP3 granule's lines need the previous granule's subband samples, and the
// oldest of those reaches 511 samples further back.
constexpr int mp3_lead = granule_length + polyphase_taps - polyphase_bands;
// Subband rows one granule's lines are made from: its own and the previous
// granule's.
constexpr int granule_rows = 2 * lines_per_subband;
// First-pass candidates lie at least this many offsets apart: direct
// neighbours of a grid share part of its zeros.
constexpr int candidate_spacing = 3;
// Global reference offsets keep this far from every candidate, stepping on
// by as much until they do.
constexpr int reference_clearance = 5;
// The median absolute deviation of normal data times this is its standard
// deviation.
constexpr double mad_to_deviation = 1.4826;
// The share's binomial variance is never taken below this, so a share near 0
// or 1 still has a spread.
constexpr double min_share_variance = 1e-4;

// The newest input sample of the first subband row of a granule starting at
// `start`: the row's last sample lies polyphase_bands - 1 after its first.
int newest_of_first_row(int start)
{
    return start - granule_length + polyphase_bands - 1;
}

struct Transforms {
    std::vector<double> sine = sine_window(aac_hop);
    std::vector<double> kbd = kbd_window(aac_hop, aac_long_kbd_alpha);
    std::vector<double> vorbis = vorbis_window(aac_hop);
    HybridFilterbank hybrid = make_hybrid_filterbank();
};

const Transforms& transforms()
{
    static const Transforms t;
    return t;
}

// Non-negative remainder.
int wrap(std::int64_t value, int hop)
{
    const std::int64_t r = value % hop;
    return static_cast<int>(r < 0 ? r + hop : r);
}

// Local index of the first sample at or after `from` that lies on the grid.
int first_on_grid(const ExcerptSignals& e, int offset, int from, int hop)
{
    return from + wrap(static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(e.start) - from,
                       hop);
}

struct Scratch {
    std::vector<double> coefficients = std::vector<double>(aac_hop);
    std::vector<double> fold = std::vector<double>(aac_frame);
    std::vector<double> subbands;  // rows of 32 subband samples
    std::vector<double> rows = std::vector<double>(granule_rows * polyphase_bands);
    std::vector<double> lines = std::vector<double>(granule_length);
    std::vector<double> granule_scratch = std::vector<double>(2 * granule_length);
};

void count_aac_frame(const double* frame, const std::vector<double>& window, Scratch& s,
                     NearZeroCount& total)
{
    mdct(frame, window.data(), aac_hop, s.coefficients.data(), s.fold.data());
    count_near_zero(s.coefficients.data(), aac_hop, traces_band_width, total);
}

// Subband samples whose newest input is sample `first` + stride u of `signal`,
// for u < count, into s.subbands.
void polyphase_rows(const double* signal, int first, int count, int stride, Scratch& s)
{
    const auto& bank = transforms().hybrid.polyphase;
    s.subbands.resize(static_cast<std::size_t>(count) * polyphase_bands);
    for (int u = 0; u < count; ++u)
        polyphase_analysis(bank, signal + first + stride * u,
                           s.subbands.data() + static_cast<std::size_t>(u) * polyphase_bands);
}

void count_granule(const double* rows, Scratch& s, NearZeroCount& total)
{
    granule_lines(transforms().hybrid, rows, s.lines.data(), s.granule_scratch.data());
    count_near_zero(s.lines.data(), granule_length, traces_band_width, total);
}

const std::vector<double>& aac_window(GridKind kind)
{
    if (kind == GridKind::vorbis)
        return transforms().vorbis;
    return kind == GridKind::aac_kbd ? transforms().kbd : transforms().sine;
}

std::vector<std::size_t> first_pass_excerpts(const std::vector<ExcerptSignals>& excerpts)
{
    std::vector<std::size_t> chosen;
    const std::size_t n = excerpts.size();
    const std::size_t units = std::min<std::size_t>(n, traces_first_pass_units);
    for (std::size_t i = 0; i < units; ++i) {
        const std::size_t index = (2 * i + 1) * n / (2 * units);
        if (excerpts[index].probe + traces_probe_length <= excerpts[index].length)
            chosen.push_back(index);
    }
    return chosen;
}

std::vector<NearZeroCount> first_pass(const std::vector<ExcerptSignals>& excerpts, GridKind kind)
{
    const int hop = grid_hop(kind);
    std::vector<NearZeroCount> counts(static_cast<std::size_t>(hop));
    Scratch s;
    for (std::size_t index : first_pass_excerpts(excerpts)) {
        const ExcerptSignals& e = excerpts[index];
        for (const auto& signal : e.signals) {
            if (kind != GridKind::mp3) {
                const auto& window = aac_window(kind);
                for (int o = 0; o < hop; ++o)
                    count_aac_frame(signal.data() + first_on_grid(e, o, e.probe, hop), window, s,
                                    counts[static_cast<std::size_t>(o)]);
                continue;
            }
            // Every sample position's subband samples once; each offset then
            // reads every 32nd row.
            const int base = e.probe + mp3_lead;
            const int first_newest = newest_of_first_row(base);
            // The rows of a granule at any offset of one hop from base.
            const int positions = 2 * granule_length + granule_length;
            polyphase_rows(signal.data(), first_newest, positions, 1, s);
            for (int o = 0; o < hop; ++o) {
                const int start = first_on_grid(e, o, base, hop);
                const int first_row = newest_of_first_row(start) - first_newest;
                for (int u = 0; u < granule_rows; ++u)
                    std::copy_n(s.subbands.data() +
                                    static_cast<std::size_t>(first_row + polyphase_bands * u) *
                                        polyphase_bands,
                                polyphase_bands,
                                s.rows.data() + static_cast<std::size_t>(u) * polyphase_bands);
                count_granule(s.rows.data(), s, counts[static_cast<std::size_t>(o)]);
            }
        }
    }
    return counts;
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
        const auto& window = aac_window(kind);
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
                          s, total);
    }
    return granules;
}

// The second pass reads the excerpt before and after the first pass's probe.
NearZeroCount second_pass(const std::vector<ExcerptSignals>& excerpts, GridKind kind, int offset,
                          Scratch& s)
{
    NearZeroCount total;
    for (const ExcerptSignals& e : excerpts) {
        const int used = count_segment(e, kind, offset, 0, e.probe, traces_second_pass_frames, s, total);
        count_segment(e, kind, offset, e.probe + traces_probe_length, e.length,
                      traces_second_pass_frames - used, s, total);
    }
    return total;
}

int circular_distance(int a, int b, int hop)
{
    const int d = std::abs(a - b) % hop;
    return std::min(d, hop - d);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    double m = values[mid];
    if (values.size() % 2 == 0)
        m = 0.5 * (m + *std::max_element(values.begin(),
                                         values.begin() + static_cast<std::ptrdiff_t>(mid)));
    return m;
}

}  // namespace

void prepare_grid_search()
{
    Scratch s;
    const std::vector<double> silence(aac_frame, 0.0);
    NearZeroCount unused;
    count_aac_frame(silence.data(), transforms().sine, s, unused);
}

int grid_hop(GridKind kind)
{
    return kind == GridKind::mp3 ? granule_length : aac_hop;
}

std::vector<double> first_pass_shares(const std::vector<ExcerptSignals>& excerpts, GridKind kind)
{
    std::vector<double> shares;
    for (const NearZeroCount& c : first_pass(excerpts, kind))
        shares.push_back(near_zero_share(c));
    return shares;
}

GridResult search_grid(const std::vector<ExcerptSignals>& excerpts, GridKind kind)
{
    GridResult result;
    if (first_pass_excerpts(excerpts).empty())
        return result;
    result.searched = true;
    const int hop = grid_hop(kind);
    const std::vector<double> shares = first_pass_shares(excerpts, kind);

    // The best offsets of the first pass, a few samples apart at least.
    std::vector<int> order(static_cast<std::size_t>(hop));
    for (int o = 0; o < hop; ++o)
        order[static_cast<std::size_t>(o)] = o;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return shares[static_cast<std::size_t>(a)] > shares[static_cast<std::size_t>(b)];
    });
    std::vector<int> candidates;
    for (int o : order) {
        if (static_cast<int>(candidates.size()) == traces_candidates)
            break;
        if (std::none_of(candidates.begin(), candidates.end(),
                         [&](int c) { return circular_distance(c, o, hop) < candidate_spacing; }))
            candidates.push_back(o);
    }
    Scratch s;
    NearZeroCount best;
    for (int o : candidates) {
        const NearZeroCount c = second_pass(excerpts, kind, o, s);
        if (result.offset < 0 || near_zero_share(c) > near_zero_share(best)) {
            result.offset = o;
            best = c;
        }
    }
    result.grid_share = near_zero_share(best);
    if (best.eligible <= 0.0)
        return result;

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
    std::vector<int> local;
    for (int d : traces_local_distances) {
        local.push_back((result.offset + d) % hop);
        local.push_back((result.offset - d + hop) % hop);
    }
    auto z_score = [&](const std::vector<int>& references, double& centre) {
        std::vector<double> reference_shares;
        double eligible = 0.0;
        for (int o : references) {
            const NearZeroCount c = second_pass(excerpts, kind, o, s);
            reference_shares.push_back(near_zero_share(c));
            eligible += c.eligible;
        }
        eligible /= static_cast<double>(references.size());
        centre = median(reference_shares);
        std::vector<double> deviations;
        for (double v : reference_shares)
            deviations.push_back(std::abs(v - centre));
        double spread = mad_to_deviation * median(deviations);
        if (eligible > 0.0)
            spread = std::max(spread, std::sqrt(std::max(centre * (1.0 - centre), min_share_variance) /
                                                eligible));
        return spread > 0.0 ? (result.grid_share - centre) / spread : 0.0;
    };
    double local_centre = 0.0;
    const double global_z = z_score(global, result.reference_share);
    const double local_z = z_score(local, local_centre);
    result.score = std::min(global_z, local_z);
    return result;
}

}  // namespace tonarium
