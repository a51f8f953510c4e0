#include "integrity/hires_meter.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tonarium {

namespace {

constexpr int bins_count = hires_fft_points / 2 + 1;
constexpr int smoothing_bins = 4;
// As the content meter: content stands above the 1-4 kHz median less 70 dB,
// or above an absolute floor. At 24 bits the floor can sit far lower than
// at 16: 14 dB above the density of 24-bit triangular dither (-144.5 dB),
// well below the noise of any real converter (-120 dB and up).
constexpr double reference_low_hz = 1000.0;
constexpr double reference_high_hz = 4000.0;
constexpr double relative_floor_db = 70.0;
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

double bessel_i0(double x)
{
    // The power series converges for every x; at x = 20 its terms fall
    // below double precision after some 50 terms.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

std::vector<double> kaiser(int n)
{
    std::vector<double> w(static_cast<std::size_t>(n));
    const double scale = 1.0 / bessel_i0(kaiser_beta);
    for (int i = 0; i < n; ++i) {
        const double r = 2.0 * i / n - 1.0;
        w[static_cast<std::size_t>(i)] = bessel_i0(kaiser_beta * std::sqrt(1.0 - r * r)) * scale;
    }
    return w;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -std::numeric_limits<double>::infinity();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The smoothed long-term level per bin, dB relative to full scale.
std::vector<double> levels(const HiresMeter& m)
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

void transform_block(HiresMeter& m)
{
    double* block = m.block.get();
    for (int i = 0; i < hires_fft_points; ++i)
        block[i] *= m.window[static_cast<std::size_t>(i)];
    fftw_execute_dft_r2c(m.plan.get(), block, reinterpret_cast<fftw_complex*>(m.bins.get()));
    for (int k = 0; k < bins_count; ++k)
        m.power[static_cast<std::size_t>(k)] += std::norm(m.bins.get()[k]);
    ++m.transformed;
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
    m.block = fftw_reals(hires_fft_points);
    m.bins = fftw_complexes(bins_count);
    if (m.block && m.bins)
        m.plan = plan_real_to_complex(hires_fft_points, m.block.get(), m.bins.get());
    if (m.plan) {
        m.window = kaiser(hires_fft_points);
        m.power.assign(bins_count, 0.0);
    }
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

    if (!m.plan)
        return;
    const double scale = 1.0 / (std::ldexp(1.0, bits - 1) * m.channels);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t room = static_cast<std::size_t>(hires_fft_points - m.filled);
        const std::size_t n = std::min(room, frames - done);
        if (m.blocks % hires_block_stride == 0) {
            double* block = m.block.get() + m.filled;
            const std::int32_t* frame = interleaved + done * m.channels;
            for (std::size_t f = 0; f < n; ++f, frame += m.channels) {
                double sum = 0.0;
                for (unsigned c = 0; c < m.channels; ++c)
                    sum += frame[c];
                block[f] = sum * scale;
            }
        }
        m.filled += static_cast<int>(n);
        done += n;
        if (m.filled == hires_fft_points) {
            if (m.blocks % hires_block_stride == 0)
                transform_block(m);
            ++m.blocks;
            m.filled = 0;
        }
    }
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
    if (!m.plan || m.transformed == 0)
        return f;

    const std::vector<double> level = levels(m);
    const double hz_per_bin = static_cast<double>(m.sample_rate) / hires_fft_points;
    std::vector<double> reference;
    for (int k = 1; k < bins_count; ++k) {
        const double hz = k * hz_per_bin;
        if (hz >= reference_low_hz && hz <= reference_high_hz)
            reference.push_back(level[static_cast<std::size_t>(k)]);
    }
    const double floor_db = std::max(median(std::move(reference)) - relative_floor_db,
                                     absolute_floor_db);
    int top = 0;
    for (int k = bins_count - 1; k >= 1; --k)
        if (level[static_cast<std::size_t>(k)] > floor_db) {
            top = k;
            break;
        }
    if (top == 0)
        return f;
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
