// The WAV reader through the executable: crafted headers and layouts, files
// that cannot be opened or read, standard input and named pipes. Standard
// output, standard error and the exit status are compared byte for byte;
// where a verdict is printed, its text is compared with another run that
// must give the same one, or only its form is checked. Progress percentages
// are listed as worked out by hand from the sizes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/named_pipe.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

const std::string unsupported = "error:\tfile format\tis not supported\n";
const std::string unreadable_header = "error:\tcan\tt read wave\theader\n";

std::string processing_line(const std::string& shown_name)
{
    return "------------------------------------------------------------\n"
           "Processing file:\t[" +
           shown_name + "]\n";
}

const std::string rule(60, '-');

std::string progress(const std::vector<int>& percentages)
{
    std::string lines;
    for (int p : percentages)
        lines += "Data analysis:\t\t[" + std::to_string(p) + "%]\r";
    return lines;
}

// "This track looks like MPEG with probability N%" (or CDDA), N of one to
// three digits, or the line of a track that could not be qualified.
bool is_verdict_line(const std::string& line)
{
    if (line == "Could not qualify the source of this track.")
        return true;
    for (const char* source : {"MPEG", "CDDA"}) {
        const std::string head =
            std::string("This track looks like ") + source + " with probability ";
        if (line.size() < head.size() + 2 || line.compare(0, head.size(), head) != 0 ||
            line.back() != '%')
            continue;
        const std::string digits = line.substr(head.size(), line.size() - head.size() - 1);
        if (digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos)
            return true;
    }
    return false;
}

// The track report without verbose lines: empty line, rule, verdict, empty line.
bool is_track_report(const std::string& text)
{
    const std::string head = "\n" + rule + "\n";
    if (text.size() < head.size() + 2 || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - 2, 2, "\n\n") != 0)
        return false;
    const std::string line = text.substr(head.size(), text.size() - head.size() - 2);
    return line.find('\n') == std::string::npos && is_verdict_line(line);
}

// A run that analysed one track named `shown_name`: status 0, banner,
// "Processing file" line, a report, and the given progress lines.
void expect_analysed(const ToolRun& run, const std::string& shown_name, const std::string& progress)
{
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, progress);
    const std::string head = banner + processing_line(shown_name);
    ASSERT_EQ(run.out.substr(0, head.size()), head) << run.out;
    EXPECT_TRUE(is_track_report(run.out.substr(head.size()))) << run.out;
}

// The audio shared by the analysed cases: 30000 stereo frames of noise.
const std::vector<std::int16_t>& reference_audio()
{
    static const std::vector<std::int16_t> audio = white_noise(2, 30000, 8000.0, 7);
    return audio;
}

WavLayout stereo_layout()
{
    WavLayout layout;
    layout.channels = 2;
    return layout;
}

Bytes truncated(const Bytes& image, std::size_t size)
{
    return Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
}

struct RefusedCase {
    const char* name;
    Bytes image;
    std::string message;
};

