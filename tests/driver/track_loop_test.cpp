// The track loop through the executable: several tracks and the set
// conclusion, a track that fails in the middle of the list, how names are
// shown, and that every file is closed after its track. A run over several
// tracks must print the banner, then for each track exactly what a run of it
// alone prints after the banner, then the conclusion; tracks without audio
// have a report whose bytes are known outright.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

std::string processing_line(const std::string& shown_name)
{
    return "------------------------------------------------------------\n"
           "Processing file:\t[" +
           shown_name + "]\n";
}

// The last lines of a run with -d: the set verdict, its percentage in a
// field of width 3, and an empty line.
bool is_set_conclusion(const std::string& text)
{
    if (text == "Could not qualify the source of these tracks.\n\n")
        return true;
    for (const char* source : {"MPEGs", "CDDA"}) {
        const std::string head =
            std::string("These tracks looks like ") + source + " with probability ";
        if (text.size() == head.size() + 6 && text.compare(0, head.size(), head) == 0 &&
            text.substr(head.size()).find_first_not_of(" 0123456789") == 3 &&
            text.substr(head.size() + 3) == "%\n\n")
            return true;
    }
    return false;
}

// The banner cut off a run's standard output.
std::string after_banner(const ToolRun& run)
{
    const std::string head = banner;
    EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
    return run.out.substr(std::min(head.size(), run.out.size()));
}

// Standard output with the shown name of a track replaced.
std::string renamed(std::string out, const std::string& from, const std::string& to)
{
    const std::string line = "Processing file:\t[" + from + "]";
    const std::size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    if (at != std::string::npos)
        out.replace(at, line.size(), "Processing file:\t[" + to + "]");
    return out;
}

// Every track here starts with a whole block, so none shows what the track
// before it left in the block buffer, and each one's report is the same in a
// run of its own.
struct Tracks {
    TempDir dir;
    std::string mpeg_like = dir.file("lowpassed.wav");  // noise low-passed at 16 kHz
    std::string cdda_like = dir.file("noise.wav");      // white noise
    std::string tone = dir.file("tone.wav");            // a 1 kHz tone, 3 channels
    Tracks()
    {
        WavLayout stereo;
        stereo.channels = 2;
        write_file(mpeg_like, make_wav(stereo, lowpassed_noise(2, 70000, 9000.0, 16000.0, 21)));
        write_file(cdda_like, make_wav(stereo, white_noise(2, 50000, 9000.0, 22)));
        WavLayout three;
        three.channels = 3;
        write_file(tone, make_wav(three, sine_wave(3, 40000, 1000.0, 12000.0)));
    }
};

TEST(TrackLoop, ReportsEveryTrackInOrderAndConcludesAfterTheLast)
{
    const Tracks t;
    struct Case {
        const char* name;
        std::vector<std::string> options;  // without -d, which every case adds
        std::vector<std::string> tracks;
    };
    const Case cases[] = {
        {"two tracks", {}, {t.mpeg_like, t.cdda_like}},
        {"three tracks", {}, {t.mpeg_like, t.cdda_like, t.tone}},
        {"three tracks with -v -m0", {"-v", "-m0"}, {t.tone, t.mpeg_like, t.cdda_like}},
        {"the tone twice with -m0", {"-m0"}, {t.tone, t.tone}},
        {"three tracks with -m40", {"-m40"}, {t.mpeg_like, t.cdda_like, t.mpeg_like}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sections;
        std::string progress;
        for (const std::string& track : c.tracks) {
            std::vector<std::string> alone_args = c.options;
            alone_args.push_back(track);
            const ToolRun alone = run_tool(alone_args);
            sections += after_banner(alone);
            progress += alone.err;
        }
        for (bool summary : {false, true}) {
            SCOPED_TRACE(summary ? "with -d" : "without -d");
            std::vector<std::string> args = c.options;
            if (summary)
                args.push_back("-d");
            args.insert(args.end(), c.tracks.begin(), c.tracks.end());
            const ToolRun run = run_tool(args);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, progress);
            if (!summary) {
                EXPECT_EQ(run.out, banner + sections);
                continue;
            }
            // The conclusion comes once, right after the last report, and ends the output.
            const std::string rule(60, '-');
            const std::string head = rule + "\nFinal Conclusion:\n" + rule + "\n";
            ASSERT_EQ(run.out.substr(0, std::string(banner).size() + sections.size() + head.size()),
                      banner + sections + head);
            const std::string tail =
                run.out.substr(std::string(banner).size() + sections.size() + head.size());
            EXPECT_TRUE(is_set_conclusion(tail)) << tail;
        }
    }
}

