#include "analysis/block_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "analysis_fixtures.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

using test::fresh_context;
using test::histogram_sum;
using test::interleave;

// What an empty bin adds to the log spectrum: log10(2^-12).
const double log_floor = std::log10(0.000244140625);

// Noise whose first `repeats` differences are exactly 0 (a held value at the
// start) and whose other differences are all non-zero.
std::vector<std::int16_t> held_noise(int count, int repeats, std::uint32_t seed)
{
    std::vector<std::int16_t> noise = test::white_noise(1, count, 8000.0, seed);
    std::vector<std::int16_t> out(static_cast<std::size_t>(count));
    out[0] = noise[0];
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (i <= static_cast<std::size_t>(repeats)) {
            out[i] = out[i - 1];
        } else {
            out[i] = noise[i];
            if (out[i] == out[i - 1])
                ++out[i];
        }
    }
    return out;
}

std::vector<std::int16_t> silence(int count, std::int16_t level = 0)
{
    return std::vector<std::int16_t>(static_cast<std::size_t>(count), level);
}

TEST(ConditionChannel, RepairsClipsDifferencesAndNormalises)
{
    struct Case {
        const char* name;
        std::vector<double> samples;
        std::vector<double> repaired;  // the samples after the clip repair
        int zero_diffs;
    };
    const std::vector<Case> cases = {
        {"-32767 first becomes 0", {-32767, 100, 200}, {0, 100, 200}, 0},
        {"-32767 later becomes -32768, and the next difference sees the repair",
         {10, -32767, -32767, 5},
         {10, -32768, -32768, 5},
         1},
        {"two clips at the start", {-32767, -32767, 3}, {0, -32768, 3}, 0},
        {"-32768 and -32766 are left alone",
         {-32768, -32768, -32766, 7},
         {-32768, -32768, -32766, 7},
         1},
        {"repeats count from the second sample on", {0, 0, 0, 4, 4, 4}, {0, 0, 0, 4, 4, 4}, 4},
        {"constant: no energy, nothing to normalise", {-5, -5, -5, -5}, {-5, -5, -5, -5}, 3},
        {"a single sample", {1234}, {1234}, 0},
    };

    auto context = fresh_context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values = c.samples;
        context->block.spectrum.fill(Complex{5.0, 5.0});  // stale data from an earlier channel
        const int count = static_cast<int>(values.size());
        const std::int32_t zero_diffs =
            condition_channel(values.data(), context->block.spectrum.data(), count);

        EXPECT_EQ(values, c.repaired);
        EXPECT_EQ(zero_diffs, c.zero_diffs);

        // Differences of the repaired samples; those from i = 1 on scaled to an
        // RMS of 10000 when there is any energy; element 0 always 0.
        std::vector<double> diffs(c.repaired.size());
        double energy = 0.0;
        for (std::size_t i = 1; i < diffs.size(); ++i) {
            diffs[i] = c.repaired[i] - c.repaired[i - 1];
            energy += diffs[i] * diffs[i];
        }
        const double gain = energy > 0.0 ? 10000.0 / std::sqrt(energy / (count - 1)) : 1.0;
        for (std::size_t i = 0; i < context->block.spectrum.size(); ++i) {
            const double expected = i < diffs.size() ? diffs[i] * gain : 0.0;
            ASSERT_NEAR(context->block.spectrum[i].re, expected, 1e-9) << "element " << i;
            ASSERT_EQ(context->block.spectrum[i].im, 0.0) << "element " << i;
        }
    }
}

TEST(ConditionChannel, NormalisedDifferencesHaveRms10000)
{
    for (const int count : {8192, 4096, 2730}) {
        std::vector<std::int16_t> noise = test::white_noise(1, count, 3000.0, 5);
        std::vector<double> values(noise.begin(), noise.end());
        auto context = fresh_context();
        condition_channel(values.data(), context->block.spectrum.data(), count);
        double sum = 0.0;
        for (int i = 1; i < count; ++i)
            sum += context->block.spectrum[static_cast<std::size_t>(i)].re *
                   context->block.spectrum[static_cast<std::size_t>(i)].re;
        EXPECT_NEAR(std::sqrt(sum / (count - 1)), 10000.0, 1e-8) << "count " << count;
        EXPECT_EQ(context->block.spectrum[0].re, 0.0) << "count " << count;
    }
}

