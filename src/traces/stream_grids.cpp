#include "traces/stream_grids.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#include "dsp/aligned_doubles.h"
#include "dsp/robust_z.h"
#include "traces/grid_offsets.h"
#include "traces/mdct.h"
#include "traces/near_zero_count.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

// A grid as the search reads it: the transform's hop and window, the
// filter its decoder ends with (y[n] = x[n] + emphasis y[n-1], 0 for none),
// and the coefficients below the codec's top band that are counted.
struct Shape {
    int hop = 0;
    const std::vector<double>* window = nullptr;
    const MdctPlan* plan = nullptr;
    double emphasis = 0.0;
    int coded_lines = 0;
    int first_pass_frames = 16;  // per track, see below
    int frame() const { return 2 * hop; }
};

// The first pass reads each excerpt's first half at every offset; the
// second reads the whole excerpt at the candidates and at the references,
// so both stand on the same frames and only the choice of three candidates
// out of the grid's offsets leans the score up (genuine tracks stay below
// 4.5). The frames are shared out among the excerpts (a short track keeps
// two, a long one eight) and spread over what each pass reads: a transient's short blocks
// break the statistic for a frame or two, a quiet passage for longer.
// (16 frames a track for the first pass, 8 for WMA's long frames, whose
// transform costs the most.)
constexpr int second_pass_frames = 96;
constexpr int min_frames_per_excerpt = 1;
constexpr int candidates = 3;
constexpr int candidate_spacing = 3;
constexpr int reference_offsets = 16;
constexpr int reference_clearance = 5;

// One excerpt as the search reads it: the mono signal or the mid of a
// stereo one, with the decoder's emphasis filter undone (its first sample
// has no predecessor and is never read).
struct Emphasised {
    const ExcerptSignals* excerpt = nullptr;
    std::vector<double> signal;
};

Emphasised emphasised(const ExcerptSignals& e, const Shape& shape)
{
    const std::vector<double>& x = e.signals.size() == 4 ? e.signals[2] : e.signals.front();
    Emphasised out{&e, std::vector<double>(x.size())};
    for (std::size_t n = 1; n < x.size(); ++n)
        out.signal[n] = x[n] - shape.emphasis * x[n - 1];
    return out;
}

struct Scratch {
    Scratch(const Shape& grid) : shape(grid) {}
    const Shape& shape;
    std::vector<double> coefficients = std::vector<double>(static_cast<std::size_t>(shape.hop));
    AlignedDoubles fold{static_cast<std::size_t>(shape.frame())};
};

void count_frame(const double* frame, Scratch& s, NearZeroCount& total)
{
    mdct(*s.shape.plan, frame, s.shape.window->data(), s.coefficients.data(), s.fold.data);
    count_near_zero(s.coefficients.data(), s.shape.coded_lines, traces_band_width, total);
}

int first_on_grid(const Emphasised& e, int offset, int from, int hop)
{
    return from + wrap(static_cast<std::int64_t>(offset) -
                           static_cast<std::int64_t>(e.excerpt->start) - from,
                       hop);
}

// What of an excerpt a pass reads: [from, to) in local samples.
struct Span {
    int from = 0;
    int to = 0;
};

Span read_by(const Emphasised& e, bool first_pass)
{
    const int length = static_cast<int>(e.signal.size());
    return Span{1, first_pass ? length / 2 : length};
}

// Up to `wanted` frames of the grid at `offset` spread evenly over `span`.
std::vector<int> frame_starts(const Emphasised& e, const Shape& shape, int offset, Span span,
                              int wanted)
{
    std::vector<int> all;
    for (int at = first_on_grid(e, offset, span.from, shape.hop); at + shape.frame() <= span.to;
         at += shape.hop)
        all.push_back(at);
    const std::size_t n = all.size();
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(wanted));
    std::vector<int> starts;
    for (std::size_t i = 0; i < take; ++i)
        starts.push_back(all[i * n / take]);
    return starts;
}

// Whether the first pass can read an excerpt at every offset.
bool readable(const Emphasised& e, const Shape& shape)
{
    const Span span = read_by(e, true);
    return span.from + shape.hop - 1 + shape.frame() <= span.to;
}

