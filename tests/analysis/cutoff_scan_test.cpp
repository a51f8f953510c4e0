// The block analysis against slow, plain versions of its phase sigma and
// cut-off scan, over blocks whose detectors fire in different places and at
// sample rates whose votes do and do not fit the 1 Hz histograms. This is
// the guard for any faster rewrite of the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/block_analysis.h"
#include "analysis_fixtures.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

using test::detector_count;
using test::detector_names;

struct Case {
    std::string name;
    std::vector<std::int16_t> block;
    unsigned channels;
    std::uint32_t sample_rate;
};

std::vector<std::int16_t> tone_mix(int channels, int frames)
{
    std::vector<std::int16_t> mix = test::white_noise(channels, frames, 300.0, 77);
    const struct {
        double hz;
        double amplitude;
    } tones[] = {{440.0, 6000.0}, {3000.0, 4000.0}, {12000.0, 2000.0}, {17500.0, 1000.0}};
    for (const auto& tone : tones) {
        const std::vector<std::int16_t> wave =
            test::sine_wave(channels, frames, tone.hz, tone.amplitude);
        for (std::size_t i = 0; i < mix.size(); ++i)
            mix[i] = static_cast<std::int16_t>(mix[i] + wave[i]);
    }
    return mix;
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back({"white noise, mono", test::white_noise(1, 8192, 8000.0, 21), 1, 44100});
    out.push_back({"white noise, stereo", test::white_noise(2, 4096, 8000.0, 22), 2, 44100});
    for (const double cutoff : {11000.0, 14000.0, 16000.0, 19000.0, 20500.0}) {
        for (const std::uint32_t seed : {1u, 2u}) {
            out.push_back({"low-passed at " + std::to_string(static_cast<int>(cutoff)) +
                               " Hz, seed " + std::to_string(seed),
                           test::lowpassed_noise(2, 4096, 10000.0, cutoff, seed), 2, 44100});
        }
    }
    out.push_back({"low-passed at 16000 Hz, mono",
                   test::lowpassed_noise(1, 8192, 10000.0, 16000.0, 4), 1, 44100});
    out.push_back({"tone mix, mono", tone_mix(1, 8192), 1, 44100});
    out.push_back({"tone mix, stereo", tone_mix(2, 4096), 2, 44100});
    // Quiet except for a tone on bin 77: lo-boundary fires only at the last
    // step of the scan. One bin lower the tone would enter the lower window
    // one step after the last, so lo-boundary and lo-cut never fire.
    out.push_back(
        {"tone on bin 77", test::sine_wave(1, 8192, 77 * 44100.0 / 8192, 3000.0), 1, 44100});
    out.push_back(
        {"tone on bin 76", test::sine_wave(1, 8192, 76 * 44100.0 / 8192, 4000.0), 1, 44100});
    // Above about 60 kHz the top of the band lies beyond the 30000 1 Hz bins.
    out.push_back({"white noise at 96 kHz", test::white_noise(2, 4096, 8000.0, 31), 2, 96000});
    out.push_back({"low-passed at 20 kHz, 96 kHz",
                   test::lowpassed_noise(2, 4096, 10000.0, 20000.0, 5, 96000.0), 2, 96000});
    out.push_back({"low-passed at 25 kHz, 192 kHz",
                   test::lowpassed_noise(2, 4096, 10000.0, 25000.0, 6, 192000.0), 2, 192000});
    out.push_back({"low-passed at 40 kHz, 192 kHz",
                   test::lowpassed_noise(2, 4096, 10000.0, 40000.0, 7, 192000.0), 2, 192000});
    out.push_back({"white noise at 192 kHz", test::white_noise(2, 4096, 8000.0, 32), 2, 192000});
    out.push_back({"low-passed at 16000 Hz, absurd rate",
                   test::lowpassed_noise(2, 4096, 10000.0, 16000.0, 1), 2, 4000000000u});
    return out;
}

// How irregular the phase is over the 399 bins below Nyquist, from its
// definition in long double: the steps between the angles atan2(re, im) of
// neighbouring bins (the first from an angle of 0), then the root of
// (sum of squared steps - square of their sum) / 399.
double reference_sigma(const AnalysisContext& c)
{
    std::vector<long double> angles = {0.0L};
    for (std::size_t m = block_length - 400; m <= block_length - 2; ++m)
        angles.push_back(std::atan2(static_cast<long double>(c.block.spectrum[m].re),
                                    static_cast<long double>(c.block.spectrum[m].im)));
    std::vector<long double> steps(angles.size());
    std::adjacent_difference(angles.begin(), angles.end(), steps.begin());
    steps.erase(steps.begin());
    const long double sum = std::accumulate(steps.begin(), steps.end(), 0.0L);
    const long double squares = std::inner_product(steps.begin(), steps.end(), steps.begin(), 0.0L);
    return static_cast<double>(std::sqrt((squares - sum * sum) / steps.size()));
}

double next_sigma_min(double current, double sigma)
{
    return sigma != 0.0 && sigma < current ? sigma : current;
}

// The votes one block should add: one count per detector that fired, in the
// 1 Hz bin of where it fired, none for a bin beyond the histogram.
using Votes = std::array<std::vector<std::size_t>, detector_count>;

