#include "analysis/block_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/real_spectrum.h"
#include "analysis/simd_pair.h"
#include "dsp/simd_path.h"

namespace tonarium {

namespace {

// A channel with more repeated samples than this is digital silence or a
// hold, whose spectrum says nothing about the source.
constexpr std::int32_t max_zero_diffs = 4000;

// Floor of the weighted log spectrum, so that empty bins stay finite: 2^-12.
constexpr double log_floor = 0.000244140625;

// The phase sigma is measured over 399 bins just below the Nyquist bin: the
// last 400 indices of the centred spectrum but its very top one.
constexpr int phase_last = block_length - 2;
constexpr int phase_first = phase_last - 398;
constexpr double phase_bins = 399.0;

// The cut-off scan compares two 100-bin windows, the lower one 25 bins below
// the upper, from the top of the band down to bin 200 above the middle of
// the magnitude array (index 4296, which the scan does not reach).
constexpr int window_width = 100;
constexpr int window_drop = 25;
constexpr int scan_top = block_length - 1;
constexpr int scan_bottom = half_block + 200;  // exclusive
// A vote is filed 10 bins below the bin where the detector fired; index
// half_block + j of the magnitude array holds bin j.
constexpr std::uint64_t vote_origin = half_block + 10;

// The four detectors in the order they vote: hi-boundary, lo-boundary,
// hi-cut, lo-cut.
constexpr std::size_t hi_boundary = 0;
constexpr std::size_t lo_boundary = 1;
constexpr std::size_t hi_cut = 2;
constexpr std::size_t lo_cut = 3;

// The scan reads the magnitude and its logarithm ln(1 + magnitude) side by
// side, lane 0 and lane 1 of a pair.
//
// How much rougher the lower window must be than the upper for a detector to
// fire. The boundary detectors look at the logarithm, the cut detectors at
// the magnitude itself; the hi detectors are the more sensitive.
constexpr Pair hi_factor = {1.2, 1.3};  // hi-cut, hi-boundary
constexpr Pair lo_factor = {2.4, 1.9};  // lo-cut, lo-boundary

constexpr double infinity = std::numeric_limits<double>::infinity();

// Running extremes for the cut-off scan, which needs the spread (maximum
// minus minimum) of the window of `window_width` values starting at each
// index as the index falls. The indices are cut into blocks of
// `window_width` from the top of the scan, so a window covers the top part of
// the block being scanned and the bottom part of the block above it. The
// extremes of the first part run from the block's top down; those of the
// second are taken once per block, from its bottom up, when it is complete.
// Each window then costs two comparisons and no data-dependent branch (van
// Herk and Gil-Werman). Max and min do not round, so the spread is exact.
struct Extremes {
    // Of the block above, entry k over its lowest k indices; entry 0 covers
    // none and never wins. The top block has no block above it.
    std::array<Pair, window_width + 1> up_max;
    std::array<Pair, window_width + 1> up_min;
    // Of the block being scanned, from its top down to the last index pushed.
    Pair down_max;
    Pair down_min;
};

Extremes top_block()
{
    Extremes e;
    e.up_max.fill(Pair{-infinity, -infinity});
    e.up_min.fill(Pair{infinity, infinity});
    e.down_max = Pair{-infinity, -infinity};
    e.down_min = Pair{infinity, infinity};
    return e;
}

// Moves on to the block whose top index is `top`: the block above it,
// indices top + 1 .. top + window_width, is complete.
template <SimdPath path>
void next_block(Extremes& e, const double* lin, const double* logs, int top)
{
    Pair high = {-infinity, -infinity};
    Pair low = {infinity, infinity};
    for (std::size_t k = 1; k <= window_width; ++k) {
        const int i = top + static_cast<int>(k);
        const Pair v = {lin[i], logs[i]};
        high = lane_max<path>(high, v);
        low = lane_min<path>(low, v);
        e.up_max[k] = high;
        e.up_min[k] = low;
    }
    e.down_max = Pair{-infinity, -infinity};
    e.down_min = Pair{infinity, infinity};
}

// Scans down from the top of the band for the points where the spectrum
// stops being flat: returns the index s at which each detector fired, 0 where
// it did not.
//
// The AVX2 path scans on two lanes too. Most of the time goes to the
// library's log, one call per index, which no vector instruction reproduces
// bit for bit; and the running extremes are a chain from each index to the
// next, so four lanes could hold two indices only by taking their extremes
// in another order, or two blocks of indices only by working out logarithms
// below where the scan may stop.
template <SimdPath path>
std::array<int, 4> scan_cutoffs(BlockScratch& c)
{
    const double* const lin = c.magnitude.data();
    double* const logs = c.log_magnitude.data();
    Extremes extremes = top_block();
    // Spreads of the windows starting at the last 32 indices pushed.
    std::array<Pair, 32> spread;
    std::array<int, 4> fired{};
    // Lanes of the detectors that have not fired yet.
    PairMask hi_waiting = {-1, -1};
    PairMask lo_waiting = {-1, -1};

    // The window starting at index i is the lower window at s = i + 124 and
    // the upper window at s = i + 99, so the scan reads down to index
    // scan_bottom + 1 - 124.
    constexpr int lower_offset = window_width - 1 + window_drop;
    constexpr int upper_offset = window_width - 1;
    constexpr int last = scan_bottom + 1 - lower_offset;
    for (int top = scan_top; top >= last; top -= window_width) {
        if (top != scan_top)
            next_block<path>(extremes, lin, logs, top);
        const int bottom = std::max(top - window_width + 1, last);
        for (int i = top; i >= bottom; --i) {
            // ln(1 + magnitude) is computed only as far down as the scan reads.
            logs[i] = std::log(lin[i] + 1.0);
            const Pair v = {lin[i], logs[i]};
            extremes.down_max = lane_max<path>(extremes.down_max, v);
            extremes.down_min = lane_min<path>(extremes.down_min, v);
            const auto reach = static_cast<std::size_t>(i + window_width - 1 - top);
            const Pair lower = lane_max<path>(extremes.down_max, extremes.up_max[reach]) -
                               lane_min<path>(extremes.down_min, extremes.up_min[reach]);
            spread[static_cast<std::size_t>(i) % 32] = lower;

            const int s = i + lower_offset;
            if (s > scan_top)
                continue;
            const Pair upper = spread[static_cast<std::size_t>(s - upper_offset) % 32];
            const PairMask hi = (lower > hi_factor * upper) & hi_waiting;
            const PairMask lo = (lower > lo_factor * upper) & lo_waiting;
            const PairMask any = hi | lo;
            if ((any[0] | any[1]) == 0)
                continue;
            // A detector keeps the first, highest index at which it fires.
            if (hi[1] != 0)
                fired[hi_boundary] = s;
            if (lo[1] != 0)
                fired[lo_boundary] = s;
            if (hi[0] != 0)
                fired[hi_cut] = s;
            if (lo[0] != 0)
                fired[lo_cut] = s;
            hi_waiting &= ~hi;
            lo_waiting &= ~lo;
            // The lo-cut detector is not waited for.
            if (fired[hi_boundary] != 0 && fired[lo_boundary] != 0 && fired[hi_cut] != 0)
                return fired;
        }
    }
    return fired;
}

void weighted_log_spectrum(const double* magnitude, double* l)
{
    // w = |X[d+1]| / d: the magnitude falls with frequency like the first
    // difference's gain rises, so weighting by 1/d flattens it again. Bin 0
    // has a weight of 0 and gives log10 of the floor alone. The weighting and
    // the logarithms run in separate passes, so the first is vector code.
    l[0] = log_floor;
    for (int d = 1; d < half_block; ++d)
        l[d] = magnitude[d] * (1.0 / d) + log_floor;
    for (int d = 0; d < half_block; ++d)
        l[d] = std::log10(l[d]);
}

// How irregular the phase is near the top of the band: decoded MPEG audio
// has almost nothing there, and what is left has a regular phase. The angle
// is taken as atan2(re, im), the real part first: the angle from the
// imaginary axis, which shifts every phase alike and so changes no
// difference. The result is not a standard deviation: it is the root of
// (sum of squared phase steps - (sum of steps)^2) / 399, the square of the
// summed steps not being divided by their count, so a steady phase drift
// counts as much as roughness does.
double phase_sigma(const BlockScratch& c)
{
    double previous = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    for (int m = phase_first; m <= phase_last; ++m) {
        const Complex& x = c.spectrum[static_cast<std::size_t>(m)];
        const double phi = std::atan2(x.re, x.im);
        const double delta = phi - previous;
        s1 += delta;
        s2 += delta * delta;
        previous = phi;
    }
    return std::sqrt((s2 - s1 * s1) / phase_bins);
}

// With the step known to the compiler, mono and stereo copies become vector code.
template <int step>
int copy_every(const std::int16_t* start, int length, double* out)
{
    const int count = (length + step - 1) / step;
    for (int i = 0; i < count; ++i)
        out[i] = start[i * step];
    return count;
}

}  // namespace

int extract_channel(const std::int16_t* start, int length, int step, double* out)
{
    if (step == 1)
        return copy_every<1>(start, length, out);
    if (step == 2)
        return copy_every<2>(start, length, out);
    int count = 0;
    for (int i = 0; i < length; i += step)
        out[count++] = start[i];
    return count;
}

std::int32_t condition_channel(double* values, Complex* out, int count)
{
    // Two passes over the samples: the first repairs the clips and sums the
    // energy of the differences, the second writes each scaled difference
    // once, followed by the zero padding of the transform.
    //
    // The samples are whole numbers of 16 bits, so each squared difference
    // is a whole number below 2^32 and the energy of a block below 2^45:
    // every partial sum is exact in a double, and the sum comes out the same
    // in any order. That lets two lanes of a register add up the energy.
    //
    // -32767 is where some rippers and encoders clip the negative peak; it
    // is put back to the true negative full scale, except at the start.
    if (count > 0 && values[0] == -32767.0)
        values[0] = 0.0;
    std::int32_t zero_diffs = 0;
    double energy = 0.0;
    int i = 1;
#if defined(__SSE2__)
    // Samples i and i + 1 in the two lanes of a register. An equal
    // comparison gives a lane of all ones, -1, which counts one repeat.
    if (count > 0 && simd_path() != SimdPath::scalar) {
        const __m128d zero = _mm_setzero_pd();
        const __m128d clipped = _mm_set1_pd(-32767.0);
        const __m128d full_scale = _mm_set1_pd(-32768.0);
        __m128i repeats = _mm_setzero_si128();
        __m128d squares = _mm_setzero_pd();
        __m128d before = _mm_set1_pd(values[0]);  // lane 1 holds sample i - 1
        for (; i + 1 < count; i += 2) {
            const __m128d raw = _mm_loadu_pd(values + i);
            const __m128d clip = _mm_cmpeq_pd(raw, clipped);
            const __m128d v = _mm_or_pd(_mm_and_pd(clip, full_scale), _mm_andnot_pd(clip, raw));
            _mm_storeu_pd(values + i, v);
            const __m128d diff = _mm_sub_pd(v, _mm_shuffle_pd(before, v, 1));
            repeats = _mm_sub_epi64(repeats, _mm_castpd_si128(_mm_cmpeq_pd(diff, zero)));
            squares = _mm_add_pd(squares, _mm_mul_pd(diff, diff));
            before = v;
        }
        std::array<std::int64_t, 2> repeat_lanes;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(repeat_lanes.data()), repeats);
        zero_diffs = static_cast<std::int32_t>(repeat_lanes[0] + repeat_lanes[1]);
        std::array<double, 2> square_lanes;
        _mm_storeu_pd(square_lanes.data(), squares);
        energy = square_lanes[0] + square_lanes[1];
    }
#endif
    for (; i < count; ++i) {
        if (values[i] == -32767.0)
            values[i] = -32768.0;
        const double diff = values[i] - values[i - 1];
        zero_diffs += diff == 0.0 ? 1 : 0;
        energy += diff * diff;
    }

