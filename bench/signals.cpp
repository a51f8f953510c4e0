#include "signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tonarium::bench {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

std::int16_t to_sample(double v)
{
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
}

// A linear congruential generator: the same numbers on every machine.
double next_uniform(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0;
}

}  // namespace

std::vector<std::int16_t> music_like(int channels, int frames, double sample_rate,
                                     std::uint32_t seed)
{
    constexpr std::array<std::array<double, 3>, 4> chords = {{
        {220.00, 277.18, 329.63},
        {196.00, 246.94, 293.66},
        {174.61, 220.00, 261.63},
        {164.81, 207.65, 246.94},
    }};
    const int chord_frames = static_cast<int>(sample_rate / 2.0);
    std::array<double, 3> phase{};
    std::vector<std::int16_t> out(static_cast<std::size_t>(channels) *
                                  static_cast<std::size_t>(frames));
    for (int t = 0; t < frames; ++t) {
        const auto& chord = chords[static_cast<std::size_t>(t / chord_frames % 4)];
        const double envelope = 0.6 + 0.4 * std::exp(-3.0 * (t % chord_frames) / sample_rate);
        std::array<double, 3> voice{};
        for (std::size_t v = 0; v < 3; ++v) {
            const double vibrato =
                1.0 + 0.006 * std::sin(two_pi * 5.5 * t / sample_rate + static_cast<double>(v));
            phase[v] = std::fmod(phase[v] + two_pi * chord[v] * vibrato / sample_rate, two_pi);
            // sin(k phase), k = 1, 2, ..., by the Chebyshev recurrence.
            const double twice_cos = 2.0 * std::cos(phase[v]);
            double previous = 0.0;
            double current = std::sin(phase[v]);
            double sum = 0.0;
            for (int k = 1; k * chord[v] < sample_rate / 2.0; ++k) {
                sum += current / k;
                const double next = twice_cos * current - previous;
                previous = current;
                current = next;
            }
            voice[v] = sum;
        }
        for (int ch = 0; ch < channels; ++ch) {
            const double left = ch % 2 == 0 ? 1.0 : 0.0;
            const double mix =
                (0.4 + 0.6 * left) * voice[0] + 0.7 * voice[1] + (1.0 - 0.6 * left) * voice[2];
            const double hiss = 40.0 * next_uniform(seed);
            out[static_cast<std::size_t>(t * channels + ch)] =
                to_sample(5000.0 * envelope * mix + hiss);
        }
    }
    return out;
}

std::vector<std::int16_t> white_noise(int channels, int frames, double amplitude,
                                      std::uint32_t seed)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(channels) *
                                  static_cast<std::size_t>(frames));
    for (std::int16_t& s : out)
        s = to_sample(amplitude * next_uniform(seed));
    return out;
}

std::vector<std::int16_t> lowpassed_noise(int channels, int frames, double amplitude,
                                          double cutoff_hz, double sample_rate, std::uint32_t seed)
{
    constexpr int taps = 255;
    constexpr int half = taps / 2;
    std::array<double, taps> kernel{};
    const double fc = cutoff_hz / sample_rate;
    for (int i = 0; i < taps; ++i) {
        const int k = i - half;
        const double sinc = k == 0 ? 2.0 * fc : std::sin(two_pi * fc * k) / (std::numbers::pi * k);
        const double blackman = 0.42 - 0.5 * std::cos(two_pi * i / (taps - 1)) +
                                0.08 * std::cos(2.0 * two_pi * i / (taps - 1));
        kernel[static_cast<std::size_t>(i)] = sinc * blackman;
    }
    std::vector<std::int16_t> out(static_cast<std::size_t>(channels) *
                                  static_cast<std::size_t>(frames));
    std::vector<double> noise(static_cast<std::size_t>(frames + taps));
    for (int ch = 0; ch < channels; ++ch) {
        for (double& v : noise)
            v = next_uniform(seed);
        for (int t = 0; t < frames; ++t) {
            // Four partial sums, so the compiler can keep several additions in flight.
            std::array<double, 4> acc{};
            for (std::size_t i = 0; i + 4 <= taps; i += 4)
                for (std::size_t l = 0; l < 4; ++l)
                    acc[l] += kernel[i + l] * noise[static_cast<std::size_t>(t) + i + l];
            double sum = acc[0] + acc[1] + acc[2] + acc[3];
            for (std::size_t i = taps - taps % 4; i < taps; ++i)
                sum += kernel[i] * noise[static_cast<std::size_t>(t) + i];
            out[static_cast<std::size_t>(t * channels + ch)] = to_sample(amplitude * sum);
        }
    }
    return out;
}

}  // namespace tonarium::bench
