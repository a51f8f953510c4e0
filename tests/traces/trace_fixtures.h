// Fixtures of the trace tests: synthetic music, the packaged encoders and
// decoders run on it, and the detector fed the way a decoder tap feeds it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/wav_writer.h"
#include "traces/trace_detector.h"
#include "traces/trace_resources.h"

namespace tonarium::test {

struct Pcm {
    unsigned channels = 2;
    std::vector<std::int16_t> samples;  // interleaved
    std::size_t frames() const { return samples.size() / channels; }
};

// Notes of harmonic tones with attack and decay envelopes, slight vibrato and
// panning, over decaying noise bursts; TPDF-dithered to 16 bits unless
// `dither` is false (then plainly rounded).
inline Pcm synthetic_music(unsigned channels, double seconds, std::uint32_t seed,
                           bool dither = true, double rate = 44100.0)
{
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> left(n), right(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double two_pi = 2.0 * std::numbers::pi;
    for (int note = 0; note < 14; ++note) {
        const double f0 = 55.0 * std::pow(2.0, std::floor(u(rng) * 48.0) / 12.0);
        const auto start = static_cast<std::size_t>(u(rng) * static_cast<double>(n) * 0.9);
        const auto length = static_cast<std::size_t>((0.4 + 2.5 * u(rng)) * rate);
        const double decay = 0.5 + 3.0 * u(rng);
        const double pan = 0.2 + 0.6 * u(rng);
        const double vibrato = 4.0 + 3.0 * u(rng);
        double phases[24];
        for (double& p : phases)
            p = two_pi * u(rng);
        double phase = 0.0;
        for (std::size_t i = 0; i < length && start + i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = std::min(t / 0.02, 1.0) * std::exp(-t * decay);
            phase += two_pi * f0 * (1.0 + 0.004 * std::sin(two_pi * vibrato * t)) / rate;
            double v = 0.0;
            for (int h = 1; h <= 24 && f0 * h < 20000.0; ++h)
                v += std::sin(h * phase + phases[h - 1]) / h;
            left[start + i] += v * envelope * (1.0 - pan);
            right[start + i] += v * envelope * pan;
        }
    }
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int burst = 0; burst < 8; ++burst) {
        const auto start = static_cast<std::size_t>(u(rng) * static_cast<double>(n) * 0.95);
        const double tau = 500.0 + 4000.0 * u(rng);
        const double level = 0.1 + 0.4 * u(rng);
        double smooth_l = 0.0, smooth_r = 0.0;
        const double a = 0.2 + 0.7 * u(rng);  // one-pole low-pass: brighter or duller bursts
        for (std::size_t i = 0; i < 20000 && start + i < n; ++i) {
            const double envelope = level * std::exp(-static_cast<double>(i) / tau);
            smooth_l = a * smooth_l + (1.0 - a) * gauss(rng);
            smooth_r = a * smooth_r + (1.0 - a) * gauss(rng);
            left[start + i] += envelope * smooth_l;
            right[start + i] += envelope * smooth_r;
        }
    }
    double peak = 1e-9;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    const double gain = 0.8 * 32767.0 / peak;
    Pcm pcm;
    pcm.channels = channels;
    pcm.samples.resize(n * channels);
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            double v =
                gain * (channels == 1 ? 0.5 * (left[i] + right[i]) : (c == 0 ? left[i] : right[i]));
            if (dither)
                v += u(rng) - u(rng);
            pcm.samples[i * channels + c] =
                static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
        }
    return pcm;
}

inline Pcm white_noise_pcm(double seconds, double amplitude, std::uint32_t seed)
{
    Pcm pcm;
    pcm.samples = white_noise(2, static_cast<int>(seconds * 44100.0), amplitude, seed);
    return pcm;
}

inline void write_pcm(const std::string& path, const Pcm& pcm, std::uint32_t rate = 44100)
{
    WavLayout layout;
    layout.channels = static_cast<std::uint16_t>(pcm.channels);
    layout.sample_rate = rate;
    write_file(path, make_wav(layout, pcm.samples));
}

// The samples of a 16-bit PCM WAV file as the packaged tools write it.
inline Pcm read_pcm(const std::string& path)
{
    const Bytes bytes = read_file(path);
    auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
        return v;
    };
    Pcm pcm;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le(at + 4, 4);
        if (bytes[at] == 'f' && bytes[at + 1] == 'm' && bytes[at + 2] == 't')
            pcm.channels = le(at + 10, 2);
        if (bytes[at] == 'd' && bytes[at + 1] == 'a' && bytes[at + 2] == 't' &&
            bytes[at + 3] == 'a') {
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            pcm.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                pcm.samples[i] = static_cast<std::int16_t>(le(at + 8 + 2 * i, 2));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return pcm;
}

// Runs a shell command with its output silenced; true on success.
inline bool run_quietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The searches' resources, made once for the test program.
inline const TraceResources& trace_tools()
{
    static const TraceResources tools = prepare_trace_detector();
    return tools;
}

// Feeds the detector in chunks of `chunk` frames, as a decoder tap would.
inline TraceDetector feed(const Pcm& pcm, std::uint64_t hint, std::size_t chunk = 4608,
                          std::size_t skip = 0)
{
    TraceDetector d = make_trace_detector(pcm.channels, hint);
    for (std::size_t at = skip; at < pcm.frames(); at += chunk)
        feed_traces(d, pcm.samples.data() + at * pcm.channels, std::min(chunk, pcm.frames() - at));
    return d;
}

inline TraceReport detect(const Pcm& pcm, std::size_t chunk = 4608, std::size_t skip = 0)
{
    return finish_traces(trace_tools(), feed(pcm, pcm.frames() - skip, chunk, skip));
}

}  // namespace tonarium::test
