#include "analysis/block_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/real_spectrum.h"

namespace tonarium {

namespace {

// A channel with more repeated samples than this is digital silence or a
// hold, whose spectrum says nothing about the source.
constexpr std::int32_t max_zero_diffs = 4000;

// Floor of the weighted log spectrum, so that empty bins stay finite: 2^-12.
constexpr double log_floor = 0.000244140625;

// The phase sigma is measured over 399 bins just below the Nyquist bin.
constexpr int phase_first = 7792;
constexpr int phase_last = 8190;
constexpr double phase_bins = 399.0;

// The cut-off scan compares two 100-bin windows, the lower one 25 bins below
// the upper, from the top of the band down to bin 200 (index 4296).
constexpr int window_width = 100;
constexpr int window_drop = 25;
constexpr int scan_top = block_length - 1;
constexpr int scan_bottom = 4296;  // exclusive
// A vote is filed 10 bins below the bin where the detector fired.
constexpr std::uint64_t vote_origin = 4106;

struct Detector {
    double factor;  // how much rougher the lower window must be than the upper
    bool on_log;    // compares log_magnitude rather than magnitude
};
constexpr std::array<Detector, 4> detectors = {{
    {1.3, true},   // hi-boundary
    {1.9, true},   // lo-boundary
    {1.2, false},  // hi-cut
    {2.4, false},  // lo-cut
}};

// Maximum minus minimum of the last `window_width` values pushed, with the
// values pushed one at a time from high index to low. Monotonic queues keep
// each push amortised O(1); max and min do not round, so the spread is exact.
struct WindowSpread {
    static constexpr unsigned ring = 128;  // > window_width
    const double* values;
    std::array<int, ring> max_queue;
    std::array<int, ring> min_queue;
    unsigned max_head = 0, max_tail = 0, min_head = 0, min_tail = 0;