std::vector<RefusedCase> refused_cases()
{
    const std::vector<std::int16_t> audio(2 * 1000, 100);
    std::vector<RefusedCase> cases;
    auto add = [&](const char* name, auto change, const std::string& message) {
        WavLayout layout = stereo_layout();
        change(layout);
        cases.push_back({name, make_wav(layout, audio), message});
    };
    add(
        "RIFX instead of RIFF", [](WavLayout& l) { l.riff_id = "RIFX"; }, unsupported);
    add(
        "riff in lower case", [](WavLayout& l) { l.riff_id = "riff"; }, unsupported);
    add(
        "WAVX instead of WAVE", [](WavLayout& l) { l.form_type = "WAVX"; }, unsupported);
    add(
        "an AVI form", [](WavLayout& l) { l.form_type = "AVI "; }, unsupported);
    add(
        "LIST before fmt", [](WavLayout& l) { l.fmt_id = "LIST"; }, unsupported);
    add(
        "fmtx instead of fmt", [](WavLayout& l) { l.fmt_id = "fmtx"; }, unsupported);
    add(
        "fmt size 16 above RIFF size 15", [](WavLayout& l) { l.riff_size = 15; }, unsupported);
    add(
        "RIFF size 0", [](WavLayout& l) { l.riff_size = 0; }, unsupported);
    add(
        "fmt size 0xFFFFFFFF", [](WavLayout& l) { l.fmt_size = 0xFFFFFFFFu; }, unsupported);
    add(
        "fmt size 18 above RIFF size 17",
        [](WavLayout& l) {
            l.fmt_size = 18;
            l.fmt_extra = {0, 0};
            l.riff_size = 17;
        },
        unsupported);
    add(
        "0 channels", [](WavLayout& l) { l.channels = 0; }, unsupported);
    add(
        "8193 channels, more than a block has samples", [](WavLayout& l) { l.channels = 8193; },
        unsupported);
    add(
        "65535 channels", [](WavLayout& l) { l.channels = 65535; }, unsupported);
    add(
        "8 bits per sample", [](WavLayout& l) { l.bits_per_sample = 8; }, unsupported);
    add(
        "24 bits per sample", [](WavLayout& l) { l.bits_per_sample = 24; }, unsupported);
    add(
        "32 bits per sample", [](WavLayout& l) { l.bits_per_sample = 32; }, unsupported);
    add(
        "0 bits per sample", [](WavLayout& l) { l.bits_per_sample = 0; }, unsupported);
    add(
        "16 bits in the high byte", [](WavLayout& l) { l.bits_per_sample = 0x1000; }, unsupported);

    const Bytes valid = make_wav(stereo_layout(), audio);
    cases.push_back({"a file of 0 bytes", Bytes{}, unreadable_header});
    cases.push_back({"a file of 20 bytes", truncated(valid, 20), unreadable_header});
    cases.push_back({"a file of 35 bytes", truncated(valid, 35), unreadable_header});
    return cases;
}

TEST(ReaderEndToEnd, RefusedHeadersEndTheRunWithTheirMessage)
{
    for (const RefusedCase& c : refused_cases()) {
        TempDir dir;
        const std::string path = dir.file("track.wav");
        write_file(path, c.image);
        for (bool from_stdin : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (from_stdin ? " on standard input" : " by name"));
            const ToolRun run = from_stdin ? run_tool({"--"}, path) : run_tool({path});
            EXPECT_EQ(run.out, banner + c.message);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 1);
        }
    }
}

TEST(ReaderEndToEnd, FilesThatCannotBeOpenedOrRead)
{
    TempDir dir;
    const std::string plain = dir.file("plain.wav");
    write_file(plain, make_wav(stereo_layout(), reference_audio()));
    struct Case {
        const char* name;
        std::string argument;
        std::string message;
    };
    const Case cases[] = {
        {"missing file", dir.file("missing.wav"), "error:\tcan\tnot\topen file missing.wav\n"},
        {"missing file without a path", "surely-not-here.wav",
         "error:\tcan\tnot\topen file surely-not-here.wav\n"},
        {"a path through a file", plain + "/inner.wav", "error:\tcan\tnot\topen file inner.wav\n"},
        {"a directory", dir.path, unreadable_header},
        {"a directory named with a slash", dir.path + "/", unreadable_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = run_tool({c.argument});
        EXPECT_EQ(run.out, banner + c.message);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }

    SCOPED_TRACE("a directory on standard input");
    const ToolRun run = run_tool({"--"}, dir.path);
    EXPECT_EQ(run.out, banner + unreadable_header);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
}

// A file that exists and cannot be opened: one without read permission
// (which root opens all the same), and one reached through a regular file
// used as a folder (ENOTDIR, for root too). The run ends at it, after the
// track before it, whose report is that of a run of it alone.
TEST(ReaderEndToEnd, AFileThatExistsButCannotBeOpened)
{
    TempDir dir;
    const std::string good = dir.file("good.wav");
    write_file(good, make_wav(stereo_layout(), reference_audio()));
    const std::string locked = dir.file("locked.wav");
    write_file(locked, make_wav(stereo_layout(), reference_audio()));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    struct Case {
        const char* name;
        std::string path;
        std::string shown;
    };
    std::vector<Case> cases = {{"through a file", good + "/x.wav", "x.wav"}};
    if (geteuid() != 0)
        cases.push_back({"without read permission", locked, "locked.wav"});
    const ToolRun alone = run_tool({"-d", good});
    const std::size_t conclusion = alone.out.find(rule + "\nFinal Conclusion:\n");
    ASSERT_NE(conclusion, std::string::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = "error:\tcan\tnot\topen file " + c.shown + "\n";
        const ToolRun first = run_tool({c.path});
        EXPECT_EQ(first.out, banner + message);
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.status, 1);

        const ToolRun second = run_tool({"-d", good, c.path, good});
        EXPECT_EQ(second.out, alone.out.substr(0, conclusion) + message);
        EXPECT_EQ(second.err, alone.err);
        EXPECT_EQ(second.status, 1);
    }
}

