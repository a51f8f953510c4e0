#include "content/content_meter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tonarium {

namespace {

constexpr int bins_count = content_fft_points / 2 + 1;
constexpr double full_scale = 32768.0;

// Silence: no sample beyond one step of 16 bits (-90.3 dBFS), which is what
// a dithered or rounded "silent" track still holds.
constexpr int silent_peak = 1;
// The spectrum is averaged over this many bins either side (about 45 Hz at
// 44.1 kHz): enough to steady the floor, little enough to keep a wall sharp.
constexpr int smoothing_bins = 4;
// The reference level of the long-term spectrum: its median from 1 to 4 kHz,
// where nearly all music and speech has content.
constexpr double reference_low_hz = 1000.0;
constexpr double reference_high_hz = 4000.0;
// Content is what stands above the reference less this many dB, or above the
// absolute floor, whichever is higher. 70 dB keeps the quiet top octave of a
// genuine recording (often 40 to 60 dB below its mids) and drops the
// rounding noise under a loud master.
constexpr double relative_floor_db = 70.0;
// Six dB above the density of 16-bit samples with triangular dither (a
// quarter of a step squared, -96 dB in the units of the spectrum below;
// plain rounding is -101 dB): the empty band of a quiet track holds that.
constexpr double absolute_floor_db = -90.0;
// A wall: 1 kHz below the bandwidth the level still stands this far above
// the floor it crosses at the bandwidth. A natural roll-off falls a few dB in
// that kilohertz; an encoder's low-pass or a brick-wall filter, tens of dB.
constexpr double wall_span_hz = 1000.0;
constexpr double wall_fall_db = 30.0;
// A quiet or dull track's content may stand only 15 dB above the floor where
// an encoder cut it, too little for the test above, yet it falls there far
// faster than the music falls below: over the last edge_span_hz it falls at
// least edge_fall_db, and at least edge_steepness times as fast as over the
// edge_context_hz below that. An analogue roll-off of the 1st or 2nd order
// falls 6 or 12 dB an octave, a fraction of a dB over 400 Hz up there.
constexpr double edge_span_hz = 400.0;
constexpr double edge_fall_db = 12.0;
constexpr double edge_context_hz = 2000.0;
constexpr double edge_steepness = 4.0;
// Some encoders leave a low shelf above their low-pass: sparse lines a few dB
// over the floor (AAC's at 128 kbit/s reaches 1.5 kHz further). When the
// content ends in a shelf no higher than this above the floor, the steep
// edge is looked for where the shelf starts, and the content ends there.
constexpr double shelf_db = 10.0;
// Above an encoder's low-pass a decoder gives nothing but the rounding of its
// output to 16 bits: -101 dB in the units of the spectrum below, -104 for the
// mix of two channels rounded apart, under even a dithered master's floor
// (-96 dB). The top of the band (its last kilohertz below Nyquist) is read as
// empty when it lies under empty_floor_db; the empty band then starts just
// above the highest bin standing empty_margin_db over that level, clear of
// the noise a later encoder may have kept above an earlier one's low-pass.
constexpr double empty_top_hz = 1000.0;
constexpr double empty_floor_db = -98.0;
constexpr double empty_margin_db = 8.0;
// Noise kept above the empty band: a decode's rounding that a later encoder
// kept stands 3 dB over it (one rounding more), a dithered master's floor 5
// to 6 dB. The median over kept_span_hz is steady where single bins are not.
constexpr double kept_margin_db = 4.5;
constexpr double kept_span_hz = 300.0;
// The step at the edge: the median level from 400 to 100 Hz below it, over
// the empty band's.
constexpr double empty_step_from_hz = 400.0;
constexpr double empty_step_to_hz = 100.0;

// 4-term Blackman-Harris: its side lobes (-92 dB) stay below the 70 dB the
// floor sits under the content, so a steep low-pass is not smeared upwards
// by the window's leakage, as Hann's would be by a few hundred hertz.
std::vector<double> blackman_harris(int n)
{
    std::vector<double> w(static_cast<std::size_t>(n));
    const double step = 2.0 * std::numbers::pi / n;
    for (int i = 0; i < n; ++i)
        w[static_cast<std::size_t>(i)] = 0.35875 - 0.48829 * std::cos(step * i) +
                                         0.14128 * std::cos(2 * step * i) -
                                         0.01168 * std::cos(3 * step * i);
    return w;
}

void transform_block(ContentMeter& m)
{
    double* block = m.block.get();
    for (int i = 0; i < content_fft_points; ++i)
        block[i] *= m.window[static_cast<std::size_t>(i)];
    fftw_execute_dft_r2c(m.plan.get(), block, reinterpret_cast<fftw_complex*>(m.bins.get()));
    for (int k = 0; k < bins_count; ++k)
        m.power[static_cast<std::size_t>(k)] += std::norm(m.bins.get()[k]);
    ++m.transformed;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -std::numeric_limits<double>::infinity();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Whether the spectrum falls into bin `edge` much faster than it falls
// below it (see edge_steepness).
bool steep_edge(const std::vector<double>& level, int edge, double hz_per_bin)
{
    const int above = edge - static_cast<int>(std::lround(edge_span_hz / hz_per_bin));
    const int context = above - static_cast<int>(std::lround(edge_context_hz / hz_per_bin));
    if (context < 1)
        return false;
    const double fall = level[static_cast<std::size_t>(above)] - level[static_cast<std::size_t>(edge)];
    const double before =
        level[static_cast<std::size_t>(context)] - level[static_cast<std::size_t>(above)];
    const double fall_per_hz = fall / edge_span_hz;
    const double before_per_hz = std::max(before, 0.0) / edge_context_hz;
    return fall >= edge_fall_db && fall_per_hz >= edge_steepness * before_per_hz;
}

// The highest bin standing above `floor_db`, 0 when none does.
int highest_above(const std::vector<double>& level, double floor_db)
{
    for (int k = static_cast<int>(level.size()) - 1; k >= 1; --k)
        if (level[static_cast<std::size_t>(k)] > floor_db)
            return k;
    return 0;
}

// The long-term spectrum in dB, smoothed over smoothing_bins either side:
// power density per bin in full-scale units, so white noise of variance s^2
// reads s^2 in every bin, whatever the window.
std::vector<double> long_term_levels(const ContentMeter& m)
{
    double window_energy = 0.0;
    for (const double w : m.window)
        window_energy += w * w;
    const double norm = 1.0 / (window_energy * static_cast<double>(m.transformed));
    std::vector<double> level(bins_count);
    for (int k = 0; k < bins_count; ++k) {
        const int lo = std::max(0, k - smoothing_bins);
        const int hi = std::min(bins_count - 1, k + smoothing_bins);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += m.power[static_cast<std::size_t>(j)];
        level[static_cast<std::size_t>(k)] = 10.0 * std::log10(sum * norm / (hi - lo + 1) + 1e-30);
    }
    return level;
}

}  // namespace

ContentMeter make_content_meter(std::uint32_t sample_rate, unsigned channels)
{
    ContentMeter m;
    m.sample_rate = sample_rate;
    m.channels = channels;
    m.block = fftw_reals(content_fft_points);
    m.bins = fftw_complexes(bins_count);
    if (m.block && m.bins)
        m.plan = plan_real_to_complex(content_fft_points, m.block.get(), m.bins.get());
    if (m.plan) {
        m.window = blackman_harris(content_fft_points);
        m.power.assign(bins_count, 0.0);
    }
    return m;
}

void add_content(ContentMeter& m, const std::int16_t* interleaved, std::size_t frames)
{
    if (m.channels == 0)
        return;
    // The peak over every sample: a plain loop the compiler vectorises.
    const std::size_t samples = frames * m.channels;
    int peak = m.peak;
    for (std::size_t i = 0; i < samples; ++i) {
        const int v = interleaved[i];
        peak = std::max(peak, v < 0 ? -v : v);
    }
    m.peak = peak;
    m.frames += frames;

    // The mono mix, only into the blocks that are transformed.
    const double scale = 1.0 / (full_scale * m.channels);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t room = static_cast<std::size_t>(content_fft_points - m.filled);
        const std::size_t n = std::min(room, frames - done);
        if (m.plan && m.blocks % content_block_stride == 0) {
            double* block = m.block.get() + m.filled;
            const std::int16_t* frame = interleaved + done * m.channels;
            for (std::size_t f = 0; f < n; ++f, frame += m.channels) {
                int sum = 0;
                for (unsigned c = 0; c < m.channels; ++c)
                    sum += frame[c];
                block[f] = sum * scale;
            }
        }
        m.filled += static_cast<int>(n);
        done += n;
        if (m.filled == content_fft_points) {
            if (m.plan && m.blocks % content_block_stride == 0)
                transform_block(m);
            ++m.blocks;
            m.filled = 0;
        }
    }
}