    // Normalise the differences to an RMS of 10000, so that the spectrum does
    // not depend on the loudness of the block. The first difference is 0.
    out[0] = {0.0, 0.0};
    if (energy > 0.0) {
        const double gain = 10000.0 / std::sqrt(energy / (count - 1));
        for (int k = 1; k < count; ++k)
            out[k] = {(values[k] - values[k - 1]) * gain, 0.0};
    } else {
        for (int k = 1; k < count; ++k)
            out[k] = {values[k] - values[k - 1], 0.0};
    }
    std::fill(out + count, out + block_length, Complex{0.0, 0.0});
    return zero_diffs;
}

std::int32_t analyse_channel(BlockScratch& scratch, const std::int16_t* start, int length, int step,
                             double* log_spectrum)
{
    const int count = extract_channel(start, length, step, scratch.channel_samples.data());
    const std::int32_t zero_diffs =
        condition_channel(scratch.channel_samples.data(), scratch.spectrum.data(), count);
    real_spectrum(scratch.spectrum.data(), scratch.magnitude.data(), block_length);
    weighted_log_spectrum(scratch.magnitude.data(), log_spectrum);
    return zero_diffs;
}

BlockVotes last_channel_votes(BlockScratch& scratch, std::int32_t zero_diffs)
{
    BlockVotes votes{};
    votes.accepted = zero_diffs <= max_zero_diffs;
    if (!votes.accepted)
        return votes;
    votes.sigma = phase_sigma(scratch);
    votes.fired = simd_path() == SimdPath::scalar ? scan_cutoffs<SimdPath::scalar>(scratch)
                                                  : scan_cutoffs<SimdPath::sse2>(scratch);
    return votes;
}