// Layouts that must read exactly the audio of the plain 16-byte-fmt file,
// and therefore print exactly what it prints.
TEST(ReaderEndToEnd, LayoutsThatReachTheSameAudioPrintTheSameReport)
{
    struct Case {
        const char* name;
        void (*change)(WavLayout&);
    };
    const Case cases[] = {
        {"format tag 3", [](WavLayout& l) { l.format_tag = 3; }},
        {"format tag 0xFFFE", [](WavLayout& l) { l.format_tag = 0xFFFE; }},
        {"RIFF size equal to the fmt size", [](WavLayout& l) { l.riff_size = 16; }},
        {"RIFF size 0xFFFFFFFF", [](WavLayout& l) { l.riff_size = 0xFFFFFFFF; }},
        {"18-byte fmt chunk",
         [](WavLayout& l) {
             l.fmt_size = 18;
             l.fmt_extra = {0, 0};
         }},
        {"fmt size 14", [](WavLayout& l) { l.fmt_size = 14; }},
        {"odd-sized chunk before the data, no pad byte",
         [](WavLayout& l) {
             l.before_data.push_back({"LIST", {'a', 'b', 'c'}});
         }},
        {"three chunks before the data",
         [](WavLayout& l) {
             l.before_data.push_back({"LIST", Bytes(26, 'x')});
             l.before_data.push_back({"fact", {1, 0, 0, 0}});
             l.before_data.push_back({"JUNK", Bytes(1001, 0)});
         }},
    };
    TempDir reference_dir;
    const std::string reference = reference_dir.file("track.wav");
    write_file(reference, make_wav(stereo_layout(), reference_audio()));
    const std::vector<std::vector<std::string>> option_sets = {{"-m0"}, {}, {"-m40", "-v"}};
    for (const std::vector<std::string>& options : option_sets) {
        std::vector<std::string> args = options;
        args.push_back(reference);
        const ToolRun expected = run_tool(args);
        const int mode = options.empty() ? 8 : options[0] == "-m0" ? 0 : 40;
        EXPECT_EQ(expected.status, 0);
        // 120000 bytes: blocks of 16384 at -m0; one block and a skip past the end otherwise.
        EXPECT_EQ(expected.err,
                  mode == 0 ? progress({13, 27, 40, 54, 68, 81, 95, 100}) : progress({100}));
        std::vector<std::string> stdin_args = options;
        stdin_args.push_back("--");
        const ToolRun expected_stdin = run_tool(stdin_args, reference);

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", options " +
                         (options.empty() ? "none" : options[0]));
            TempDir dir;
            const std::string path = dir.file("track.wav");
            WavLayout layout = stereo_layout();
            c.change(layout);
            write_file(path, make_wav(layout, reference_audio()));
            std::vector<std::string> variant_args = options;
            variant_args.push_back(path);
            const ToolRun run = run_tool(variant_args);
            EXPECT_EQ(run.out, expected.out);
            EXPECT_EQ(run.err, expected.err);
            EXPECT_EQ(run.status, 0);

            const ToolRun piped = run_tool(stdin_args, path);
            EXPECT_EQ(piped.out, expected_stdin.out);
            EXPECT_EQ(piped.err, expected.err);
            EXPECT_EQ(piped.status, 0);
        }
    }
}