ContentProfile finish_content(const ContentMeter& m)
{
    ContentProfile profile;
    profile.seconds = m.sample_rate > 0 ? static_cast<double>(m.frames) / m.sample_rate : 0.0;
    profile.silent = m.peak <= silent_peak;
    if (m.peak > 0)
        profile.peak_dbfs = 20.0 * std::log10(m.peak / full_scale);
    if (profile.silent || m.transformed == 0)
        return profile;

    const std::vector<double> level = long_term_levels(m);
    const double hz_per_bin = static_cast<double>(m.sample_rate) / content_fft_points;
    std::vector<double> reference_band;
    for (int k = 1; k < bins_count; ++k) {
        const double hz = k * hz_per_bin;
        if (hz >= reference_low_hz && hz <= reference_high_hz)
            reference_band.push_back(level[static_cast<std::size_t>(k)]);
    }
    const double floor_db =
        std::max(median(std::move(reference_band)) - relative_floor_db, absolute_floor_db);

    const int top = highest_above(level, floor_db);
    if (top == 0)
        return profile;
    profile.bandwidth_hz = top * hz_per_bin;
    const double nyquist = m.sample_rate / 2.0;
    const int below = top - static_cast<int>(std::lround(wall_span_hz / hz_per_bin));
    if (*profile.bandwidth_hz >= nyquist - wall_span_hz || below < 1)
        return profile;
    profile.wall = level[static_cast<std::size_t>(below)] - floor_db >= wall_fall_db ||
                   steep_edge(level, top, hz_per_bin);
    if (profile.wall)
        return profile;
    const int shelf = highest_above(level, floor_db + shelf_db);
    if (shelf > 0 && steep_edge(level, shelf, hz_per_bin)) {
        profile.wall = true;
        profile.bandwidth_hz = shelf * hz_per_bin;
    }
    return profile;
}

