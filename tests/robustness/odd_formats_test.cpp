// Sample rates and channel counts that no CD has. The sample rate only turns
// the bin where a cut-off detector fired into hertz, (bin - 4106) * rate / 8192,
// and the histograms end at 29999 Hz: a vote beyond is dropped together with
// its total, so at 4 GHz every vote is dropped and at 0 or 1 Hz every vote
// lands in bin 0, below the 100 Hz floor of the mean frequencies.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/block_analysis.h"
#include "feed/block_feeder.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"
#include "tool_output.h"
#include "wav/wav_stream.h"

namespace tonarium::test {
namespace {

// Stereo noise with a wall at 0.36 of the sample rate, as an MPEG encoder's
// low-pass leaves it; two and a half blocks.
std::vector<std::int16_t> walled_noise()
{
    return lowpassed_noise(2, 10000, 12000.0, 16000.0, 3);
}

struct Votes {
    std::array<double, 4> totals;
    std::array<double, 4> sums;
    std::array<double, 4> in_bin_0;
};

Votes votes_for(std::uint32_t sample_rate)
{
    WavLayout layout;
    layout.sample_rate = sample_rate;
    Bytes image = make_wav(layout, walled_noise());
    auto scratch = std::make_unique<BlockScratch>();
    auto track = std::make_unique<TrackAccumulators>();
    auto buffer = std::make_unique<BlockBuffer>();
    reset_track(*track);
    WavStream wav;
    wav.owned.reset(fmemopen(image.data(), image.size(), "rb"));
    if (!wav.owned)
        throw std::runtime_error("fmemopen failed");
    wav.stream = wav.owned.get();
    wav.seekable = true;
    WavFormat format{};
    if (read_wav_header(wav, "rate.wav", buffer->samples.data(), format))
        throw std::runtime_error("the header of the test track is refused");
    SampleSource source = wav_source(wav);
    const FeedStatus status = feed_blocks(
        source, *buffer, FeedPlan{0, format.channels, format.data_size},
        [&](const std::int16_t* samples) {
            analyse_block(*scratch, *track, samples, block_length, format.sample_rate,
                          format.channels);
        },
        [](std::uint32_t) {});
    if (status != FeedStatus::complete || format.sample_rate != sample_rate)
        throw std::runtime_error("the test track was not read whole");
    const std::array<const std::array<double, histogram_bins>*, 4> hists = {
        &track->hi_boundary_hist, &track->lo_boundary_hist, &track->hi_cut_hist,
        &track->lo_cut_hist};
    Votes v{{track->hi_boundary_total, track->lo_boundary_total, track->hi_cut_total,
             track->lo_cut_total},
            {},
            {}};
    for (std::size_t d = 0; d < 4; ++d) {
        v.sums[d] = std::accumulate(hists[d]->begin(), hists[d]->end(), 0.0);
        v.in_bin_0[d] = (*hists[d])[0];
    }
    return v;
}

TEST(SampleRates, VotesBeyondTheHistogramAreDroppedWithTheirTotals)
{
    struct Case {
        std::uint32_t rate;
        enum { all_in_bin_0, some_kept, all_dropped } expect;
    };
    // The wall of the test signal lies at 0.36 of the rate: 2900 Hz at 8000 Hz,
    // 15900 Hz at 44100 Hz, and beyond the histogram (34.8 kHz) from 96000 Hz up.
    const std::vector<Case> cases = {
        {0, Case::all_in_bin_0},          {1, Case::all_in_bin_0},
        {8000, Case::some_kept},          {44100, Case::some_kept},
        {96000, Case::all_dropped},       {192000, Case::all_dropped},
        {4000000000u, Case::all_dropped}, {0xFFFFFFFFu, Case::all_dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sample rate " + std::to_string(c.rate));
        const Votes v = votes_for(c.rate);
        double kept = 0.0;
        for (std::size_t d = 0; d < 4; ++d) {
            SCOPED_TRACE("detector " + std::to_string(d));
            EXPECT_EQ(v.totals[d], v.sums[d]);
            kept += v.totals[d];
            if (c.expect == Case::all_in_bin_0) {
                EXPECT_EQ(v.in_bin_0[d], v.totals[d]);
            }
            if (c.expect == Case::all_dropped) {
                EXPECT_EQ(v.totals[d], 0.0);
            }
        }
        if (c.expect != Case::all_dropped) {
            EXPECT_GT(kept, 0.0);
        }
    }
}

// The eight verbose values, in the order printed.
std::vector<double> verbose_values(const std::string& out)
{
    const char* const prefixes[] = {"Detected average hi-boundary frequency: ",
                                    "Detected average lo-boundary frequency: ",
                                    "Detected average hi-cut frequency: ",
                                    "Detected average lo-cut frequency: ",
                                    "Maximum probablis boundary frequency: ",
                                    "Coefficient of\tnonlinearity of\ta phase: ",
                                    "First order smothness: ",
                                    "Second order smothness: "};
    std::vector<double> values;
    for (const char* prefix : prefixes) {
        const std::size_t at = out.find(prefix);
        if (at == std::string::npos)
            return {};
        values.push_back(std::strtod(out.c_str() + at + std::string(prefix).size(), nullptr));
    }
    return values;
}

TEST(SampleRates, EveryRateGivesAVerdictWithMeasurementsInsideTheHistograms)
{
    for (std::uint32_t rate : {0u, 1u, 8000u, 44100u, 96000u, 192000u, 4000000000u}) {
        SCOPED_TRACE("sample rate " + std::to_string(rate));
        TempDir dir;
        WavLayout layout;
        layout.sample_rate = rate;
        const std::string path = dir.file("rate.wav");
        write_file(path, make_wav(layout, walled_noise()));
        const ToolRun run = run_tool({"-v", "-m0", path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(verdicts_in(run.out), 1u) << run.out;
        const std::vector<double> v = verbose_values(run.out);
        ASSERT_EQ(v.size(), 8u) << run.out;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(v[i] == 0.0 || (v[i] >= 100.0 && v[i] <= 29999.0))
                << "mean " << i << ": " << v[i];
            if (rate <= 1 || rate == 4000000000u) {
                EXPECT_EQ(v[i], 0.0) << "mean " << i;
            }
        }
        EXPECT_GE(v[4], 101.0);
        EXPECT_LE(v[4], 29899.0);
        if (rate == 4000000000u) {
            EXPECT_TRUE(std::isnan(v[6]));  // 0 votes over 0 votes
            EXPECT_TRUE(std::isnan(v[7]));
        }
    }
}

TEST(ChannelCounts, OneToEightChannelsAreReadBlockByBlock)
{
    // 30000 samples are three whole blocks and a short one whatever the
    // channel count; with 3, 5, 6 and 7 channels blocks do not start on a frame.
    for (int channels = 1; channels <= 8; ++channels) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        TempDir dir;
        WavLayout layout;
        layout.channels = static_cast<std::uint16_t>(channels);
        const int frames = 30000 / channels;
        std::vector<std::int16_t> samples =
            lowpassed_noise(channels, frames + 1, 12000.0, 16000.0, 5);
        samples.resize(30000);
        const std::string path = dir.file("multi.wav");
        write_file(path, make_wav(layout, samples));
        for (const char* mode : {"-m0", "-m1"}) {
            SCOPED_TRACE(mode);
            const ToolRun run = run_tool({"-v", mode, path});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(verdicts_in(run.out), 1u) << run.out;
            // -m1 skips 4096 frames after each block: 4096 * channels samples.
            const std::size_t blocks =
                std::string(mode) == "-m0"
                    ? 4u
                    : (30000u + 8191u + 4096u * static_cast<unsigned>(channels)) /
                          (8192u + 4096u * static_cast<unsigned>(channels));
            EXPECT_EQ(count_of(run.err, "Data analysis:"), blocks) << run.err;
        }
    }
}

}  // namespace
}  // namespace tonarium::test
