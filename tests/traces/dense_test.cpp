// Dense, loud music: a hit on every sixteenth note, pushed into a hard clip.
// The encoders code the frames around each hit with short blocks, which show
// none of the zeros of the long frames; the whole track must still be found
// as its steady stretches are, and the genuine master must not be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "trace_fixtures.h"

namespace tonarium {
namespace {

// Noise bursts with a sharp attack on every sixteenth at 140 bpm (snare,
// hats), a decaying low sine on every beat (kick), and chords held through
// the bar; the sum 12 dB over full scale into a hard clip, as a loud master
// is, then dithered to 16 bits.
test::Pcm dense_clipped_mix(double seconds, std::uint32_t seed)
{
    const double rate = 44100.0;
    const auto n = static_cast<std::size_t>(seconds * rate);
    const auto sixteenth = static_cast<std::size_t>(rate * 60.0 / 140.0 / 4.0);
    std::vector<double> left(n), right(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t hit = 0; hit * sixteenth < n; ++hit) {
        const std::size_t start = hit * sixteenth;
        const double level = hit % 4 == 2 ? 0.9 : 0.25 + 0.3 * u(rng);
        const double tau = hit % 4 == 2 ? 4000.0 : 800.0;
        const double pan = 0.3 + 0.4 * u(rng);
        for (std::size_t i = 0; i < 3 * sixteenth && start + i < n; ++i) {
            const double v = level * std::exp(-static_cast<double>(i) / tau) * gauss(rng);
            left[start + i] += v * (1.0 - pan);
            right[start + i] += v * pan;
        }
        if (hit % 4 == 0)
            for (std::size_t i = 0; i < 2 * sixteenth && start + i < n; ++i) {
                const double t = static_cast<double>(i) / rate;
                const double v = std::exp(-t * 12.0) *
                                 std::sin(two_pi * (50.0 + 80.0 * std::exp(-t * 30.0)) * t);
                left[start + i] += v;
                right[start + i] += v;
            }
    }
    const std::size_t bar = 16 * sixteenth;
    for (std::size_t b = 0; b * bar < n; ++b) {
        const double root = 110.0 * std::pow(2.0, std::floor(u(rng) * 12.0) / 12.0);
        for (const double ratio : {1.0, 1.26, 1.5, 2.0})
            for (int h = 1; h <= 8; ++h) {
                const double f = root * ratio * h;
                const double phase = two_pi * u(rng);
                for (std::size_t i = 0; i < bar && b * bar + i < n; ++i) {
                    const double v =
                        0.12 / h * std::sin(two_pi * f * static_cast<double>(i) / rate + phase);
                    left[b * bar + i] += v;
                    right[b * bar + i] += 0.8 * v;
                }
            }
    }
    double peak = 1e-9;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    const double gain = 4.0 * 32767.0 / peak;  // 12 dB over full scale
    test::Pcm pcm;
    pcm.samples.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) {
            const double clipped =
                std::clamp(gain * (c == 0 ? left[i] : right[i]), -32000.0, 32000.0);
            pcm.samples[2 * i + static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(std::round(clipped + u(rng) - u(rng)));
        }
    return pcm;
}

struct DenseCase {
    const char* name;
    const char* encoded;
    const char* encode;  // {in} and {out} are replaced
    TraceCodec codec;
    int grid;  // see grid_recovery_test.cpp
};

std::string with_files(std::string command, const std::string& in, const std::string& out)
{
    command.replace(command.find("{in}"), 4, in);
    command.replace(command.find("{out}"), 5, out);
    return command;
}

TEST(DenseMusic, TheWholeTrackShowsTheGridAndTheGenuineMasterDoesNot)
{
    const DenseCase cases[] = {
        {"MP3 CBR 320", "a.mp3", "lame --quiet -b 320 {in} {out}", TraceCodec::mp3, 528},
        {"MP3 VBR V0", "b.mp3", "lame --quiet -V 0 {in} {out}", TraceCodec::mp3, 528},
        {"AAC 256 kbit/s", "c.m4a", "ffmpeg -v error -y -i {in} -c:a aac -b:a 256k {out}",
         TraceCodec::aac, 0},
    };
    test::TempDir dir;
    const std::string source = dir.file("dense.wav");
    const test::Pcm master = dense_clipped_mix(8.0, 5);
    test::write_pcm(source, master);
    {
        SCOPED_TRACE("the genuine master");
        const TraceReport r = test::detect(master);
        ASSERT_TRUE(r.grid) << "the search ran";
        EXPECT_FALSE(r.detected) << "score " << r.score;
    }
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string encoded = dir.file(c.encoded);
        const std::string decoded = dir.file(std::string(c.encoded) + ".wav");
        ASSERT_TRUE(test::run_quietly(with_files(c.encode, source, encoded)));
        ASSERT_TRUE(
            test::run_quietly("ffmpeg -v error -y -i " + encoded + " -c:a pcm_s16le " + decoded));
        const TraceReport r = test::detect(test::read_pcm(decoded));
        EXPECT_TRUE(r.detected) << "score " << r.score;
        ASSERT_TRUE(r.grid);
        EXPECT_EQ(r.grid->codec, c.codec);
        EXPECT_EQ(r.grid->offset, c.grid);
    }
}

}  // namespace
}  // namespace tonarium