Votes expected_votes(const std::array<int, detector_count>& fired, std::uint32_t sample_rate)
{
    Votes votes;
    for (std::size_t d = 0; d < detector_count; ++d) {
        if (fired[d] == 0)
            continue;
        if (const auto bin = test::vote_bin(fired[d], sample_rate))
            votes[d].push_back(*bin);
    }
    return votes;
}

Votes recorded_votes(const AnalysisContext& c)
{
    Votes votes;
    for (std::size_t d = 0; d < detector_count; ++d) {
        const auto& hist = *test::histograms(c)[d];
        for (std::size_t hz = 0; hz < hist.size(); ++hz)
            for (double k = 0.0; k < hist[hz]; k += 1.0)
                votes[d].push_back(hz);
    }
    return votes;
}

TEST(CutoffScan, MatchesTheStraightforwardScanOnEveryBlock)
{
    int dropped = 0;
    int kept_above_44k = 0;
    int stopped_without_lo_cut = 0;
    int ran_to_bottom = 0;
    int fired_at_lowest = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto context = test::fresh_context();
        ASSERT_LE(test::analyse(*context, c.block.data(), c.sample_rate, c.channels), 4000)
            << "fixture should be analysed";

        EXPECT_NEAR(context->track.phase_sigma_min, next_sigma_min(10.0, reference_sigma(*context)),
                    1e-12);

        const std::array<int, detector_count> fired =
            test::reference_scan(context->block.magnitude.data());
        const Votes expected = expected_votes(fired, c.sample_rate);
        const Votes recorded = recorded_votes(*context);
        for (std::size_t d = 0; d < detector_count; ++d) {
            EXPECT_EQ(recorded[d], expected[d])
                << detector_names[d] << " fired at index " << fired[d];
            EXPECT_EQ(test::totals(*context)[d], static_cast<double>(recorded[d].size()))
                << detector_names[d];
            if (fired[d] != 0 && expected[d].empty())
                ++dropped;
            if (c.sample_rate > 44100 && !expected[d].empty())
                ++kept_above_44k;
            if (fired[d] == 4297)
                ++fired_at_lowest;
        }
        if (fired[0] == 0 || fired[1] == 0 || fired[2] == 0)
            ++ran_to_bottom;
        else if (fired[3] == 0)
            ++stopped_without_lo_cut;
    }
    // The fixtures must reach both sides of the histogram's edge, scans that
    // stop early with lo-cut still silent, scans that run to the bottom, and
    // a detector firing at the last index of the scan.
    EXPECT_GT(dropped, 0);
    EXPECT_GT(kept_above_44k, 0);
    EXPECT_GT(stopped_without_lo_cut, 0);
    EXPECT_GT(ran_to_bottom, 0);
    EXPECT_GT(fired_at_lowest, 0);
}

TEST(CutoffScan, AbsurdSampleRatesDropEveryVote)
{
    // At such rates even the lowest scan index, 4297, lies far beyond
    // 30000 Hz. In 32 bits the product would wrap: at 2^31 every even
    // s - 4106 would land in bin 0.
    const std::vector<std::int16_t> block = test::lowpassed_noise(2, 4096, 10000.0, 16000.0, 1);
    for (const std::uint32_t rate : {2147483648u, 4000000000u, 4294967295u}) {
        auto context = test::fresh_context();
        test::analyse(*context, block.data(), rate, 2);
        ASSERT_LT(context->track.phase_sigma_min, 10.0) << "fixture should be analysed";
        for (std::size_t d = 0; d < detector_count; ++d) {
            EXPECT_EQ(test::totals(*context)[d], 0.0)
                << detector_names[d] << " at " << rate << " Hz";
            EXPECT_EQ(test::histogram_sum(*test::histograms(*context)[d]), 0.0)
                << detector_names[d] << " at " << rate << " Hz";
        }
    }
}

TEST(CutoffScan, TrackAccumulatesEveryBlock)
{
    // All 44.1 kHz blocks in one track: each histogram is the union of the
    // blocks' votes, each total its sum, and the sigma minimum only falls.
    auto track = test::fresh_context();
    auto single = test::fresh_context();
    Votes expected;
    double sigma_min = 10.0;
    int spectra = 0;
    for (const Case& c : cases()) {
        if (c.sample_rate != 44100)
            continue;
        reset_track(single->track);
        test::analyse(*single, c.block.data(), c.sample_rate, c.channels);
        sigma_min = next_sigma_min(sigma_min, reference_sigma(*single));
        const Votes block_votes =
            expected_votes(test::reference_scan(single->block.magnitude.data()), c.sample_rate);
        for (std::size_t d = 0; d < detector_count; ++d)
            expected[d].insert(expected[d].end(), block_votes[d].begin(), block_votes[d].end());
        spectra += static_cast<int>(c.channels);

        test::analyse(*track, c.block.data(), c.sample_rate, c.channels);
    }
    EXPECT_EQ(track->track.spectrum_count, spectra);
    EXPECT_NEAR(track->track.phase_sigma_min, sigma_min, 1e-12);
    const Votes recorded = recorded_votes(*track);
    for (std::size_t d = 0; d < detector_count; ++d) {
        std::sort(expected[d].begin(), expected[d].end());
        EXPECT_EQ(recorded[d], expected[d]) << detector_names[d];
        EXPECT_EQ(test::totals(*track)[d], static_cast<double>(expected[d].size()))
            << detector_names[d];
    }
}

}  // namespace
}  // namespace tonarium
