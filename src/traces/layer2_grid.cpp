#include "traces/layer2_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "traces/grid_offsets.h"
#include "traces/near_zero_count.h"
#include "traces/polyphase_filterbank.h"
#include "traces/simd_dispatch.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

constexpr int frame = layer2_frame_length;
constexpr int block_rows = frame / polyphase_bands;  // 36 subband samples per band and frame
// The oldest input of a subband sample lies this far before its newest.
constexpr int filter_history = polyphase_taps - 1;
// Frames read per signal of an excerpt, at most: about 2 s of audio per
// excerpt.
constexpr int max_frames = 10;
// Of those, the first tells the subband phase at every offset, the last
// four score the best offset, and those between pick the part and frame.
constexpr int score_frames = 4;
// Excerpts read, at most (a track of up to 80 s keeps two).
constexpr std::size_t max_excerpts = 3;
// A subband sample counts as zero below this: the decoder's rounding leaves
// subband samples of standard deviation 0.29 (nine in ten fall under it),
// and the designed prototype, close to the codec's but not equal, leaks a
// little of the neighbouring bands into a sample quantized to zero.
constexpr double zero_limit = 0.6;
// A part of 12 subband samples shares one scale factor.
constexpr int part_rows = 12;
// The lattice test: a step below this is lost in the rounding; a magnitude
// fits a multiple of the step within the rounding plus this share of itself
// (the prototype's mismatch grows with the level).
constexpr double min_step = 3.0;
constexpr double lattice_tolerance = 0.75;
constexpr double lattice_ratio = 0.03;
// Global references: every 18th offset, keeping 48 samples clear of the part
// grid, whose nearby multiples of 32 share most of its lattice.
constexpr int global_step = 18;
constexpr int part_grid_clearance = 48;

// Subband rows at every sample position of the frames being read, and the
// polyphase bank that makes them (MP3's, the same design). An offset reads
// every 32nd row, one subband at a time, so each subband's samples are kept
// by residue of the row modulo 32: the samples of a block lie side by side.
struct SubbandRows {
    explicit SubbandRows(const PolyphaseAnalysis& analysis) : bank(analysis) {}
    const PolyphaseAnalysis& bank;
    int per_residue = 0;  // rows of one residue
    std::vector<double> columns;

    // Where subband k's sample of row `row` is, the rows 32, 64, ... after
    // it following.
    std::size_t index(int row, int k) const
    {
        const auto residue = static_cast<std::size_t>(row % polyphase_bands);
        return (static_cast<std::size_t>(k) * polyphase_bands + residue) *
                   static_cast<std::size_t>(per_residue) +
               static_cast<std::size_t>(row / polyphase_bands);
    }
};

// How many of a block's subband samples lie on the lattice of its smallest
// non-zero magnitude (taken as the quantizer's step), among those where the
// lattice is fine enough to tell. A part of 12 samples has one scale factor,
// a frame one quantizer and often one scale factor for all three parts.
struct LatticeFit {
    int fits = 0;
    int eligible = 0;
    int zeros = 0;  // samples counted as zero
};

void add(const LatticeFit& fit, NearZeroCount& total)
{
    total.near_zero += fit.fits;
    total.eligible += fit.eligible;
}

LatticeFit lattice_fit_plain(const double* values, int count)
{
    LatticeFit fit;
    double magnitudes[block_rows];
    int n = 0;
    double smallest = std::numeric_limits<double>::infinity();
    // Without branches: whether a sample is zero is as likely as not.
    for (int i = 0; i < count; ++i) {
        const double v = std::abs(values[i]);
        const bool zero = v < zero_limit;
        magnitudes[n] = v;
        n += zero ? 0 : 1;
        fit.zeros += zero ? 1 : 0;
        smallest = std::min(smallest, zero ? smallest : v);
    }
    if (smallest < min_step)
        return fit;
    // Rounded to the nearest multiple by truncating x + 0.5 (magnitudes are
    // positive and far below 2^53), and through the step's inverse: where
    // that could round the other way, x is near k + 1/2 and the magnitude
    // half a step from a multiple, beyond any tolerance that counts.
    const double inverse = 1.0 / smallest;
    const double widest = 0.25 * smallest;
    for (int i = 0; i < n; ++i) {
        const double m = magnitudes[i];
        const double tolerance = lattice_tolerance + lattice_ratio * m;
        // Beyond a quarter step any magnitude lies near some multiple, and
        // the step itself tells nothing.
        const bool tells = m != smallest && tolerance <= widest;
        const double q = static_cast<double>(static_cast<std::int64_t>(m * inverse + 0.5));
        fit.fits += tells && std::abs(m - q * smallest) < tolerance ? 1 : 0;
        fit.eligible += tells ? 1 : 0;
    }
    return fit;
}