TEST(ReaderEndToEnd, LayoutsWithTheirOwnProgress)
{
    const std::size_t audio_bytes = reference_audio().size() * 2;
    struct Case {
        const char* name;
        WavLayout layout;
        std::vector<std::int16_t> audio;
        std::string progress_m0;       // standard error with -m0
        std::string progress_default;  // standard error with the default -m8
    };
    std::vector<Case> cases;
    {
        WavLayout l = stereo_layout();
        l.after_data.push_back({"LIST", Bytes(40000, 'x')});
        l.after_data.push_back({"id3 ", Bytes(1000, 'y')});
        // 161016 bytes follow the data chunk header. At -m8 the first skip
        // reaches the stated size; the second block (13560 bytes) passes it,
        // and its skip counts in full: 264632.
        ASSERT_EQ(audio_bytes + 8 + 40000 + 8 + 1000, 161016u);
        cases.push_back({"trailing chunks", l, reference_audio(),
                         progress({13, 27, 40, 54, 68, 81, 95, 109, 122, 134}),
                         progress({100, 220})});
    }
    {
        WavLayout l = stereo_layout();
        l.data_size = 0;
        cases.push_back({"data size 0", l, reference_audio(), progress({0, 0, 0, 0, 0, 0, 0, 0}),
                         progress({0})});
    }
    {
        WavLayout l = stereo_layout();
        l.data_size = 0xFFFFFFFF;
        cases.push_back({"data size 0xFFFFFFFF", l, reference_audio(),
                         progress({0, 0, 0, 0, 0, 0, 0, 0}), progress({0})});
    }
    {
        WavLayout l = stereo_layout();
        l.data_size = 20000;
        cases.push_back({"data size smaller than the data", l, reference_audio(),
                         progress({81, 163, 245, 327, 409, 491, 573, 600}), progress({100})});
    }
    {
        WavLayout l;
        l.channels = 3;
        cases.push_back({"3 channels", l, white_noise(3, 30000, 8000.0),
                         progress({9, 18, 27, 36, 45, 54, 63, 72, 81, 91, 100}), progress({100})});
    }
    {
        WavLayout l;
        l.channels = 1;
        // At -m8 skips of 65536: 81920, then the stated size.
        cases.push_back({"mono", l, white_noise(1, 60000, 8000.0),
                         progress({13, 27, 40, 54, 68, 81, 95, 100}), progress({68, 100})});
    }
    {
        WavLayout l = stereo_layout();
        l.with_data_chunk = false;
        cases.push_back({"no data chunk", l, reference_audio(), "", ""});
    }
    {
        WavLayout l = stereo_layout();
        l.with_data_chunk = false;
        l.before_data.push_back({"LIST", Bytes(100, 'x')});
        cases.push_back({"a LIST chunk and no data chunk", l, reference_audio(), "", ""});
    }
    {
        // The pad byte makes the walk read "\0dat" with a size from "a" and
        // the data size: it skips past the end and finds no data.
        WavLayout l = stereo_layout();
        l.before_data.push_back({"LIST", {'a', 'b', 'c', 0}, 3});
        cases.push_back({"odd-sized chunk followed by a pad byte", l, reference_audio(), "", ""});
    }

    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("case.wav");
        write_file(path, make_wav(c.layout, c.audio));
        for (bool from_stdin : {false, true}) {
            const std::string shown = from_stdin ? "stdin" : "case.wav";
            const std::string input = from_stdin ? path : std::string();
            const std::string name_or_dash = from_stdin ? "--" : path;
            SCOPED_TRACE(std::string(c.name) + (from_stdin ? " on standard input" : " by name"));
            expect_analysed(run_tool({"-m0", name_or_dash}, input), shown, c.progress_m0);
            expect_analysed(run_tool({name_or_dash}, input), shown, c.progress_default);
        }
    }
}