std::optional<EmptyBand> empty_band(const ContentMeter& m)
{
    if (m.transformed == 0 || m.peak <= silent_peak)
        return std::nullopt;
    const std::vector<double> level = long_term_levels(m);
    const double hz_per_bin = static_cast<double>(m.sample_rate) / content_fft_points;
    const int top_from = bins_count - 1 - static_cast<int>(std::lround(empty_top_hz / hz_per_bin));
    if (top_from < 1)
        return std::nullopt;
    const double top_db = median(std::vector<double>(
        level.begin() + top_from, level.end() - smoothing_bins));
    if (top_db >= empty_floor_db)
        return std::nullopt;
    const int edge = highest_above(level, top_db + empty_margin_db);
    const int from = edge - static_cast<int>(std::lround(empty_step_from_hz / hz_per_bin));
    const int to = edge - static_cast<int>(std::lround(empty_step_to_hz / hz_per_bin));
    if (from < 1)
        return std::nullopt;
    const double step =
        median(std::vector<double>(level.begin() + from, level.begin() + to)) - top_db;
    const int span = static_cast<int>(std::lround(kept_span_hz / hz_per_bin));
    int kept = top_from;
    while (kept > span &&
           median(std::vector<double>(level.begin() + kept - span, level.begin() + kept)) <
               top_db + kept_margin_db)
        --kept;
    return EmptyBand{(edge + 1) * hz_per_bin, step, (kept - span / 2) * hz_per_bin};
}

}  // namespace tonarium