// Tracks with a header and no data chunk: no block is analysed, the
// measurements are those of no votes (first-order smoothness 0 / 0), and the
// verdict and the conclusion over two of them are CDDA at 100%.
TEST(TrackLoop, TracksWithoutAudioPrintKnownBytes)
{
    TempDir dir;
    const std::string path = dir.file("h.wav");
    WavLayout layout;
    layout.with_data_chunk = false;
    write_file(path, make_wav(layout, {}));
    const std::string rule(60, '-');
    const std::string verbose_lines =
        "Detected average hi-boundary frequency: 0.000000e+00 Hz\n"
        "Detected average lo-boundary frequency: 0.000000e+00 Hz\n"
        "Detected average hi-cut frequency: 0.000000e+00 Hz\n"
        "Detected average lo-cut frequency: 0.000000e+00 Hz\n"
        "Maximum probablis boundary frequency: 2.989900e+04 Hz\n"
        "Coefficient of\tnonlinearity of\ta phase: 1.000000e+01\n"
        "First order smothness: -nan\n"
        "Second order smothness: -nan\n";
    const std::string verdict =
        "\n" + rule + "\nThis track looks like CDDA with probability 100%\n\n";
    const std::string section = rule + "\nProcessing file:\t[h.wav]\n";
    const std::string conclusion = rule + "\nFinal Conclusion:\n" + rule +
                                   "\nThese tracks looks like CDDA with probability 100%\n\n";

    const ToolRun plain = run_tool({"-d", path, path});
    EXPECT_EQ(plain.out, banner + section + verdict + section + verdict + conclusion);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.status, 0);

    const ToolRun verbose = run_tool({"-v", "--"}, path);
    EXPECT_EQ(verbose.out,
              banner + rule + "\nProcessing file:\t[stdin]\n" + verbose_lines + verdict);
    EXPECT_EQ(verbose.err, "");
    EXPECT_EQ(verbose.status, 0);
}

TEST(TrackLoop, AFailingTrackEndsTheRunAndTheTracksAfterItAreNotRead)
{
    const Tracks t;
    const std::string broken_header = t.dir.file("eight-bit.wav");
    WavLayout eight_bit;
    eight_bit.bits_per_sample = 8;
    write_file(broken_header, make_wav(eight_bit, std::vector<std::int16_t>(1000, 3)));
    const std::string short_file = t.dir.file("short.wav");
    write_file(short_file, Bytes(20, 'R'));

    struct Case {
        const char* name;
        std::string failing;
        std::string message;
    };
    const Case cases[] = {
        {"a missing file", t.dir.file("missing.wav"), "error:\tcan\tnot\topen file missing.wav\n"},
        {"an empty name", "", "error:\tcan\tnot\topen file \n"},
        {"a header of 8 bits", broken_header, "error:\tfile format\tis not supported\n"},
        {"a file of 20 bytes", short_file, "error:\tcan\tt read wave\theader\n"},
        {"a directory", t.dir.path, "error:\tcan\tt read wave\theader\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier tracks are reported, then the message; no report and no
        // conclusion follow, and the track after it is never opened.
        const ToolRun run = run_tool({"-d", "-v", t.mpeg_like, t.cdda_like, c.failing, t.tone});
        const ToolRun before = run_tool({"-v", t.mpeg_like, t.cdda_like});
        EXPECT_EQ(run.out, before.out + c.message);
        EXPECT_EQ(run.err, before.err);
        EXPECT_EQ(run.status, 1);

        const ToolRun first = run_tool({"-d", c.failing, t.mpeg_like});
        EXPECT_EQ(first.out, banner + c.message);
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.status, 1);
    }
}

