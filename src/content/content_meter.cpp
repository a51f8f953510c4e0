#include "content/content_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/median.h"
#include "dsp/spectrum_levels.h"

namespace tonarium {

namespace {

constexpr double full_scale = 32768.0;

// Silence: no sample beyond one step of 16 bits (-90.3 dBFS), which is what
// a dithered or rounded "silent" track still holds.
constexpr int silent_peak = 1;
// The absolute floor content stands above (see dsp/spectrum_levels.h): six
// dB above the density of 16-bit samples with triangular dither (a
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
// What the band above a wall holds when the samples were last rounded to 16
// bits with nothing there: the rounding's error, a twelfth of a step squared
// per channel (-101.1 dB in the units below), is all of it. The mix of two
// channels halves it when they were rounded apart (-104.1 dB) and keeps it
// when they are the same (-101.1). A master dithered to 16 bits holds its
// triangular dither on top, a quarter of a step squared per channel
// (-96.3 dB, -99.3 for two channels dithered apart), and a converter's own
// noise more. The band reads as rounding when it lies under the level
// halfway (in dB) between the highest rounding and the lowest dither of as
// many channels: -98.7 dB for one, -100.2 for two. With three channels or
// more the lowest dither falls under the highest rounding, and nothing is
// read.
constexpr double step_squared_db = -90.309;  // one 16-bit step squared, in full-scale units
constexpr double rounding_db = step_squared_db - 10.792;  // 1/12 of it
constexpr double dither_db = step_squared_db - 6.021;     // 1/4 of it
constexpr unsigned rounding_channels = 2;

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

// Whether the spectrum falls into bin `edge` much faster than it falls
// below it (see edge_steepness).
bool steep_edge(const std::vector<double>& level, int edge, double hz_per_bin)
{
    const int above = edge - static_cast<int>(std::lround(edge_span_hz / hz_per_bin));
    const int context = above - static_cast<int>(std::lround(edge_context_hz / hz_per_bin));
    if (context < 1)
        return false;
    const double fall =
        level[static_cast<std::size_t>(above)] - level[static_cast<std::size_t>(edge)];
    const double before =
        level[static_cast<std::size_t>(context)] - level[static_cast<std::size_t>(above)];
    const double fall_per_hz = fall / edge_span_hz;
    const double before_per_hz = std::max(before, 0.0) / edge_context_hz;
    return fall >= edge_fall_db && fall_per_hz >= edge_steepness * before_per_hz;
}

// The level of the band's last kilohertz below Nyquist: the upper median,
// which music lines in a few bins do not lift. Empty for too short a band.
std::optional<double> top_band_db(const std::vector<double>& level, double hz_per_bin,
                                  int* top_from = nullptr)
{
    const int bins_count = static_cast<int>(level.size());
    const int from = bins_count - 1 - static_cast<int>(std::lround(empty_top_hz / hz_per_bin));
    if (from < 1)
        return std::nullopt;
    if (top_from != nullptr)
        *top_from = from;
    return upper_median(
        std::vector<double>(level.begin() + from, level.end() - spectrum_smoothing_bins));
}

// Whether the band above a wall holds only the rounding of `channels`
// channels mixed (see rounding_db).
bool only_rounding(const std::vector<double>& level, double hz_per_bin, unsigned channels)
{
    if (channels == 0 || channels > rounding_channels)
        return false;
    const double lowest_dither_db = dither_db - 10.0 * std::log10(static_cast<double>(channels));
    const std::optional<double> top = top_band_db(level, hz_per_bin);
    return top && *top < (rounding_db + lowest_dither_db) / 2.0;
}

}  // namespace

ContentMeter make_content_meter(std::uint32_t sample_rate, unsigned channels)
{
    ContentMeter m;
    m.sample_rate = sample_rate;
    m.channels = channels;
    m.spectrum = make_long_term_spectrum(content_fft_points, content_block_stride,
                                         blackman_harris(content_fft_points));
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
    add_mono_mix<int>(m.spectrum, interleaved, frames, m.channels, scale);
}

ContentProfile finish_content(const ContentMeter& m)
{
    ContentProfile profile;
    profile.seconds = m.sample_rate > 0 ? static_cast<double>(m.frames) / m.sample_rate : 0.0;
    profile.silent = m.peak <= silent_peak;
    if (m.peak > 0)
        profile.peak_dbfs = 20.0 * std::log10(m.peak / full_scale);
    if (profile.silent)
        return profile;
    // Power density per bin in full-scale units.
    const std::optional<SpectrumReading> reading =
        read_spectrum(m.spectrum, m.sample_rate, absolute_floor_db);
    if (!reading || reading->top == 0)
        return profile;
    const std::vector<double>& level = reading->level;
    const double hz_per_bin = reading->hz_per_bin;
    const double floor_db = reading->floor_db;
    const int top = reading->top;
    profile.bandwidth_hz = top * hz_per_bin;
    const double nyquist = m.sample_rate / 2.0;
    const int below = top - static_cast<int>(std::lround(wall_span_hz / hz_per_bin));
    if (*profile.bandwidth_hz >= nyquist - wall_span_hz || below < 1)
        return profile;
    profile.wall = level[static_cast<std::size_t>(below)] - floor_db >= wall_fall_db ||
                   steep_edge(level, top, hz_per_bin);
    if (!profile.wall) {
        const int shelf = highest_above(level, floor_db + shelf_db);
        if (shelf > 0 && steep_edge(level, shelf, hz_per_bin)) {
            profile.wall = true;
            profile.bandwidth_hz = shelf * hz_per_bin;
        }
    }
    profile.rounding_above = profile.wall && only_rounding(level, hz_per_bin, m.channels);
    return profile;
}

std::optional<EmptyBand> empty_band(const ContentMeter& m)
{
    if (m.peak <= silent_peak)
        return std::nullopt;
    const std::optional<SpectrumReading> reading =
        read_spectrum(m.spectrum, m.sample_rate, absolute_floor_db);
    if (!reading)
        return std::nullopt;
    const std::vector<double>& level = reading->level;
    const double hz_per_bin = reading->hz_per_bin;
    int top_from = 0;
    const std::optional<double> top = top_band_db(level, hz_per_bin, &top_from);
    if (!top || *top >= empty_floor_db)
        return std::nullopt;
    const double top_db = *top;
    const int edge = highest_above(level, top_db + empty_margin_db);
    const int from = edge - static_cast<int>(std::lround(empty_step_from_hz / hz_per_bin));
    const int to = edge - static_cast<int>(std::lround(empty_step_to_hz / hz_per_bin));
    if (from < 1)
        return std::nullopt;
    const double step =
        upper_median(std::vector<double>(level.begin() + from, level.begin() + to)) - top_db;
    const int span = static_cast<int>(std::lround(kept_span_hz / hz_per_bin));
    int kept = top_from;
    while (kept > span &&
           upper_median(std::vector<double>(level.begin() + kept - span, level.begin() + kept)) <
               top_db + kept_margin_db)
        --kept;
    return EmptyBand{(edge + 1) * hz_per_bin, step, (kept - span / 2) * hz_per_bin};
}

}  // namespace tonarium
