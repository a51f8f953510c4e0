// The content meter on signals made here, whose spectrum is known by
// construction: white noise filtered in the frequency domain (an exact
// brick wall or an exact gentle slope), a tone, silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "content/content_meter.h"
#include "fft/fftw_plans.h"

#include <fftw3.h>

namespace tonarium {
namespace {

constexpr std::uint32_t rate = 44100;
constexpr std::size_t length = 1 << 17;  // about 3 s

// White noise of RMS `rms` (full scale 1) shaped by `gain(hz)` on its
// spectrum, as 16-bit samples on `channels` identical channels: rounded,
// or each channel with triangular dither of its own.
std::vector<std::int16_t> shaped_noise(double rms, const std::function<double(double)>& gain,
                                       unsigned channels = 2, bool dithered = false)
{
    FftwArray<std::complex<double>> x = fftw_complexes(length);
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, rms);
    for (std::size_t i = 0; i < length; ++i)
        x.get()[i] = normal(random);
    const FftwPlan plan = plan_complex_forward(static_cast<int>(length), x.get(), x.get(), false);
    fftw_execute_dft(plan.get(), reinterpret_cast<fftw_complex*>(x.get()),
                     reinterpret_cast<fftw_complex*>(x.get()));
    for (std::size_t k = 0; k < length; ++k) {
        const std::size_t mirrored = k <= length / 2 ? k : length - k;
        x.get()[k] = std::conj(
            x.get()[k] * gain(static_cast<double>(mirrored) * rate / static_cast<double>(length)));
    }
    // The inverse as the conjugate of the forward transform of the conjugate.
    fftw_execute_dft(plan.get(), reinterpret_cast<fftw_complex*>(x.get()),
                     reinterpret_cast<fftw_complex*>(x.get()));
    std::vector<std::int16_t> samples;
    std::uniform_real_distribution<double> step(-0.5, 0.5);
    for (std::size_t i = 0; i < length; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            const double dither = dithered ? step(random) + step(random) : 0.0;
            const double v = std::clamp(std::round(x.get()[i].real() / length * 32768.0 + dither),
                                        -32768.0, 32767.0);
            samples.push_back(static_cast<std::int16_t>(v));
        }
    return samples;
}

ContentMeter metered(const std::vector<std::int16_t>& samples, unsigned channels = 2)
{
    ContentMeter meter = make_content_meter(rate, channels);
    // Uneven chunks, as a decoder hands them over.
    const std::size_t frames = samples.size() / channels;
    std::size_t done = 0;
    for (std::size_t chunk = 1; done < frames; chunk = chunk * 3 + 1) {
        const std::size_t n = std::min(chunk % 5000 + 1, frames - done);
        add_content(meter, samples.data() + done * channels, n);
        done += n;
    }
    return meter;
}

ContentProfile measure(const std::vector<std::int16_t>& samples, unsigned channels = 2)
{
    return finish_content(metered(samples, channels));
}

struct Case {
    std::string name;
    std::function<double(double)> gain;
    std::optional<double> bandwidth;  // expected, Hz; empty: near Nyquist
    double tolerance;                 // Hz
    bool wall;
};

void check_profile(const Case& c, const ContentProfile& p)
{
    EXPECT_FALSE(p.silent) << c.name;
    EXPECT_NEAR(p.seconds, double(length) / rate, 1e-9) << c.name;
    ASSERT_TRUE(p.bandwidth_hz) << c.name;
    if (c.bandwidth) {
        EXPECT_NEAR(*p.bandwidth_hz, *c.bandwidth, c.tolerance) << c.name;
    } else if (c.name == "white noise") {
        EXPECT_GT(*p.bandwidth_hz, 21500.0) << c.name;
    }
    EXPECT_EQ(p.wall, c.wall) << c.name << " at " << *p.bandwidth_hz << " Hz";
}

TEST(ContentMeter, BandwidthAndWallOfShapedNoise)
{
    const std::vector<Case> cases{
        {"white noise", [](double) { return 1.0; }, std::nullopt, 0.0, false},
        {"steep low-pass at 16 kHz", [](double hz) { return hz < 16000.0 ? 1.0 : 0.0; }, 16000.0,
         200.0, true},
        {"band-limited at 10.7 kHz", [](double hz) { return hz < 10700.0 ? 1.0 : 0.0; }, 10700.0,
         200.0, true},
        // 24 dB per octave above 2 kHz: it reaches the floor, but gradually.
        {"gentle roll-off", [](double hz) { return 1.0 / (1.0 + std::pow(hz / 2000.0, 4)); },
         std::nullopt, 0.0, false},
    };
    for (const Case& c : cases) {
        const ContentProfile p = measure(shaped_noise(0.1, c.gain));
        check_profile(c, p);
    }
}

// The edges a quiet or dull track gives: too little fall for 30 dB in a
// kilohertz, yet far steeper than the music below; a 2nd-order roll-off that
// meets the floor; a cut with a low shelf above it, as AAC leaves.
TEST(ContentMeter, SteepEdgesOfQuietTracksAreWallsAndGentleRollOffsAreNot)
{
    struct Quiet {
        Case c;
        double rms;
    };
    const std::vector<Quiet> cases{
        {{"a dull spectrum cut at 17 kHz",
          [](double hz) { return hz < 17000.0 ? std::pow(10.0, -3.5 * hz / 1000.0 / 20.0) : 0.0; },
          17000.0, 200.0, true},
         0.3},
        {{"a quiet 2nd-order roll-off into the floor",
          [](double hz) { return 1.0 / (1.0 + std::pow(hz / 1000.0, 2)); }, std::nullopt, 0.0,
          false},
         0.01},
        {{"a cut at 16 kHz with a shelf 5 dB over the floor to 17.5 kHz",
          [](double hz) {
              return hz < 16000.0 ? 1.0 : hz < 17500.0 ? std::pow(10.0, -65.0 / 20.0) : 0.0;
          },
          16000.0, 200.0, true},
         0.1},
    };
    for (const Quiet& q : cases) {
        const ContentProfile p = measure(shaped_noise(q.rms, q.c.gain));
        check_profile(q.c, p);
    }
}

// A decoded MP3's band is empty above its encoder's low-pass, even where the
// music faded into the meter's floor below it; music that fades into the
// rounding comes to no step there, and a band full to the top is not empty.
TEST(ContentMeter, TheEmptyBandStartsAtALowPassStep)
{
    auto dull = [](double hz) { return std::pow(10.0, -3.5 * hz / 1000.0 / 20.0); };
    struct Edge {
        std::string name;
        std::function<double(double)> gain;
        std::optional<double> from_hz;
        bool stepped;                                     // by more than 12 dB
        std::optional<double> kept_to_hz = std::nullopt;  // empty: where the band empties
    };
    const std::vector<Edge> cases{
        {"a dull take cut at 18.8 kHz", [&](double hz) { return hz < 18800.0 ? dull(hz) : 0.0; },
         18800.0, true},
        {"full band", [](double) { return 1.0; }, std::nullopt, false},
        // A master's floor 5.5 dB over the rounding kept to 20 kHz above it.
        {"a dull take cut at 15 kHz over a floor to 20 kHz",
         [&](double hz) {
             return hz < 15000.0 ? dull(hz) : hz < 20000.0 ? std::pow(10.0, -77.0 / 20.0) : 0.0;
         },
         15000.0, true, 20000.0},
        {"a fade of 5 dB per kilohertz into the rounding",
         [](double hz) {
             return hz < 4000.0 ? 1.0 : std::pow(10.0, -5.0 * (hz - 4000.0) / 20000.0);
         },
         20000.0, false},
    };
    for (const Edge& e : cases) {
        const std::optional<EmptyBand> band = empty_band(metered(shaped_noise(0.1, e.gain)));
        ASSERT_EQ(band.has_value(), e.from_hz.has_value()) << e.name;
        if (e.from_hz) {
            EXPECT_EQ(band->step_db > 12.0, e.stepped) << e.name << " " << band->step_db;
            // Where a fade meets the rounding is no edge to place.
            if (e.stepped) {
                EXPECT_NEAR(band->from_hz, *e.from_hz, 150.0) << e.name;
                EXPECT_NEAR(band->kept_to_hz, e.kept_to_hz.value_or(*e.from_hz), 150.0) << e.name;
            }
        }
    }
    // The dull take still reads as fading without a wall, as the 320 kbit/s
    // MP3s of a 192 kbit/s one do: the edge is what tells them.
    const ContentProfile p =
        measure(shaped_noise(0.1, [&](double hz) { return hz < 18800.0 ? dull(hz) : 0.0; }));
    EXPECT_FALSE(p.wall);
    EXPECT_FALSE(empty_band(metered(std::vector<std::int16_t>(2 * length, 0))));
}

// Above a decoder's low-pass there is nothing but the rounding of its
// output; a master brought to 16 bits carries its dither there. Identical
// channels give the most rounding a mix of two can hold, and one channel
// the least dither.
TEST(ContentMeter, OnlyRoundingAboveAWallIsToldFromDither)
{
    auto cut = [](double hz) { return hz < 16000.0 ? 1.0 : 0.0; };
    struct Above {
        std::string name;
        std::function<double(double)> gain;
        unsigned channels;
        bool dithered;
        bool rounding_above;
    };
    const std::vector<Above> cases{
        {"two channels rounded", cut, 2, false, true},
        {"two channels dithered", cut, 2, true, false},
        {"one channel rounded", cut, 1, false, true},
        {"one channel dithered", cut, 1, true, false},
        // Three dithered channels mix to less than two identical ones rounded.
        {"three channels rounded: not read", cut, 3, false, false},
        {"no wall", [](double) { return 1.0; }, 2, false, false},
    };
    for (const Above& a : cases) {
        const ContentProfile p =
            measure(shaped_noise(0.1, a.gain, a.channels, a.dithered), a.channels);
        EXPECT_EQ(p.wall, a.name != "no wall") << a.name;
        EXPECT_EQ(p.rounding_above, a.rounding_above) << a.name;
    }
}

TEST(ContentMeter, ATonesBandwidthIsItsFrequency)
{
    // Dithered as a master is: undithered rounding of a pure tone is itself
    // a comb of harmonics up the band, a few dB above the plain rounding.
    std::vector<std::int16_t> samples(length);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    for (std::size_t i = 0; i < length; ++i) {
        const double tone =
            16000.0 * std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / rate);
        samples[i] =
            static_cast<std::int16_t>(std::lround(tone + uniform(random) + uniform(random)));
    }
    const ContentProfile p = measure(samples, 1);
    EXPECT_FALSE(p.silent);
    EXPECT_NEAR(p.peak_dbfs, 20.0 * std::log10(16000.0 / 32768.0), 0.01);
    ASSERT_TRUE(p.bandwidth_hz);
    EXPECT_NEAR(*p.bandwidth_hz, 1000.0, 300.0);
}

TEST(ContentMeter, SilenceAndEmptinessHaveNoBandwidth)
{
    struct Quiet {
        std::string name;
        std::vector<std::int16_t> samples;
        double peak_dbfs;
    };
    std::vector<std::int16_t> one_step(2 * length, 0);
    for (std::size_t i = 0; i < one_step.size(); i += 7)
        one_step[i] = i % 2 ? 1 : -1;
    const std::vector<Quiet> cases{
        {"digital silence", std::vector<std::int16_t>(2 * length, 0), -HUGE_VAL},
        {"one step of rounding", one_step, 20.0 * std::log10(1.0 / 32768.0)},
        {"no samples", {}, -HUGE_VAL},
    };
    for (const Quiet& q : cases) {
        const ContentProfile p = measure(q.samples);
        EXPECT_TRUE(p.silent) << q.name;
        EXPECT_FALSE(p.bandwidth_hz) << q.name;
        EXPECT_FALSE(p.wall) << q.name;
        EXPECT_EQ(p.peak_dbfs, q.peak_dbfs) << q.name;
    }
}

}  // namespace
}  // namespace tonarium