#if TONARIUM_TRACES_AVX2
TONARIUM_AVX2_TARGET int lanes(__m256d mask)
{
    return __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(mask)));
}

// lattice_fit_plain four samples at a time (count a multiple of 4), with the
// same operations on each: zeros stay in place and are left out by a mask
// rather than moved out, the smallest magnitude is a minimum in any order,
// and truncation rounds towards zero as the conversion to an integer does.
TONARIUM_AVX2_TARGET LatticeFit lattice_fit_avx2(const double* values, int count)
{
    LatticeFit fit;
    const __m256d magnitude_bits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d limit = _mm256_set1_pd(zero_limit);
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    __m256d least = infinity;
    for (int i = 0; i < count; i += 4) {
        const __m256d v = _mm256_and_pd(_mm256_loadu_pd(values + i), magnitude_bits);
        const __m256d zero = _mm256_cmp_pd(v, limit, _CMP_LT_OQ);
        fit.zeros += lanes(zero);
        least = _mm256_min_pd(least, _mm256_blendv_pd(v, infinity, zero));
    }
    const __m128d pair = _mm_min_pd(_mm256_castpd256_pd128(least), _mm256_extractf128_pd(least, 1));
    const double smallest = _mm_cvtsd_f64(_mm_min_sd(pair, _mm_unpackhi_pd(pair, pair)));
    if (smallest < min_step)
        return fit;
    const __m256d step = _mm256_set1_pd(smallest);
    const __m256d inverse = _mm256_set1_pd(1.0 / smallest);
    const __m256d widest = _mm256_set1_pd(0.25 * smallest);
    const __m256d base = _mm256_set1_pd(lattice_tolerance);
    const __m256d ratio = _mm256_set1_pd(lattice_ratio);
    const __m256d half = _mm256_set1_pd(0.5);
    for (int i = 0; i < count; i += 4) {
        const __m256d m = _mm256_and_pd(_mm256_loadu_pd(values + i), magnitude_bits);
        const __m256d tolerance = _mm256_add_pd(base, _mm256_mul_pd(ratio, m));
        const __m256d tells =
            _mm256_and_pd(_mm256_cmp_pd(m, limit, _CMP_NLT_UQ),
                          _mm256_and_pd(_mm256_cmp_pd(m, step, _CMP_NEQ_UQ),
                                        _mm256_cmp_pd(tolerance, widest, _CMP_LE_OQ)));
        const __m256d q = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(m, inverse), half),
                                          _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d deviation =
            _mm256_and_pd(_mm256_sub_pd(m, _mm256_mul_pd(q, step)), magnitude_bits);
        fit.fits += lanes(_mm256_and_pd(tells, _mm256_cmp_pd(deviation, tolerance, _CMP_LT_OQ)));
        fit.eligible += lanes(tells);
    }
    return fit;
}
#endif

// Without a zero the quantizer may be too fine for its step to be the
// smallest magnitude (the test then fits less, at every offset alike): the
// whole frames' test that needs one looks at `zeros`.
LatticeFit lattice_fit(const double* values, int count)
{
#if TONARIUM_TRACES_AVX2
    if (count % 4 == 0 && use_avx2())
        return lattice_fit_avx2(values, count);
#endif
    return lattice_fit_plain(values, count);
}

// Where one excerpt is read: `frames` frames at every offset; row i holds
// the subband samples whose newest input is sample first + i.
struct Span {
    const ExcerptSignals* excerpt = nullptr;
    int first = 0;
    int frames = 0;
};

// The first row of frame f at offset o, among rows that start at frame f0
// (row i holds the subband samples whose newest input is sample
// span.first + f0 * 1152 + i): a frame starting at local sample t has its
// subband sample r at newest input t + 32 r + 31.
int first_row(const Span& span, int o, int f, int f0)
{
    const int lowest = span.first - (polyphase_bands - 1);
    const int t0 = lowest + wrap(static_cast<std::int64_t>(o) -
                                     static_cast<std::int64_t>(span.excerpt->start) - lowest,
                                 frame);
    return t0 + f * frame + polyphase_bands - 1 - span.first - f0 * frame;
}

// Which rows an offset reads: those of one residue modulo 32.
using Residues = std::array<bool, polyphase_bands>;

