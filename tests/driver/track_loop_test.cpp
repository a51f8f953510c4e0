// The track loop through the executable: several tracks and the set
// conclusion, a track that fails in the middle of the list, how names are
// shown, and that every file is closed after its track.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reference_run.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

std::string processing_line(const std::string& shown_name)
{
    return "------------------------------------------------------------\n"
           "Processing file:\t[" + shown_name + "]\n";
}

// The last lines of a run with -d: the set verdict, its percentage in a
// field of width 3, and an empty line.
bool is_set_conclusion(const std::string& text)
{
    if (text == "Could not qualify the source of these tracks.\n\n")
        return true;
    for (const char* source : {"MPEGs", "CDDA"}) {
        const std::string head = std::string("These tracks looks like ") + source + " with probability ";
        if (text.size() == head.size() + 6 && text.compare(0, head.size(), head) == 0 &&
            text.substr(head.size()).find_first_not_of(" 0123456789") == 3 &&
            text.substr(head.size() + 3) == "%\n\n")
            return true;
    }
    return false;
}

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
        std::vector<std::string> options;
        ReferenceOptions reference;
        std::vector<std::string> tracks;
    };
    const Case cases[] = {
        {"two tracks", {}, {8, false, false}, {t.mpeg_like, t.cdda_like}},
        {"three tracks with -d", {"-d"}, {8, false, true}, {t.mpeg_like, t.cdda_like, t.tone}},
        {"three tracks with -d -v -m0", {"-d", "-v", "-m0"}, {0, true, true},
         {t.tone, t.mpeg_like, t.cdda_like}},
        {"the tone twice with -d -m0", {"-d", "-m0"}, {0, false, true}, {t.tone, t.tone}},
        {"a tone and noise with -d -m0", {"-m0", "-d"}, {0, false, true}, {t.tone, t.cdda_like}},
        {"three tracks with -d -m40", {"-d", "-m40"}, {40, false, true},
         {t.mpeg_like, t.cdda_like, t.mpeg_like}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), c.tracks.begin(), c.tracks.end());
        const ToolRun run = run_tool(args);
        const ReferenceRun expected = reference_run(c.tracks, c.reference);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err, expected.err);
        EXPECT_EQ(run.status, 0);
        if (c.reference.summary) {
            // The conclusion comes once, right after the last report, and ends the output.
            const std::string rule(60, '-');
            const std::string head = rule + "\nFinal Conclusion:\n" + rule + "\n";
            const std::size_t at = run.out.rfind(head);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(run.out.compare(at - 2, 2, "\n\n"), 0);
            EXPECT_LT(run.out.rfind("Processing file:"), at);
            const std::string tail = run.out.substr(at + head.size());
            EXPECT_TRUE(is_set_conclusion(tail)) << tail;
            EXPECT_EQ(run.out.find("Final Conclusion:"), run.out.rfind("Final Conclusion:"));
        }
    }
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
        const ReferenceRun before = reference_run({t.mpeg_like, t.cdda_like}, {8, true, false});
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
    EXPECT_EQ(run.out, reference_run({spaced}, {}).out);
    EXPECT_NE(run.out.find(processing_line("my track\t1.wav")), std::string::npos);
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
    EXPECT_EQ(run.out, reference_run({deep}, {8, true, false}).out);
    EXPECT_NE(run.out.find(processing_line("deep.wav")), std::string::npos);
    EXPECT_EQ(run.status, 0);

    const std::string long_name(1500, 'n');
    for (const std::string& argument : {long_name, t.dir.file(long_name)}) {
        const ToolRun failed = run_tool({argument});
        EXPECT_EQ(failed.out,
                  std::string(banner) + "error:\tcan\tnot\topen file " + long_name.substr(0, 1023) + "\n");
        EXPECT_EQ(failed.err, "");
        EXPECT_EQ(failed.status, 1);
    }
}

TEST(TrackLoop, StandardInputIsOneTrackNamedStdin)
{
    const Tracks t;
    for (const std::string& track : {t.mpeg_like, t.tone}) {
        const ToolRun run = run_tool({"-d", "-v", "--"}, track);
        EXPECT_EQ(run.out, reference_stdin_run(track, {8, true, false}).out);
        EXPECT_NE(run.out.find(processing_line("stdin")), std::string::npos);
        EXPECT_EQ(run.out.find("Final Conclusion:"), std::string::npos);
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