TEST(ExtractChannel, TakesEveryStepthSampleUpToTheEndOfTheBlock)
{
    struct Case {
        int channels;
        int ch;
        int count;  // ceil((8192 - ch) / channels)
    };
    const Case cases[] = {{1, 0, 8192}, {2, 0, 4096}, {2, 1, 4096}, {3, 0, 2731},
                          {3, 1, 2731}, {3, 2, 2730}, {5, 4, 1638}, {6, 5, 1365}};
    // Exactly one block, so reading past its end shows up under the sanitizer.
    std::vector<std::int16_t> block(block_length);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::int16_t>(i);
    for (const Case& c : cases) {
        std::vector<double> out(block_length + 1, -99999.0);
        const int got =
            extract_channel(block.data() + c.ch, block_length - c.ch, c.channels, out.data());
        EXPECT_EQ(got, c.count) << c.channels << " channels, channel " << c.ch;
        for (int k = 0; k < c.count; ++k)
            ASSERT_EQ(out[static_cast<std::size_t>(k)], k * c.channels + c.ch)
                << c.channels << " channels, channel " << c.ch << ", sample " << k;
        EXPECT_EQ(out[static_cast<std::size_t>(c.count)], -99999.0)
            << c.channels << " channels, channel " << c.ch << ": wrote past its count";
    }
}

TEST(BlockAnalysis, ThreeChannelBlockThatStartsInsideAFrame)
{
    // Three channels do not divide 8192, so the second block of a stream
    // starts with the stream's third channel. The block analysis sees its own
    // channels 0, 1, 2 = stream channels 2, 0, 1, with 2731, 2731 and 2730
    // samples. Stream channel 1 is held at one level, so the channel analysed
    // last has exactly 2730 - 1 zero differences.
    const std::vector<std::int16_t> a = test::white_noise(1, 5462, 6000.0, 11);
    const std::vector<std::int16_t> c = test::white_noise(1, 5462, 6000.0, 12);
    std::vector<std::int16_t> stream;
    for (std::size_t k = 0; k < a.size(); ++k) {
        stream.push_back(a[k]);
        stream.push_back(777);
        stream.push_back(c[k]);
    }
    const std::vector<std::int16_t> second_block(stream.begin() + block_length,
                                                 stream.begin() + 2 * block_length);

    auto context = fresh_context();
    const std::int32_t zero_diffs = test::analyse(*context, second_block.data(), 44100, 3);
    EXPECT_EQ(context->track.spectrum_count, 3);
    EXPECT_EQ(zero_diffs, 2729);
    for (std::size_t i = 0; i < 2730; ++i)
        ASSERT_EQ(context->block.channel_samples[i], 777.0) << "sample " << i;
}

TEST(BlockAnalysis, DigitalSilenceAddsOnlyTheFloorToTheLogSpectrum)
{
    for (const std::int16_t level : {std::int16_t{0}, std::int16_t{1234}, std::int16_t{-32768}}) {
        SCOPED_TRACE("silence at level " + std::to_string(level));
        auto context = fresh_context();
        const std::vector<std::int16_t> block = silence(block_length, level);
        for (int blocks = 1; blocks <= 2; ++blocks) {
            EXPECT_EQ(test::analyse(*context, block.data(), 44100, 1), 8191);
            EXPECT_EQ(context->track.spectrum_count, blocks);
            for (std::size_t d = 0; d < half_block; ++d) {
                ASSERT_DOUBLE_EQ(context->track.log_spectrum_sum[d], blocks * log_floor)
                    << "bin " << d;
                ASSERT_DOUBLE_EQ(context->track.log_spectrum_sq_sum[d],
                                 blocks * log_floor * log_floor)
                    << "bin " << d;
            }
        }
        EXPECT_EQ(context->track.phase_sigma_min, 10.0);
        for (std::size_t d = 0; d < test::detector_count; ++d) {
            EXPECT_EQ(test::totals(*context)[d], 0.0) << test::detector_names[d];
            EXPECT_EQ(histogram_sum(*test::histograms(*context)[d]), 0.0)
                << test::detector_names[d];
        }
    }
}

TEST(BlockAnalysis, LogSpectrumIsWeightedByOneOverTheBin)
{
    // Mono, so the sums hold one spectrum: L = log10(magnitude[d] / d + 2^-12),
    // and magnitude[d] is bin d + 1.
    auto context = fresh_context();
    const std::vector<std::int16_t> block =
        test::lowpassed_noise(1, block_length, 9000.0, 15000.0, 3);
    test::analyse(*context, block.data(), 44100, 1);
    ASSERT_EQ(context->track.spectrum_count, 1);
    for (std::size_t d = 0; d < half_block; ++d) {
        const double w =
            d == 0 ? 0.0 : context->block.magnitude[d] * (1.0 / static_cast<double>(d));
        const double l = std::log10(w + 0.000244140625);
        ASSERT_DOUBLE_EQ(context->track.log_spectrum_sum[d], l) << "bin " << d;
        ASSERT_DOUBLE_EQ(context->track.log_spectrum_sq_sum[d], l * l) << "bin " << d;
    }
}