Residues residues_of(const Span& span, const std::vector<int>& offsets, int f0)
{
    Residues wanted{};
    for (int o : offsets)
        wanted[static_cast<std::size_t>(first_row(span, o, f0, f0) % polyphase_bands)] = true;
    return wanted;
}

// The rows frames [f0, f1) read at the offsets whose residues are wanted:
// rows f0 * 1152 up to (f1 + 1) * 1152, into s.rows from its start (the
// rows of other residues are left as they were, and never read).
void analyse(const std::vector<double>& signal, const Span& span, int f0, int f1,
             const Residues& wanted, SubbandRows& s)
{
    const int rows = frame * (f1 - f0 + 1);
    s.per_residue = rows / polyphase_bands;
    s.columns.resize(static_cast<std::size_t>(rows) * polyphase_bands);
    for (int i = 0; i < rows; ++i) {
        if (!wanted[static_cast<std::size_t>(i % polyphase_bands)])
            continue;
        double subbands[polyphase_bands];
        polyphase_analysis(s.bank, signal.data() + span.first + f0 * frame + i, subbands);
        for (int k = 0; k < polyphase_bands; ++k)
            s.columns[s.index(i, k)] = subbands[k];
    }
}

// The lattice counts of frames [f0, f1) at offset o (s.rows from analyse):
// parts and whole frames into `lattice`, and when `whole` is given, whole
// frames with and without a zero among their samples into it.
void count_offset(const Span& span, int o, int f0, int f1, const SubbandRows& s,
                  NearZeroCount& lattice, NearZeroCount* whole)
{
    for (int f = f0; f < f1; ++f) {
        const int row = first_row(span, o, f, f0);
        for (int k = 0; k < polyphase_bands; ++k) {
            const double* samples = s.columns.data() + s.index(row, k);
            for (int part = 0; part < block_rows; part += part_rows)
                add(lattice_fit(samples + part, part_rows), lattice);
            const LatticeFit frame_fit = lattice_fit(samples, block_rows);
            add(frame_fit, lattice);
            if (whole) {
                // Once counted only with a zero among the samples, once anyway.
                if (frame_fit.zeros > 0)
                    add(frame_fit, *whole);
                add(frame_fit, *whole);
            }
        }
    }
}

// Robust z-score of `share` against the score shares of `references`.
double z_score(const std::vector<NearZeroCount>& score, const std::vector<int>& references,
               double share, double& centre)
{
    std::vector<NearZeroCount> counts;
    for (int o : references)
        counts.push_back(score[static_cast<std::size_t>(o)]);
    return z_against_counts(share, counts, centre);
}

// The excerpts read: at most max_excerpts of them, those whose probes are
// the steadiest, in track order. A long track keeps more excerpts than a
// short one, and each one read costs as much.
std::vector<const ExcerptSignals*> steadiest_excerpts(const std::vector<ExcerptSignals>& excerpts)
{
    std::vector<const ExcerptSignals*> kept;
    for (const ExcerptSignals& e : excerpts)
        kept.push_back(&e);
    if (kept.size() > max_excerpts) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const ExcerptSignals* a, const ExcerptSignals* b) {
                             return a->probe_attack < b->probe_attack;
                         });
        kept.resize(max_excerpts);
        std::sort(kept.begin(), kept.end());
    }
    return kept;
}

}  // namespace

