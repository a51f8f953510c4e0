#include "integrity/hires_meter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dsp/kaiser.h"

namespace tonarium {

namespace {

// As the content meter: content stands above the 1-4 kHz median less 70 dB,
// or above an absolute floor (dsp/spectrum_levels.h). At 24 bits the floor
// can sit far lower than at 16: 14 dB above the density of 24-bit
// triangular dither (-144.5 dB), well below the noise of any real converter
// (-120 dB and up).
constexpr double absolute_floor_db = -130.0;
// Content that stops within this far above 24 kHz stops at a lower rate's
// Nyquist: a file made at 88.2 kHz or more has an anti-alias filter far
// above it.
constexpr double upsampled_edge_hz = 24500.0;
// Content stopping at or below this is taken for 44.1 kHz material, above it
// for 48 kHz: a resampler's pass band ends a few per cent below Nyquist.
constexpr double cd_edge_hz = 22500.0;
// A mirror image: the levels d Hz either side of a lower Nyquist follow each
// other this closely over the band, for d from 200 Hz to 8 kHz, and the
// band below varies enough (dB) to have a shape to follow.
constexpr double image_min_correlation = 0.9;
constexpr double image_min_spread_db = 6.0;
constexpr double image_lo_hz = 200.0;
constexpr double image_hi_hz = 8000.0;

// Kaiser, beta 20: side lobes near -190 dB, below the 24-bit dither floor,
// so a loud tone's leakage never reads as content up to Nyquist (Blackman-
// Harris's -92 dB, enough at 16 bits, is not at 24). Its main lobe is about
// 13 bins wide: 150 Hz at 96 kHz, nothing beside the kilohertz asked here.
constexpr double kaiser_beta = 20.0;

// The mirror image of the band below `nyquist` in the band above it, as the
// mean level difference (dB) when one is found.
std::optional<double> mirror_image(const std::vector<double>& level, double hz_per_bin,
                                   double nyquist, double floor_db)
{
    std::vector<double> below, above;
    for (double d = image_lo_hz; d <= image_hi_hz; d += hz_per_bin) {
        const auto lo = static_cast<std::size_t>(std::lround((nyquist - d) / hz_per_bin));
        const auto hi = static_cast<std::size_t>(std::lround((nyquist + d) / hz_per_bin));
        if (hi >= level.size())
            return std::nullopt;
        below.push_back(level[lo]);
        above.push_back(level[hi]);
    }
    const double n = static_cast<double>(below.size());
    double mean_below = 0.0, mean_above = 0.0;
    for (std::size_t i = 0; i < below.size(); ++i) {
        mean_below += below[i] / n;
        mean_above += above[i] / n;
    }
    double cross = 0.0, var_below = 0.0, var_above = 0.0, max_above = -1e300;
    for (std::size_t i = 0; i < below.size(); ++i) {
        cross += (below[i] - mean_below) * (above[i] - mean_above);
        var_below += (below[i] - mean_below) * (below[i] - mean_below);
        var_above += (above[i] - mean_above) * (above[i] - mean_above);
        max_above = std::max(max_above, above[i]);
    }
    if (max_above <= floor_db || var_below <= 0.0 || var_above <= 0.0 ||
        std::sqrt(var_below / n) < image_min_spread_db)
        return std::nullopt;
    if (cross / std::sqrt(var_below * var_above) < image_min_correlation)
        return std::nullopt;
    return mean_above - mean_below;
}

}  // namespace

bool is_hires(int bits, std::uint32_t sample_rate)
{
    return bits > 16 || sample_rate > 48000;
}

HiresMeter make_hires_meter(std::uint32_t sample_rate, unsigned channels, int container_bits)
{
    HiresMeter m;
    m.sample_rate = sample_rate;
    m.channels = channels;
    m.container_bits = container_bits;
    if (sample_rate < hires_spectrum_min_rate)
        return m;
    m.spectrum = make_long_term_spectrum(hires_fft_points, hires_block_stride,
                                         periodic_kaiser_window(hires_fft_points, kaiser_beta));
    return m;
}

void add_hires(HiresMeter& m, const std::int32_t* interleaved, std::size_t frames, int bits)
{
    if (m.channels == 0 || frames == 0)
        return;
    m.bits = std::max(m.bits, bits);
    const std::size_t samples = frames * m.channels;
    if (!m.have_first) {
        m.first = interleaved[0];
        m.have_first = true;
    }
    std::uint32_t varying = m.varying;
    const auto first = static_cast<std::uint32_t>(m.first);
    for (std::size_t i = 0; i < samples; ++i)
        varying |= static_cast<std::uint32_t>(interleaved[i]) ^ first;
    m.varying = varying;

    const double scale = 1.0 / (std::ldexp(1.0, bits - 1) * m.channels);
    add_mono_mix<double>(m.spectrum, interleaved, frames, m.channels, scale);
}

HiresFindings finish_hires(const HiresMeter& m)
{
    HiresFindings f;
    f.container_bits = m.container_bits > 0 ? m.container_bits : m.bits;
    f.sample_rate = m.sample_rate;
    // The lowest bit that ever changes: below it every sample carries the
    // same bits as the first, zeros or a constant. Silence tells nothing.
    if (m.varying != 0)
        f.bits_used = m.bits - std::countr_zero(m.varying);
    const std::optional<SpectrumReading> reading =
        read_spectrum(m.spectrum, m.sample_rate, absolute_floor_db);
    if (!reading || reading->top == 0)
        return f;
    const std::vector<double>& level = reading->level;
    const double hz_per_bin = reading->hz_per_bin;
    const double floor_db = reading->floor_db;
    const int top = reading->top;
    f.content_to_hz = top * hz_per_bin;
    if (*f.content_to_hz <= upsampled_edge_hz) {
        f.source_rate = *f.content_to_hz <= cd_edge_hz ? 44100u : 48000u;
        return f;
    }
    // An upsampler without a steep filter leaves the band mirrored about
    // the source's Nyquist instead of an empty band above it.
    for (const std::uint32_t rate : {44100u, 48000u})
        if (auto image = mirror_image(level, hz_per_bin, rate / 2.0, floor_db)) {
            f.source_rate = rate;
            f.image_db = *image;
            return f;
        }
    return f;
}

}  // namespace tonarium