TEST(ReaderEndToEnd, HeadersThatEndBeforeTheDataAreAnalysedWithoutBlocks)
{
    const Bytes whole = make_wav(stereo_layout(), reference_audio());
    for (std::size_t size : {std::size_t{36}, std::size_t{37}, std::size_t{43}, std::size_t{44}}) {
        TempDir dir;
        const std::string path = dir.file("short.wav");
        write_file(path, truncated(whole, size));
        SCOPED_TRACE(std::to_string(size) + " bytes");
        expect_analysed(run_tool({path}), "short.wav", "");
        expect_analysed(run_tool({"--"}, path), "stdin", "");
    }
}

// With whole last blocks the only difference between a file and the same
// bytes on standard input is the name: the skips read or seek over the
// same bytes, and no short block shows what they left in the buffer.
TEST(ReaderEndToEnd, StandardInputMatchesTheFileWhenNoBlockIsShort)
{
    struct Case {
        const char* name;
        std::uint16_t channels;
        int frames;
        std::string mode;
    };
    const Case cases[] = {
        {"stereo, -m0, 8 whole blocks", 2, 8 * 4096, "-m0"},
        {"stereo, -m8, skip past the end", 2, 30000, "-m8"},
        {"mono, -m1, 3 whole blocks", 1, 8192 + 4096 + 8192 + 4096 + 8192, "-m1"},
        {"3 channels, -m2, 2 whole blocks", 3, (8192 + 2 * 12288 + 8192) / 3 + 1000, "-m2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("whole.wav");
        WavLayout layout;
        layout.channels = c.channels;
        write_file(path, make_wav(layout, white_noise(c.channels, c.frames, 9000.0, 3)));
        for (const std::string flag : {"-v", "-d"}) {
            const ToolRun by_name = run_tool({c.mode, flag, path});
            const ToolRun piped = run_tool({c.mode, flag, "--"}, path);
            std::string expected = by_name.out;
            const std::string line = "Processing file:\t[whole.wav]";
            ASSERT_NE(expected.find(line), std::string::npos);
            expected.replace(expected.find(line), line.size(), "Processing file:\t[stdin]");
            if (flag == "-d") {
                // By name -d adds the set conclusion; with -- it has no effect.
                const std::size_t conclusion = expected.find(rule + "\nFinal Conclusion:\n");
                ASSERT_NE(conclusion, std::string::npos);
                expected.erase(conclusion);
            }
            EXPECT_EQ(piped.out, expected);
            EXPECT_EQ(piped.err, by_name.err);
            EXPECT_EQ(piped.status, 0);
            EXPECT_EQ(by_name.status, 0);
        }
    }
}

// A named pipe cannot seek: its skips read through the block buffer like
// standard input, so it prints what standard input prints, short last
// block included, under its own name.
TEST(ReaderEndToEnd, ANamedPipeIsReadLikeStandardInput)
{
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        std::uint16_t channels;
        int frames;
        std::string mode;
    };
    const Case cases[] = {
        {"stereo, -m8, short last block", 2, 75000, "-m8"},
        {"mono, -m3, short last block", 1, 61000, "-m3"},
        {"stereo, -m0", 2, 20000, "-m0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("track.wav");
        const Bytes image = make_wav(
            [&] {
                WavLayout l;
                l.channels = c.channels;
                return l;
            }(),
            lowpassed_noise(c.channels, c.frames, 9000.0, 16000.0, 5));
        write_file(file, image);
        const std::string pipe = dir.file("pipe.wav");
        std::jthread writer = feed_pipe(pipe, image);
        const ToolRun through_pipe = run_tool({c.mode, "-v", pipe});
        // Should the tool never have opened the pipe, opening it here lets the
        // writer's open return, and its writes then fail: the join cannot hang.
        close(open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
        writer.join();
        const ToolRun piped = run_tool({c.mode, "-v", "--"}, file);
        std::string expected = piped.out;
        const std::string line = "Processing file:\t[stdin]";
        ASSERT_NE(expected.find(line), std::string::npos);
        expected.replace(expected.find(line), line.size(), "Processing file:\t[pipe.wav]");
        EXPECT_EQ(through_pipe.out, expected);
        EXPECT_EQ(through_pipe.err, piped.err);
        EXPECT_EQ(through_pipe.status, 0);
    }
}

}  // namespace
}  // namespace tonarium::test