TEST(TrackLoop, ShowsOnlyTheLastPathComponent)
{
    const Tracks t;
    const std::string folder = t.dir.file("a folder/with two levels");
    std::filesystem::create_directories(folder);
    const std::string spaced = folder + "/my track\t1.wav";
    std::filesystem::copy_file(t.tone, spaced);

    const ToolRun run = run_tool({spaced});
    EXPECT_EQ(run.out, renamed(run_tool({t.tone}).out, "tone.wav", "my track\t1.wav"));
    EXPECT_EQ(run.status, 0);

    const ToolRun missing = run_tool({folder + "/gone.wav"});
    EXPECT_EQ(missing.out, std::string(banner) + "error:\tcan\tnot\topen file gone.wav\n");
    EXPECT_EQ(missing.status, 1);
}

// A path longer than 1023 characters is opened whole (only its last
// component is shown), and a last component longer than 1023 characters is
// shown cut to 1023 in the open-failure message.
TEST(TrackLoop, LongNamesAreKeptWholeAndShownCutTo1023Characters)
{
    const Tracks t;
    std::string folder = t.dir.path;
    while (folder.size() < 1200)
        folder += "/" + std::string(200, 'd');
    std::filesystem::create_directories(folder);
    const std::string deep = folder + "/deep.wav";
    ASSERT_GT(deep.size(), 1023u);
    std::filesystem::copy_file(t.cdda_like, deep);

    const ToolRun run = run_tool({"-v", deep});
    EXPECT_EQ(run.out, renamed(run_tool({"-v", t.cdda_like}).out, "noise.wav", "deep.wav"));
    EXPECT_EQ(run.status, 0);

    const std::string long_name(1500, 'n');
    for (const std::string& argument : {long_name, t.dir.file(long_name)}) {
        const ToolRun failed = run_tool({argument});
        EXPECT_EQ(failed.out, std::string(banner) + "error:\tcan\tnot\topen file " +
                                  long_name.substr(0, 1023) + "\n");
        EXPECT_EQ(failed.err, "");
        EXPECT_EQ(failed.status, 1);
    }
}

TEST(TrackLoop, StandardInputIsOneTrackNamedStdin)
{
    const Tracks t;
    // At -m8 both tracks end in a skip past their end: no block is short, so
    // standard input reads the very blocks the file gives.
    const std::pair<std::string, std::string> tracks[] = {{t.mpeg_like, "lowpassed.wav"},
                                                          {t.tone, "tone.wav"}};
    for (const auto& [track, name] : tracks) {
        const ToolRun run = run_tool({"-d", "-v", "--"}, track);
        const ToolRun by_name = run_tool({"-v", track});
        EXPECT_EQ(run.out, renamed(by_name.out, name, "stdin"));
        EXPECT_EQ(run.err, by_name.err);
        EXPECT_EQ(run.status, 0);
    }
    const ToolRun empty = run_tool({"--"});
    EXPECT_EQ(empty.out, std::string(banner) + "error:\tcan\tt read wave\theader\n");
    EXPECT_EQ(empty.status, 1);
}

// With at most 32 descriptors open at a time, 100 tracks can be read only if
// each file is closed after its track.
TEST(TrackLoop, ClosesEachFileAfterItsTrack)
{
    const Tracks t;
    const std::string header_only = t.dir.file("header.wav");
    WavLayout layout;
    write_file(header_only, make_wav(layout, {}));
    std::vector<std::string> args{"-d"};
    for (int i = 0; i < 100; ++i)
        args.push_back(header_only);

    std::size_t open_now = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++open_now;
    if (open_now > 16)
        GTEST_SKIP() << "this process holds too many descriptors to lower its limit";

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const ToolRun run = run_tool(args);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    std::size_t reports = 0;
    for (std::size_t at = run.out.find(processing_line("header.wav")); at != std::string::npos;
         at = run.out.find(processing_line("header.wav"), at + 1))
        ++reports;
    EXPECT_EQ(reports, 100u);
    EXPECT_NE(run.out.find("Final Conclusion:"), std::string::npos);
}

}  // namespace
}  // namespace tonarium::test
