// The searches for the grids of the codecs of streams and films: opusenc's
// and FFmpeg's AC-3 streams decoded by FFmpeg, at 48 kHz and resampled to
// 44.1 kHz (AC-3 also coded at 44.1 kHz), and FFmpeg's WMA at 44.1 kHz,
// against the same music never encoded.
//
// Measured grid positions: FFmpeg drops an Opus stream's pre-skip, and
// opusenc's 960-sample frames then start at 228 mod 960 of the decoded
// samples, for any input; FFmpeg's AC-3 blocks start at 0 mod 256 and its
// WMA frames at 0 mod 2048. Dropping
// the first T decoded samples moves a grid to (position - T).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "trace_fixtures.h"
#include "traces/stream_grids.h"

namespace tonarium {
namespace {

// `as_it_is`: AC-3's search at the file's own rate, not brought to 48 kHz.
TraceReport search(TraceCodec codec, const test::Pcm& pcm, std::uint32_t rate, std::size_t skip,
                   bool as_it_is)
{
    const TraceDetector d = test::feed(pcm, pcm.frames() - skip, 4608, skip);
    if (codec == TraceCodec::opus)
        return finish_opus_traces(test::trace_tools(), d, rate);
    if (codec == TraceCodec::wma)
        return finish_wma_traces(test::trace_tools(), d, rate);
    if (as_it_is)
        return search_ac3_traces(test::trace_tools(), trace_signals(d), 0);
    return finish_ac3_traces(test::trace_tools(), d, rate);
}

TEST(StreamGrids, OpusWindowCancelsItsAliasingWithTheNextFrame)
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

TEST(StreamGrids, FoundAtFortyEightKilohertzAndAfterAResampleButNeverInTheMusicItself)
{
    test::TempDir dir;
    const std::string source = dir.file("source.wav");
    test::write_pcm(source, test::synthetic_music(2, 5.0, 21, true, 48000.0), 48000);
    const std::string ff = "ffmpeg -nostdin -v error -y -i ";
    auto made = [&](const std::string& name, const std::string& command) {
        EXPECT_TRUE(test::run_quietly(command)) << command;
        return dir.file(name);
    };
    const std::string opus = dir.file("a.opus"), ac3 = dir.file("a.ac3"),
                      ac3_44 = dir.file("b.ac3");
    made("a.opus", "opusenc --quiet --serial 1 --bitrate 128 " + source + " " + opus);
    made("a.ac3", ff + source + " -c:a ac3 -b:a 192k " + ac3);
    made("b.ac3", ff + source + " -ar 44100 -c:a ac3 -b:a 192k " + ac3_44);
    const std::string opus48 =
        made("o48.wav", ff + opus + " -c:a pcm_s16le " + dir.file("o48.wav"));
    const std::string opus44 =
        made("o44.wav", ff + opus + " -ar 44100 -c:a pcm_s16le " + dir.file("o44.wav"));
    const std::string ac348 = made("a48.wav", ff + ac3 + " -c:a pcm_s16le " + dir.file("a48.wav"));
    const std::string ac3to44 =
        made("a44.wav", ff + ac3 + " -ar 44100 -c:a pcm_s16le " + dir.file("a44.wav"));
    const std::string ac3at44 =
        made("b44.wav", ff + ac3_44 + " -c:a pcm_s16le " + dir.file("b44.wav"));
    const std::string plain44 =
        made("p44.wav", ff + source + " -ar 44100 -c:a pcm_s16le " + dir.file("p44.wav"));
    const std::string wma = dir.file("a.wma");
    made("a.wma", ff + plain44 + " -c:a wmav2 -b:a 192k " + wma);
    const std::string wma44 = made("w44.wav", ff + wma + " -c:a pcm_s16le " + dir.file("w44.wav"));

    struct Case {
        const char* name;
        TraceCodec codec;  // whose search
        std::string file;
        std::uint32_t rate;
        std::size_t skip;
        int grid;                   // -1: none there
        std::uint32_t source_rate;  // what the report says the search ran at
    };
    const Case cases[] = {
        {"Opus decoded at 48 kHz", TraceCodec::opus, opus48, 48000, 0, 228, 0},
        {"Opus decoded at 48 kHz, its start cut", TraceCodec::opus, opus48, 48000, 300, 228, 0},
        {"Opus decoded and resampled to 44.1 kHz", TraceCodec::opus, opus44, 44100, 0, 228, 48000},
        {"AC-3 decoded at 48 kHz", TraceCodec::ac3, ac348, 48000, 0, 0, 0},
        {"AC-3 decoded at 48 kHz, its start cut", TraceCodec::ac3, ac348, 48000, 300, 0, 0},
        {"AC-3 decoded and resampled to 44.1 kHz", TraceCodec::ac3, ac3to44, 44100, 0, 0, 48000},
        {"AC-3 coded at 44.1 kHz", TraceCodec::ac3, ac3at44, 44100, 0, 0, 0},
        {"the music at 48 kHz, Opus's search", TraceCodec::opus, source, 48000, 0, -1, 0},
        {"the music at 44.1 kHz, Opus's search", TraceCodec::opus, plain44, 44100, 0, -1, 48000},
        {"the music at 48 kHz, AC-3's search", TraceCodec::ac3, source, 48000, 0, -1, 0},
        {"the music at 44.1 kHz, AC-3's search", TraceCodec::ac3, plain44, 44100, 0, -1, 0},
        {"WMA decoded at 44.1 kHz", TraceCodec::wma, wma44, 44100, 0, 0, 0},
        {"WMA decoded at 44.1 kHz, its start cut", TraceCodec::wma, wma44, 44100, 300, 0, 0},
        {"the music at 44.1 kHz, WMA's search", TraceCodec::wma, plain44, 44100, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TraceReport r = search(c.codec, test::read_pcm(c.file), c.rate, c.skip,
                                     c.rate != celt_rate && c.source_rate == 0);
        ASSERT_TRUE(r.grid);
        EXPECT_EQ(r.grid->codec, c.codec);
        EXPECT_EQ(r.source_rate, c.source_rate);
        EXPECT_EQ(r.detected, c.grid >= 0) << "score " << r.score;
        if (c.grid >= 0) {
            EXPECT_GE(r.score, 1.5 * r.threshold);
            const int hop = c.codec == TraceCodec::opus  ? celt_hop
                            : c.codec == TraceCodec::ac3 ? ac3_hop
                                                         : wma_hop;
            const int cut = static_cast<int>(c.skip);
            EXPECT_EQ(r.grid->offset, ((c.grid - cut) % hop + hop) % hop);
        } else {
            EXPECT_LT(r.score, 0.5 * r.threshold);
        }
    }
}

}  // namespace
}  // namespace tonarium