void add_log_spectrum(TrackAccumulators& track, const double* log_spectrum)
{
    double* const sum = track.log_spectrum_sum.data();
    double* const sq_sum = track.log_spectrum_sq_sum.data();
    for (int d = 0; d < half_block; ++d) {
        sum[d] += log_spectrum[d];
        sq_sum[d] += log_spectrum[d] * log_spectrum[d];
    }
    ++track.spectrum_count;
}

void add_block_votes(TrackAccumulators& track, const BlockVotes& votes, std::uint32_t sample_rate)
{
    if (!votes.accepted)
        return;
    if (votes.sigma != 0.0 && votes.sigma < track.phase_sigma_min)
        track.phase_sigma_min = votes.sigma;

    std::array<double*, 4> hists = {track.hi_boundary_hist.data(), track.lo_boundary_hist.data(),
                                    track.hi_cut_hist.data(), track.lo_cut_hist.data()};
    std::array<double*, 4> totals = {&track.hi_boundary_total, &track.lo_boundary_total,
                                     &track.hi_cut_total, &track.lo_cut_total};
    for (std::size_t d = 0; d < votes.fired.size(); ++d) {
        if (votes.fired[d] == 0)
            continue;
        // In 64 bits, so high sample rates cannot wrap; a vote beyond the
        // histogram (rates above about 60 kHz) is dropped with its total, so
        // each total stays the sum of its histogram.
        const std::uint64_t hz =
            ((static_cast<std::uint64_t>(votes.fired[d]) - vote_origin) * sample_rate) >>
            block_length_bits;
        if (hz >= histogram_bins)
            continue;
        hists[d][hz] += 1.0;
        *totals[d] += 1.0;
    }
}

std::int32_t analyse_block(BlockScratch& scratch, TrackAccumulators& track,
                           const std::int16_t* samples, int length, std::uint32_t sample_rate,
                           unsigned channels)
{
    const int step = static_cast<int>(channels);
    std::int32_t zero_diffs = 0;
    for (int ch = 0; ch < step; ++ch) {
        zero_diffs =
            analyse_channel(scratch, samples + ch, length - ch, step, scratch.log_spectrum.data());
        add_log_spectrum(track, scratch.log_spectrum.data());
    }
    // Every channel adds to the log spectrum, but the last one alone decides
    // whether the block is rejected, and gives the phase and the votes: the
    // scratch holds its spectrum when the loop ends.
    add_block_votes(track, last_channel_votes(scratch, zero_diffs), sample_rate);
    return zero_diffs;
}

}  // namespace tonarium