GridResult search_layer2_grid(const TraceResources& tools,
                              const std::vector<ExcerptSignals>& excerpts)
{
    GridResult result;
    std::vector<Span> spans;
    for (const ExcerptSignals* e : steadiest_excerpts(excerpts)) {
        // Two frames at least, one to choose and one to score, from the
        // probe on where the excerpt allows.
        const int frames = std::min(max_frames, (e->length - filter_history) / frame - 1);
        if (frames < 2)
            continue;
        const int length = filter_history + frame * (frames + 1);
        spans.push_back({e, std::clamp(e->probe, 0, e->length - length) + filter_history, frames});
    }
    if (spans.empty())
        return result;
    result.searched = true;
    // Left and right (or the one channel): layer II codes no mid and side.
    auto channels = [](const Span& span) {
        return std::min<std::size_t>(span.excerpt->signals.size(), 2);
    };
    SubbandRows s(tools.hybrid.polyphase);
    Residues every_residue;
    every_residue.fill(true);

    // First pass: the offsets of one part's length on the first frame of
    // each span. It tells only the subband phase (the next pass reads every
    // offset of it), and the offsets of one part's length hold every
    // alignment of the parts, whose lattice tells the phase.
    const int part_length = part_rows * polyphase_bands;
    std::vector<NearZeroCount> choose(part_length);
    for (const Span& span : spans)
        for (std::size_t c = 0; c < channels(span); ++c) {
            analyse(span.excerpt->signals[c], span, 0, 1, every_residue, s);
            for (int o = 0; o < part_length; ++o)
                count_offset(span, o, 0, 1, s, choose[static_cast<std::size_t>(o)], nullptr);
        }
    int best = 0;
    for (int o = 1; o < part_length; ++o)
        if (near_zero_share(choose[static_cast<std::size_t>(o)]) >
            near_zero_share(choose[static_cast<std::size_t>(best)]))
            best = o;
    {
        std::vector<int> all(part_length);
        for (int o = 0; o < part_length; ++o)
            all[static_cast<std::size_t>(o)] = o;
        double centre = 0.0;
        result.first_pass_z =
            z_score(choose, all, near_zero_share(choose[static_cast<std::size_t>(best)]), centre);
        if (result.first_pass_z < traces_first_pass_bar) {
            // Nothing stands out (see traces_first_pass_bar).
            result.offset = best;
            result.score = result.first_pass_z;
            result.grid_share = near_zero_share(choose[static_cast<std::size_t>(best)]);
            result.reference_share = centre;
            return result;
        }
    }

    // Second pass, on the next frames: the offsets of the best one's
    // subband phase, where the parts' lattice picks the part grid (one
    // frame tells the phase better than the part) and the whole frames'
    // lattice the frame among the three the parts allow: a frame shares
    // its quantizer, and often one scale factor, over its three parts.
    std::vector<int> phase;
    for (int o = best % polyphase_bands; o < frame; o += polyphase_bands)
        phase.push_back(o);
    std::vector<NearZeroCount> pick(frame);
    std::vector<NearZeroCount> whole(frame);
    for (const Span& span : spans) {
        const int middle = std::max(1, span.frames - score_frames);
        for (std::size_t c = 0; c < channels(span); ++c) {
            analyse(span.excerpt->signals[c], span, 1, middle, residues_of(span, phase, 1), s);
            for (int o : phase)
                count_offset(span, o, 1, middle, s, pick[static_cast<std::size_t>(o)],
                             &whole[static_cast<std::size_t>(o)]);
        }
    }
    for (int o = best % polyphase_bands; o < frame; o += polyphase_bands)
        if (near_zero_share(pick[static_cast<std::size_t>(o)]) >
            near_zero_share(pick[static_cast<std::size_t>(best)]))
            best = o;
    const int parts = best % part_length;
    for (int o = parts; o < frame; o += part_length)
        if (near_zero_share(whole[static_cast<std::size_t>(o)]) >
            near_zero_share(whole[static_cast<std::size_t>(best)]))
            best = o;

    // Third pass, on the rest: the best offset, a few samples either side
    // of it, and offsets spread over the frame clear of the part grid.
    std::vector<int> local;
    for (int d : traces_local_distances) {
        local.push_back((best + d) % frame);
        local.push_back((best - d + frame) % frame);
    }
    std::vector<int> global;
    for (int o = (best + global_step / 2) % frame, j = 0; j < frame / global_step;
         ++j, o = (o + global_step) % frame)
        if (circular_distance(o, parts, frame) >= part_grid_clearance &&
            circular_distance(o, parts + part_length, frame) >= part_grid_clearance &&
            circular_distance(o, parts + 2 * part_length, frame) >= part_grid_clearance)
            global.push_back(o);
    std::vector<int> needed = local;
    needed.push_back(best);
    needed.insert(needed.end(), global.begin(), global.end());
    std::vector<NearZeroCount> score(frame);
    for (const Span& span : spans) {
        const int middle = std::max(1, span.frames - score_frames);
        for (std::size_t c = 0; c < channels(span); ++c) {
            analyse(span.excerpt->signals[c], span, middle, span.frames,
                    residues_of(span, needed, middle), s);
            for (int o : needed)
                count_offset(span, o, middle, span.frames, s, score[static_cast<std::size_t>(o)],
                             nullptr);
        }
    }
    result.offset = best;
    const NearZeroCount& on_grid = score[static_cast<std::size_t>(best)];
    result.grid_share = near_zero_share(on_grid);
    if (on_grid.eligible <= 0.0)
        return result;
    double local_centre = 0.0;
    const double global_z = z_score(score, global, result.grid_share, result.reference_share);
    const double local_z = z_score(score, local, result.grid_share, local_centre);
    result.score = std::min(global_z, local_z);
    return result;
}

}  // namespace tonarium