int frames_each(int frames, std::size_t excerpts)
{
    return std::max(min_frames_per_excerpt,
                    frames / static_cast<int>(std::max<std::size_t>(1, excerpts)));
}

// The first pass's evidence per offset: each excerpt's shares as z-scores
// against its own offsets, summed.
std::vector<double> first_pass(const std::vector<Emphasised>& excerpts, Scratch& s)
{
    const int hop = s.shape.hop;
    std::vector<double> evidence(static_cast<std::size_t>(hop), 0.0);
    const int each = frames_each(s.shape.first_pass_frames, excerpts.size());
    for (const Emphasised& e : excerpts) {
        std::vector<double> shares(static_cast<std::size_t>(hop));
        double eligible = 0.0;
        for (int o = 0; o < hop; ++o) {
            NearZeroCount count;
            for (int at : frame_starts(e, s.shape, o, read_by(e, true), each))
                count_frame(e.signal.data() + at, s, count);
            shares[static_cast<std::size_t>(o)] = near_zero_share(count);
            eligible += count.eligible;
        }
        const ShareSpread spread = spread_of_shares(shares, eligible / hop);
        if (spread.spread <= 0.0)
            continue;
        for (int o = 0; o < hop; ++o)
            evidence[static_cast<std::size_t>(o)] +=
                robust_z(shares[static_cast<std::size_t>(o)], spread);
    }
    return evidence;
}

// Offsets spread evenly over the grid, each kept clear of every candidate.
std::vector<int> references(const std::vector<int>& chosen, int hop)
{
    std::vector<int> out;
    for (int r = 0; r < reference_offsets; ++r) {
        int o = wrap(chosen.front() + (r + 1) * hop / (reference_offsets + 1), hop);
        for (int tries = 0; tries < hop / reference_clearance; ++tries) {
            const bool clear = std::all_of(chosen.begin(), chosen.end(), [&](int c) {
                return circular_distance(c, o, hop) >= reference_clearance;
            });
            if (clear)
                break;
            o = wrap(o + reference_clearance, hop);
        }
        out.push_back(o);
    }
    return out;
}

// The second pass's counts at `offset`, over the whole of every excerpt.
NearZeroCount second_pass(const std::vector<Emphasised>& excerpts, int offset, Scratch& s)
{
    NearZeroCount total;
    const int each = frames_each(second_pass_frames, excerpts.size());
    for (const Emphasised& e : excerpts)
        for (int at : frame_starts(e, s.shape, offset, read_by(e, false), each))
            count_frame(e.signal.data() + at, s, total);
    return total;
}

// The bands either side of Opus's edge, Hz, and how far above the rounding
// of a 16-bit decode (1/12 in every coefficient of an orthonormal transform)
// the band below must stand: 20 dB.
constexpr double below_edge_from_hz = 19400.0;
constexpr double below_edge_to_hz = 19900.0;
constexpr double above_edge_from_hz = 20100.0;
constexpr double above_edge_to_hz = 20600.0;
constexpr double min_below_edge_power = 100.0 / 12.0;
// Frames of AAC's transform read per excerpt for the edge: a long-term
// spectrum of a few dozen frames is steady enough.
constexpr int edge_frames_per_excerpt = 8;

}  // namespace

