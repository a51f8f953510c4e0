// Audio that no codec quantized shows no grid: noise, music, and music that
// was band-limited, resampled, dithered, gain-changed or left undithered.
#include <gtest/gtest.h>

#include "trace_fixtures.h"
#include "traces/grid_search.h"
#include "traces/layer2_grid.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

struct GenuineCase {
    const char* name;
    test::Pcm pcm;
};

test::Pcm through_sox(const test::Pcm& in, std::uint32_t rate, const std::string& effects,
                      const test::TempDir& dir)
{
    test::write_pcm(dir.file("in.wav"), in, rate);
    if (!test::run_quietly("sox " + dir.file("in.wav") + " -b 16 " + dir.file("out.wav") + " " +
                           effects))
        return {};
    return test::read_pcm(dir.file("out.wav"));
}

TEST(Genuine, NoGridInAudioThatWasNeverEncoded)
{
    test::TempDir dir;
    const test::Pcm music = test::synthetic_music(2, 5.0, 31);
    std::vector<GenuineCase> cases;
    cases.push_back({"white noise", test::white_noise_pcm(5.0, 12000.0, 3)});
    cases.push_back({"music", music});
    cases.push_back({"music rounded without dither", test::synthetic_music(2, 5.0, 32, false)});
    cases.push_back({"mono music", test::synthetic_music(1, 5.0, 33)});
    cases.push_back({"music band-limited at 16 kHz", through_sox(music, 44100, "sinc -16k", dir)});
    cases.push_back({"music resampled from 48 kHz",
                     through_sox(test::synthetic_music(2, 5.0, 34, true, 48000.0), 48000,
                                 "rate -v 44100", dir)});
    cases.push_back({"music 3 dB quieter, dithered", through_sox(music, 44100, "gain -3", dir)});
    // Dense and loud: every band busy and the peaks clipped flat, where a
    // lattice or a zero could come about by chance.
    cases.push_back({"music 12 dB louder, clipped", through_sox(music, 44100, "gain 12", dir)});
    for (const GenuineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.pcm.frames(), 200000u);
        const TraceReport r = test::detect(c.pcm);
        ASSERT_TRUE(r.grid) << "the search ran";
        EXPECT_FALSE(r.detected) << static_cast<int>(r.grid->codec) << " at " << r.grid->offset
                                 << " score " << r.score;
        EXPECT_EQ(detected_codec(r), TraceCodec::none);
        EXPECT_EQ(detected_offset(r), -1);
        EXPECT_LT(r.score, r.threshold);
        EXPECT_EQ(r.bitrate_class, BitrateClass::none);
    }
}

TEST(Genuine, SilenceAndTooShortTracksGiveNoEvidence)
{
    test::Pcm silence;
    silence.samples.assign(2 * 44100 * 4, 0);
    const TraceReport quiet = test::detect(silence);
    EXPECT_FALSE(quiet.detected);
    EXPECT_EQ(quiet.score, 0.0);

    const test::Pcm blip = test::synthetic_music(2, 0.05, 35);
    const TraceReport short_track = test::detect(blip);
    EXPECT_FALSE(short_track.detected);
    EXPECT_FALSE(short_track.grid) << "too short to search";

    const TraceReport nothing = finish_traces(test::trace_tools(), make_trace_detector(2, 0));
    EXPECT_FALSE(nothing.detected);
    EXPECT_FALSE(nothing.grid);
}

// Without a grid, most of a collection, every search ends early: the MDCT
// and MP3 searches after a short look at their candidates, layer II after
// its first frame. Longer searches would find the same and cost several
// times as much.
TEST(Genuine, SearchesEndEarlyWithoutAGrid)
{
    const std::vector<std::pair<const char*, test::Pcm>> cases = {
        {"music", test::synthetic_music(2, 5.0, 31)},
        {"white noise", test::white_noise_pcm(5.0, 12000.0, 3)},
    };
    for (const auto& [name, pcm] : cases) {
        SCOPED_TRACE(name);
        const std::vector<ExcerptSignals> signals = trace_signals(test::feed(pcm, pcm.frames()));
        for (const GridKind kind :
             {GridKind::mp3, GridKind::aac_sine, GridKind::aac_kbd, GridKind::vorbis}) {
            SCOPED_TRACE(static_cast<int>(kind));
            const GridResult r = search_grid(test::trace_tools(), signals, kind);
            ASSERT_TRUE(r.searched);
            EXPECT_LT(r.first_pass_z, traces_first_pass_bar);
            EXPECT_NE(r.quick_z, 0.0) << "the short look was taken";
            EXPECT_EQ(r.score, r.quick_z) << "and ended the search";
        }
        const GridResult layer2 = search_layer2_grid(test::trace_tools(), signals);
        ASSERT_TRUE(layer2.searched);
        EXPECT_EQ(layer2.score, layer2.first_pass_z) << "ended after the first frame";
        EXPECT_LT(layer2.score, traces_first_pass_bar);
    }
}

}  // namespace
}  // namespace tonarium