TEST(BlockAnalysis, RejectsBlocksWhoseLastChannelRepeatsMoreThan4000Samples)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::int16_t>> channels;
        int zero_diffs;  // of the channel conditioned last
        bool accepted;
        bool noise_last;  // the last channel is noise, so an analysis leaves a sigma
    };
    const std::vector<Case> cases = {
        {"mono silence", {silence(8192)}, 8191, false, false},
        {"mono, 4000 repeats", {held_noise(8192, 4000, 1)}, 4000, true, true},
        {"mono, 4001 repeats", {held_noise(8192, 4001, 1)}, 4001, false, true},
        {"stereo, music then silence", {held_noise(4096, 0, 2), silence(4096)}, 4095, false, false},
        {"stereo, silence then music", {silence(4096), held_noise(4096, 0, 2)}, 0, true, true},
        {"stereo, second channel 4000 repeats",
         {held_noise(4096, 0, 3), held_noise(4096, 4000, 4)},
         4000,
         true,
         true},
        {"stereo, second channel 4001 repeats",
         {held_noise(4096, 0, 3), held_noise(4096, 4001, 4)},
         4001,
         false,
         true},
        // 2730 samples can never exceed the limit: a silent third channel passes.
        {"three channels, last one silent",
         {held_noise(2731, 0, 5), held_noise(2731, 0, 6), silence(2731)},
         2729,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = fresh_context();
        // ln(1 + magnitude) is only taken for accepted blocks; a value no
        // logarithm can produce shows whether the analysis went on.
        constexpr double untouched = -1.0;
        context->block.log_magnitude.fill(untouched);
        const std::vector<std::int16_t> block = interleave(c.channels);
        const auto channels = static_cast<unsigned>(c.channels.size());
        EXPECT_EQ(test::analyse(*context, block.data(), 44100, channels), c.zero_diffs);

        EXPECT_EQ(context->track.spectrum_count, static_cast<int>(channels));
        EXPECT_EQ(context->block.log_magnitude[block_length - 1] != untouched, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(context->track.phase_sigma_min, 10.0);
            for (std::size_t d = 0; d < test::detector_count; ++d)
                EXPECT_EQ(test::totals(*context)[d], 0.0) << test::detector_names[d];
        } else if (c.noise_last) {
            // Noise near the top of the band has random phases.
            EXPECT_LT(context->track.phase_sigma_min, 10.0);
        }
    }
}

TEST(BlockAnalysis, PhaseSigmaAndVotesComeFromTheLastChannel)
{
    const std::vector<std::int16_t> music = test::lowpassed_noise(1, 4096, 9000.0, 17000.0, 8);
    const std::vector<std::int16_t> other = test::white_noise(1, 4096, 5000.0, 9);

    auto with_silent_first = fresh_context();
    test::analyse(*with_silent_first, interleave({silence(4096), music}).data(), 44100, 2);
    auto with_other_first = fresh_context();
    test::analyse(*with_other_first, interleave({other, music}).data(), 44100, 2);

    ASSERT_LT(with_silent_first->track.phase_sigma_min, 10.0);
    ASSERT_GT(with_silent_first->track.hi_boundary_total, 0.0);
    EXPECT_EQ(with_silent_first->track.phase_sigma_min, with_other_first->track.phase_sigma_min);
    for (std::size_t d = 0; d < test::detector_count; ++d) {
        EXPECT_EQ(test::totals(*with_silent_first)[d], test::totals(*with_other_first)[d])
            << test::detector_names[d];
        EXPECT_TRUE(*test::histograms(*with_silent_first)[d] ==
                    *test::histograms(*with_other_first)[d])
            << test::detector_names[d];
    }
    // The first channel still counts in the log spectrum.
    EXPECT_NE(with_silent_first->track.log_spectrum_sum[100],
              with_other_first->track.log_spectrum_sum[100]);
}

TEST(BlockAnalysis, NotANumberSigmaLeavesTheMinimumAlone)
{
    // A ramp (a non-zero difference at every sample, so the block is
    // analysed) plus a short burst just below Nyquist centred on the middle
    // of the block. The burst rules the top of the band, and its phase creeps
    // towards pi/2 there: the last phase squared exceeds the sum of squared
    // steps, the radicand is negative and sigma is not a number.
    std::vector<std::int16_t> block(block_length);
    for (int t = 0; t < block_length; ++t) {
        const double u = t - 4096.0;
        const double burst =
            12000.0 * std::exp(-u * u / 200.0) * std::cos(0.95 * std::numbers::pi * u);
        block[static_cast<std::size_t>(t)] = static_cast<std::int16_t>(std::lround(u + burst));
    }
    const std::vector<std::int16_t> noise = test::white_noise(1, block_length, 8000.0, 4);

    auto context = fresh_context();
    const std::int32_t zero_diffs = test::analyse(*context, block.data(), 44100, 1);
    ASSERT_LE(zero_diffs, 4000);
    const BlockVotes votes = last_channel_votes(context->block, zero_diffs);
    ASSERT_TRUE(votes.accepted);
    ASSERT_TRUE(std::isnan(votes.sigma)) << "fixture should give a not-a-number sigma";
    EXPECT_EQ(context->track.phase_sigma_min, 10.0) << "on a fresh track";

    test::analyse(*context, noise.data(), 44100, 1);
    const double after_noise = context->track.phase_sigma_min;
    ASSERT_LT(after_noise, 10.0);
    test::analyse(*context, block.data(), 44100, 1);
    EXPECT_EQ(context->track.phase_sigma_min, after_noise) << "after a block with a real sigma";
}