bool shows_opus_edge(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts,
                     std::uint32_t rate)
{
    if (rate == 0)
        return false;
    // Coefficient k of a hop of aac_hop lies at (k + 1/2) rate / (2 aac_hop).
    const double width = rate / (2.0 * aac_hop);
    auto bin = [&](double hz) {
        return std::clamp(static_cast<int>(hz / width - 0.5), 0, aac_hop);
    };
    const int below_from = bin(below_edge_from_hz), below_to = bin(below_edge_to_hz);
    const int above_from = bin(above_edge_from_hz), above_to = bin(above_edge_to_hz);
    if (above_to <= above_from || below_to <= below_from)
        return false;
    std::vector<double> coefficients(aac_hop);
    AlignedDoubles fold(2 * aac_hop);
    double below = 0.0, above = 0.0;
    int frames = 0;
    for (const ExcerptSignals& e : excerpts) {
        if (e.signals.empty())
            continue;
        const std::vector<double>& x = e.signals.size() == 4 ? e.signals[2] : e.signals.front();
        const int available = (e.length - 2 * aac_hop) / aac_hop + 1;
        const int take = std::min(available, edge_frames_per_excerpt);
        for (int i = 0; i < take; ++i) {
            const int at = i * (available / take) * aac_hop;
            mdct(tools.aac_mdct, x.data() + at, tools.sine.data(), coefficients.data(), fold.data);
            for (int k = below_from; k < below_to; ++k)
                below += coefficients[static_cast<std::size_t>(k)] *
                         coefficients[static_cast<std::size_t>(k)];
            for (int k = above_from; k < above_to; ++k)
                above += coefficients[static_cast<std::size_t>(k)] *
                         coefficients[static_cast<std::size_t>(k)];
            ++frames;
        }
    }
    if (frames == 0)
        return false;
    below /= static_cast<double>(frames) * (below_to - below_from);
    above /= static_cast<double>(frames) * (above_to - above_from);
    return below >= min_below_edge_power &&
           below >= above * std::pow(10.0, opus_edge_step_db / 10.0);
}

std::vector<double> celt_window()
{
    constexpr int celt_frame = 2 * celt_hop;
    std::vector<double> w(celt_frame, 0.0);
    const int zeros = (celt_hop - celt_overlap) / 2;
    for (int i = 0; i < celt_overlap; ++i) {
        const double inner = std::sin(0.5 * std::numbers::pi * (i + 0.5) / celt_overlap);
        const double rise = std::sin(0.5 * std::numbers::pi * inner * inner);
        w[static_cast<std::size_t>(zeros + i)] = rise;
        w[static_cast<std::size_t>(celt_frame - zeros - 1 - i)] = rise;
    }
    std::fill(w.begin() + zeros + celt_overlap, w.end() - zeros - celt_overlap, 1.0);
    return w;
}

namespace {

GridResult search_shape(const Shape& shape, const std::vector<ExcerptSignals>& excerpts)
{
    GridResult result;
    std::vector<Emphasised> read;
    for (const ExcerptSignals& e : excerpts)
        if (!e.signals.empty())
            if (Emphasised one = emphasised(e, shape); readable(one, shape))
                read.push_back(std::move(one));
    if (read.empty())
        return result;
    Scratch s(shape);
    const std::vector<double> evidence = first_pass(read, s);
    const std::vector<int> chosen = best_spaced_offsets(evidence, candidates, candidate_spacing);
    std::vector<NearZeroCount> counted;
    for (int o : references(chosen, shape.hop))
        counted.push_back(second_pass(read, o, s));
    result.searched = true;
    result.first_pass_z = evidence[static_cast<std::size_t>(chosen.front())];
    double best_share = -1.0;
    for (int o : chosen) {
        const double share = near_zero_share(second_pass(read, o, s));
        if (share > best_share) {
            best_share = share;
            result.offset = o;
        }
    }
    double centre = 0.0;
    result.score = z_against_counts(best_share, counted, centre);
    result.grid_share = best_share;
    result.reference_share = centre;
    return result;
}

}  // namespace

GridResult search_celt_grid(const TraceResources& tools,
                            const std::vector<ExcerptSignals>& excerpts)
{
    return search_shape({celt_hop, &tools.celt, &tools.celt_mdct, celt_emphasis, celt_coded_lines},
                        excerpts);
}

GridResult search_ac3_grid(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts)
{
    return search_shape({ac3_hop, &tools.ac3, &tools.ac3_mdct, 0.0, ac3_coded_lines}, excerpts);
}

GridResult search_wma_grid(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts,
                           std::uint32_t rate)
{
    // The lines below 19 kHz at the file's rate, in whole bands.
    const int lines = std::min(wma_hop, static_cast<int>(wma_hop * wma_counted_to_hz /
                                                         (0.5 * std::max<std::uint32_t>(rate, 1))) /
                                            traces_band_width * traces_band_width);
    return search_shape({wma_hop, &tools.wma, &tools.wma_mdct, 0.0, lines, 8}, excerpts);
}

}  // namespace tonarium