    double push(int i)
    {
        const double v = values[i];
        while (max_tail != max_head && values[max_queue[(max_tail - 1) % ring]] <= v)
            --max_tail;
        max_queue[max_tail++ % ring] = i;
        while (max_queue[max_head % ring] >= i + window_width)
            ++max_head;
        while (min_tail != min_head && values[min_queue[(min_tail - 1) % ring]] >= v)
            --min_tail;
        min_queue[min_tail++ % ring] = i;
        while (min_queue[min_head % ring] >= i + window_width)
            ++min_head;
        return values[max_queue[max_head % ring]] - values[min_queue[min_head % ring]];
    }
};

void accumulate_log_spectrum(AnalysisContext& c)
{
    // w = |X[d+1]| / d: the magnitude falls with frequency like the first
    // difference's gain rises, so weighting by 1/d flattens it again.
    for (int d = 0; d < half_block; ++d) {
        const double w = d >= 1 ? c.magnitude[static_cast<std::size_t>(d)] * (1.0 / d) : 0.0;
        const double l = std::log10(w + log_floor);
        c.log_spectrum_sum[static_cast<std::size_t>(d)] += l;
        c.log_spectrum_sq_sum[static_cast<std::size_t>(d)] += l * l;
    }
    ++c.spectrum_count;
}

// How irregular the phase is near the top of the band: decoded MPEG audio
// has almost nothing there, and what is left has a regular phase.
double phase_sigma(const AnalysisContext& c)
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

// Scans down from the top of the band for the points where the spectrum stops
// being flat, and files each detector's vote in its 1 Hz histogram.
void vote_cutoffs(AnalysisContext& c, std::uint32_t sample_rate)
{
    // ln(1 + magnitude) is computed only as far down as the scan reads.
    const auto log_at = [&c](int i) {
        const auto k = static_cast<std::size_t>(i);
        c.log_magnitude[k] = std::log(c.magnitude[k] + 1.0);
        return i;
    };
    WindowSpread lin{c.magnitude.data(), {}, {}};
    WindowSpread logs{c.log_magnitude.data(), {}, {}};
    // Spreads of the windows starting at the last 32 indices pushed.
    std::array<double, 32> lin_spread{};
    std::array<double, 32> log_spread{};
    const auto push = [&](int i) {
        const double sl = lin.push(i);
        const double sg = logs.push(log_at(i));
        lin_spread[static_cast<std::size_t>(i) % 32] = sl;
        log_spread[static_cast<std::size_t>(i) % 32] = sg;
    };

    const int lower_offset = window_width - 1 + window_drop;  // lower window starts at s - 124
    for (int i = scan_top; i > scan_top - lower_offset; --i)
        push(i);

    std::array<int, 4> fired{};
    for (int s = scan_top; s > scan_bottom; --s) {
        const int lower = s - lower_offset;
        const int upper = s - (window_width - 1);
        push(lower);
        for (std::size_t d = 0; d < detectors.size(); ++d) {
            if (fired[d] != 0)
                continue;
            const auto& spread = detectors[d].on_log ? log_spread : lin_spread;
            if (spread[static_cast<std::size_t>(lower) % 32] >
                detectors[d].factor * spread[static_cast<std::size_t>(upper) % 32])
                fired[d] = s;
        }
        // The lo-cut detector is not waited for.
        if (fired[0] != 0 && fired[1] != 0 && fired[2] != 0)
            break;
    }

    std::array<double*, 4> hists = {c.hi_boundary_hist.data(), c.lo_boundary_hist.data(),
                                    c.hi_cut_hist.data(), c.lo_cut_hist.data()};
    std::array<double*, 4> totals = {&c.hi_boundary_total, &c.lo_boundary_total,
                                     &c.hi_cut_total, &c.lo_cut_total};
    for (std::size_t d = 0; d < detectors.size(); ++d) {
        if (fired[d] == 0)
            continue;
        // In 64 bits, so high sample rates cannot wrap; a vote beyond the
        // histogram (rates above about 60 kHz) is dropped with its total, so
        // each total stays the sum of its histogram.
        const std::uint64_t hz =
            ((static_cast<std::uint64_t>(fired[d]) - vote_origin) * sample_rate) >> 13;
        if (hz >= histogram_bins)
            continue;
        hists[d][hz] += 1.0;
        *totals[d] += 1.0;
    }
}

}  // namespace

int extract_channel(const std::int16_t* start, int length, int step, double* out)
{
    int count = 0;
    for (int i = 0; i < length; i += step)
        out[count++] = start[i];
    return count;
}

void condition_channel(AnalysisContext& context, double* values, Complex* out, int count)
{
    std::fill(out, out + block_length, Complex{0.0, 0.0});
    context.block_zero_diffs = 0;

    double energy = 0.0;
    double previous = 0.0;
    for (int i = 0; i < count; ++i) {
        // -32767 is where some rippers and encoders clip the negative peak;
        // it is put back to the true negative full scale.
        if (values[i] == -32767.0)
            values[i] = i == 0 ? 0.0 : -32768.0;
        const double diff = values[i] - previous;
        out[i].re = diff;
        if (i > 0) {
            if (diff == 0.0)
                ++context.block_zero_diffs;
            energy += diff * diff;
        }
        previous = values[i];
    }
    // Normalise the differences to an RMS of 10000, so that the spectrum does
    // not depend on the loudness of the block.
    if (energy > 0.0) {
        const double gain = 10000.0 / std::sqrt(energy / (count - 1));
        for (int i = 0; i < count; ++i)
            out[i].re *= gain;
    }
    out[0].re = 0.0;
}

void analyse_block(AnalysisContext& context, const std::int16_t* samples, int length,
                   std::uint32_t sample_rate, unsigned channels)
{
    const int step = static_cast<int>(channels);
    for (int ch = 0; ch < step; ++ch) {
        const int count = extract_channel(samples + ch, length - ch, step,
                                          context.channel_samples.data());
        condition_channel(context, context.channel_samples.data(), context.spectrum.data(),
                          count);
        real_spectrum(context.spectrum.data(), context.magnitude.data(), block_length);
        accumulate_log_spectrum(context);
    }

    if (context.block_zero_diffs > max_zero_diffs)
        return;

    const double sigma = phase_sigma(context);
    if (sigma != 0.0 && sigma < context.phase_sigma_min)
        context.phase_sigma_min = sigma;

    vote_cutoffs(context, sample_rate);
}

}  // namespace tonarium