TEST(BlockAnalysis, FlatSpectrumFiresNoDetector)
{
    // A step in the samples is a single non-zero first difference, whose
    // spectrum has the same magnitude in every bin. In a three-channel block
    // the last channel has 2730 samples, so the step leaves 2728 zero
    // differences and the block is still analysed. The step at sample 1024
    // puts every bin at a multiple of an eighth turn, which the transform
    // computes without rounding differences between bins.
    std::vector<std::int16_t> step = silence(2731);
    for (std::size_t k = 1024; k < step.size(); ++k)
        step[k] = 1000;
    auto context = fresh_context();
    ASSERT_EQ(
        test::analyse(*context, interleave({silence(2731), silence(2731), step}).data(), 44100, 3),
        2728);
    for (std::size_t i = half_block; i < block_length; ++i)
        ASSERT_EQ(context->block.magnitude[i], context->block.magnitude[half_block])
            << "fixture not flat at " << i;

    EXPECT_LT(context->track.phase_sigma_min, 10.0) << "the block should have been analysed";
    for (std::size_t d = 0; d < test::detector_count; ++d) {
        EXPECT_EQ(test::totals(*context)[d], 0.0) << test::detector_names[d];
        EXPECT_EQ(histogram_sum(*test::histograms(*context)[d]), 0.0) << test::detector_names[d];
    }
}

TEST(BlockAnalysis, LowPassedNoiseVotesNearItsCutOff)
{
    // Stereo 44.1 kHz noise through a 16 kHz low-pass. The filter is down to
    // the 16-bit floor by about 16.5 kHz, and the skirt of the unwindowed
    // 4096-sample block reaches a few hundred hertz further; the detectors
    // find the top of that slope, 10 bins (54 Hz) below where they fired.
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto context = fresh_context();
        const std::vector<std::int16_t> block =
            test::lowpassed_noise(2, 4096, 10000.0, 16000.0, seed);
        test::analyse(*context, block.data(), 44100, 2);

        EXPECT_EQ(context->track.hi_boundary_total, 1.0);
        EXPECT_EQ(context->track.hi_cut_total, 1.0);
        for (std::size_t d = 0; d < test::detector_count; ++d) {
            const auto& hist = *test::histograms(*context)[d];
            EXPECT_EQ(test::totals(*context)[d], histogram_sum(hist)) << test::detector_names[d];
            for (std::size_t hz = 0; hz < hist.size(); ++hz) {
                if (hist[hz] == 0.0)
                    continue;
                EXPECT_EQ(hist[hz], 1.0) << test::detector_names[d] << " at " << hz << " Hz";
                EXPECT_GE(hz, 16000u) << test::detector_names[d];
                EXPECT_LT(hz, 18000u) << test::detector_names[d];
            }
        }
    }
}

TEST(BlockAnalysis, VotesAtBothEndsOfTheScan)
{
    // At 44100 Hz a detector firing at the top index, 8191, votes at
    // ((8191 - 4106) * 44100) >> 13 = 21990 Hz; one firing at the lowest,
    // 4297, at ((4297 - 4106) * 44100) >> 13 = 1028 Hz.
    struct Case {
        const char* name;
        std::vector<std::int16_t> block;
        unsigned channels;
        std::size_t detector;
        std::size_t hz;
    };
    const Case cases[] = {
        // Its hi-cut detector finds the 16-bit floor rougher just below the top.
        {"low-passed noise, hi-cut at the top", test::lowpassed_noise(1, 8192, 10000.0, 16000.0, 4),
         1, 2, 21990},
        // A tone exactly on bin 77 (index 4173) enters the lower window only
        // at the last step of the scan, s = 4173 + 124.
        {"tone on bin 77, lo-boundary at the bottom",
         test::sine_wave(1, 8192, 77 * 44100.0 / 8192, 3000.0), 1, 1, 1028},
    };
    for (const Case& c : cases) {
        auto context = fresh_context();
        test::analyse(*context, c.block.data(), 44100, c.channels);
        EXPECT_EQ((*test::histograms(*context)[c.detector])[c.hz], 1.0) << c.name;
        EXPECT_EQ(test::totals(*context)[c.detector], 1.0) << c.name;
    }
}

}  // namespace
}  // namespace tonarium
