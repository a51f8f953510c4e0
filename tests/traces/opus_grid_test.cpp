// The search for Opus's frame grid: opusenc's streams decoded by ffmpeg, at
// 48 kHz and resampled to 44.1 kHz, against the same music never encoded.
//
// Measured grid position: ffmpeg drops the stream's pre-skip, and opusenc's
// 960-sample frames then start at 228 mod 960 of the decoded samples, for
// any input; dropping the first T decoded samples moves it to (228 - T).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "trace_fixtures.h"
#include "traces/celt_grid.h"

namespace tonarium {
namespace {

constexpr int opusenc_grid = 228;

TraceReport search_opus(const test::Pcm& pcm, std::uint32_t rate, std::size_t skip = 0)
{
    return finish_opus_traces(test::trace_tools(), test::feed(pcm, pcm.frames() - skip, 4608, skip),
                              rate);
}

TEST(OpusGrid, TheWindowCancelsItsAliasingWithTheNextFrame)
{
    const std::vector<double> w = celt_window();
    ASSERT_EQ(w.size(), 2u * celt_hop);
    const int zeros = (celt_hop - celt_overlap) / 2;
    for (int n = 0; n < celt_hop; ++n) {
        const double a = w[static_cast<std::size_t>(n)];
        const double b = w[static_cast<std::size_t>(n + celt_hop)];
        EXPECT_NEAR(a * a + b * b, 1.0, 1e-12) << n;
        EXPECT_EQ(a, w[static_cast<std::size_t>(2 * celt_hop - 1 - n)]) << n;
    }
    EXPECT_EQ(w[static_cast<std::size_t>(zeros - 1)], 0.0);
    EXPECT_GT(w[static_cast<std::size_t>(zeros)], 0.0);
    EXPECT_EQ(w[static_cast<std::size_t>(zeros + celt_overlap)], 1.0);
}

TEST(OpusGrid, FoundAtFortyEightKilohertzAndAfterAResampleButNeverInTheMusicItself)
{
    test::TempDir dir;
    const std::string source = dir.file("source.wav");
    const std::string opus = dir.file("a.opus");
    const std::string at48 = dir.file("at48.wav");
    const std::string at44 = dir.file("at44.wav");
    const std::string plain44 = dir.file("plain44.wav");
    test::write_pcm(source, test::synthetic_music(2, 5.0, 21, true, 48000.0), 48000);
    ASSERT_TRUE(
        test::run_quietly("opusenc --quiet --serial 1 --bitrate 128 " + source + " " + opus));
    const std::string ff = "ffmpeg -nostdin -v error -y -i ";
    ASSERT_TRUE(test::run_quietly(ff + opus + " -c:a pcm_s16le " + at48));
    ASSERT_TRUE(test::run_quietly(ff + opus + " -ar 44100 -c:a pcm_s16le " + at44));
    ASSERT_TRUE(test::run_quietly(ff + source + " -ar 44100 -c:a pcm_s16le " + plain44));

    struct Case {
        const char* name;
        std::string file;
        std::uint32_t rate;
        std::size_t skip;
        bool opus;
        std::uint32_t source_rate;  // what the report says the search ran at
    };
    const Case cases[] = {
        {"decoded at 48 kHz", at48, 48000, 0, true, 0},
        {"decoded at 48 kHz, its start cut", at48, 48000, 300, true, 0},
        {"decoded and resampled to 44.1 kHz", at44, 44100, 0, true, 48000},
        {"the music at 48 kHz", source, 48000, 0, false, 0},
        {"the music resampled to 44.1 kHz", plain44, 44100, 0, false, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TraceReport r = search_opus(test::read_pcm(c.file), c.rate, c.skip);
        ASSERT_TRUE(r.grid);
        EXPECT_EQ(r.grid->codec, TraceCodec::opus);
        EXPECT_EQ(r.source_rate, c.source_rate);
        EXPECT_EQ(r.detected, c.opus) << "score " << r.score;
        if (c.opus) {
            EXPECT_GE(r.score, 1.5 * r.threshold);
            const int cut = static_cast<int>(c.skip);
            EXPECT_EQ(r.grid->offset, ((opusenc_grid - cut) % celt_hop + celt_hop) % celt_hop);
        } else {
            EXPECT_LT(r.score, 0.5 * r.threshold);
        }
    }
}

}  // namespace
}  // namespace tonarium
