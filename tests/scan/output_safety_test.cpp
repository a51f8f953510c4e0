// Where the scanner writes: never over a file it scans, however that file is
// named, and never through a link planted where an output goes; and nothing
// a file's name or contents say reaches a terminal raw.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

namespace fs = std::filesystem;
using test::run_scan_tool;
using test::ScanToolRun;
using test::TempDir;

void write_noise(const std::string& path, std::uint32_t seed)
{
    test::write_file(path, test::make_wav({}, test::white_noise(2, 16384, 9000.0, seed)));
}

std::string text_of(const std::string& path)
{
    const test::Bytes bytes = test::read_file(path);
    return {bytes.begin(), bytes.end()};
}

bool is_link(const std::string& path)
{
    return fs::is_symlink(fs::symlink_status(path));
}

// The bytes of every regular file below `dir`, links not followed.
std::map<std::string, std::string> contents_below(const std::string& dir)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink())
            contents[entry.path().string()] = text_of(entry.path().string());
    return contents;
}

TEST(ScanOutputSafety, AnOutputOnAnInputOrThroughALinkIsRefusedBeforeAnyWork)
{
    TempDir dir;
    const std::string album = dir.file("music/a");
    fs::create_directories(album);
    fs::create_directories(dir.file("music/b"));
    write_noise(album + "/01.wav", 1);
    write_noise(album + "/02.wav", 2);
    // A file given by name is checked whatever its name: t's picture would be t.png.
    write_noise(dir.file("music/b/t"), 3);
    write_noise(dir.file("music/b/t.png"), 4);
    write_noise(dir.file("music/b/index.html"), 5);
    fs::create_hard_link(album + "/02.wav", dir.file("hard.wav"));
    test::write_file(dir.file("list"), {});
    {
        const std::string list = album + "/01.wav\n";
        test::write_file(dir.file("list"), test::Bytes(list.begin(), list.end()));
    }
    test::write_file(dir.file("other.txt"), {'k', 'e', 'e', 'p'});
    fs::create_symlink(dir.file("other.txt"), dir.file("link-to-other"));
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    fs::create_directories(dir.file("pictures"));
    fs::create_directories(dir.file("elsewhere"));
    fs::create_symlink(dir.file("elsewhere"), dir.file("pictures/a"));
    const auto before = contents_below(dir.path);

    const std::string input = ": it is one of the files to be scanned\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {"-o names an input",
         {"-o", album + "/02.wav", album},
         "tonarium-scan: cannot write " + album + "/02.wav" + input},
        {"-o spells it another way",
         {"-o", album + "/../a/./02.wav", album},
         "tonarium-scan: cannot write " + album + "/../a/./02.wav" + input},
        {"-o is a hard link to an input",
         {"-o", dir.file("hard.wav"), album},
         "tonarium-scan: cannot write " + dir.file("hard.wav") + input},
        {"-o is the --files-from list",
         {"-o", dir.file("list"), "--files-from", dir.file("list")},
         "tonarium-scan: cannot write " + dir.file("list") + input},
        {"-o is a link to a file",
         {"-o", dir.file("link-to-other"), album},
         "tonarium-scan: cannot write " + dir.file("link-to-other") +
             ": it is a symbolic link; the results are not written through a link to a file\n"},
        {"-o is a link to nothing",
         {"-o", dir.file("dangling"), album},
         "tonarium-scan: cannot write " + dir.file("dangling") + ": No such file or directory\n"},
        {"the page is an input",
         {"--report", dir.file("music/b"), dir.file("music/b/index.html")},
         "tonarium-scan: --report: cannot write " + dir.file("music/b/index.html") + input},
        {"a picture is an input",
         {"--spectrogram", dir.file("music/b"), dir.file("music/b/t"), dir.file("music/b/t.png")},
         "tonarium-scan: --spectrogram: cannot write " + dir.file("music/b/t.png") + input},
        {"a picture folder is a link",
         {"--spectrogram", dir.file("pictures"), dir.file("music")},
         "tonarium-scan: --spectrogram: cannot write " + dir.file("pictures/a/album.png") + ": " +
             dir.file("pictures/a") +
             " is a symbolic link; pictures are not written through links\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-q", "--no-store"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ScanToolRun run = run_scan_tool(args);
        EXPECT_EQ(run.status, 74);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(contents_below(dir.path), before) << "nothing written, nothing emptied";
    }
    EXPECT_FALSE(fs::exists(dir.file("nowhere"))) << "a link is not followed to make a file";
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
}

TEST(ScanOutputSafety, AFileNotScannedIsWrittenOverAndStandardOutputsLinkIsFollowed)
{
    TempDir dir;
    write_noise(dir.file("01.wav"), 1);
    const ScanToolRun alone = run_scan_tool({"-q", "--no-store", dir.file("01.wav")});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // Longer than the results: what is left of it would show.
    test::write_file(dir.file("old.txt"), test::Bytes(4096, 'x'));
    const ScanToolRun over =
        run_scan_tool({"-q", "--no-store", "-o", dir.file("old.txt"), dir.file("01.wav")});
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(text_of(dir.file("old.txt")), alone.out);
    // /dev/stdout is a link the system made, to the pipe standard output is.
    const ScanToolRun piped =
        run_scan_tool({"-q", "--no-store", "-o", "/dev/stdout", dir.file("01.wav")});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, alone.out);
    // ... and to the file the shell sends it to: the user chose that file.
    test::shell(test::quoted(TONARIUM_SCAN_EXECUTABLE) + " -q --no-store -o /dev/stdout " +
                test::quoted(dir.file("01.wav")) + " > " + test::quoted(dir.file("shell.txt")));
    EXPECT_EQ(text_of(dir.file("shell.txt")), alone.out);
}

TEST(ScanOutputSafety, ALinkPlantedWhereThePageOrAPictureGoesIsReplacedNotFollowed)
{
    TempDir dir;
    fs::create_directories(dir.file("music"));
    write_noise(dir.file("music/01.wav"), 1);
    const std::string report = dir.file("report");
    fs::create_directories(report);
    const std::vector<std::string> planted{"index.html", ".index.html.part", "01.wav.png",
                                           "album.png"};
    for (const std::string& name : planted) {
        test::write_file(dir.file("victim-" + name), {'k', 'e', 'e', 'p'});
        fs::create_symlink(dir.file("victim-" + name), report + "/" + name);
    }
    const ScanToolRun run =
        run_scan_tool({"-q", "--no-store", "--report", report, dir.file("music")});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& name : planted)
        EXPECT_EQ(text_of(dir.file("victim-" + name)), "keep") << name;
    for (const char* name : {"index.html", "01.wav.png", "album.png"}) {
        EXPECT_FALSE(is_link(report + "/" + name)) << name;
        EXPECT_TRUE(fs::is_regular_file(report + "/" + std::string(name))) << name;
    }
    EXPECT_TRUE(text_of(report + "/index.html").starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(text_of(report + "/01.wav.png").starts_with("\x89PNG"));
    // A link at a name the scanner does not use stays as it was, and no
    // temporary file is left behind.
    EXPECT_TRUE(is_link(report + "/.index.html.part"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(report))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".index.html.part", "01.wav.png", "album.png",
                                              "index.html"}));
}

// A byte below 0x20 but the line ends, DEL, or a C1 or bidirectional control.
bool reaches_terminal_raw(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\r') || byte == 0x7F)
            return true;
    }
    for (const char* sequence : {"\xC2\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6"})
        if (text.find(sequence) != std::string::npos)
            return true;
    return false;
}

TEST(ScanOutputSafety, NoNameReachesATerminalRawInARecordsTextOrAMessage)
{
    // A folder whose name clears the screen, sets the window title and turns
    // its end around; its picture folder cannot be made (a file is in the
    // way), so the name also reaches the note that says why, and the message
    // about the album sheet.
    TempDir dir;
    const std::string evil =
        "\x1b[2J\x1b]0;owned\x07"
        "calf\xE2\x80\xAE"
        "gnp";
    const std::string escaped_evil = "\\x1B[2J\\x1B]0;owned\\x07calf\\xE2\\x80\\xAEgnp";
    fs::create_directories(dir.file("music/" + evil));
    fs::create_directories(dir.file("music/plain"));
    write_noise(dir.file("music/" + evil + "/01.wav"), 1);
    write_noise(dir.file("music/plain/01.wav"), 2);
    fs::create_directories(dir.file("pictures"));
    test::write_file(dir.file("pictures/" + evil), {0});

    std::map<std::string, ScanToolRun> runs;
    for (const char* format : {"text", "csv", "json"}) {
        SCOPED_TRACE(format);
        const ScanToolRun run =
            run_scan_tool({"-q", "--no-store", "--format", format, "--spectrogram",
                           dir.file("pictures"), dir.file("music")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(reaches_terminal_raw(run.out)) << run.out;
        EXPECT_FALSE(reaches_terminal_raw(run.err)) << run.err;
        // In JSON as a JSON string holds it: each backslash doubled.
        const std::string quoted = nlohmann::json(escaped_evil).dump();
        const std::string written =
            std::string(format) == "json" ? quoted.substr(1, quoted.size() - 2) : escaped_evil;
        EXPECT_NE(run.out.find(written), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("tonarium-scan: album sheet " + dir.file("pictures/") +
                               escaped_evil + "/album.png: "),
                  std::string::npos)
            << run.err;
        runs[format] = run;
    }
    // The note names the folder escaped, as the path is.
    const std::string note =
        "picture: cannot make the folder " + dir.file("pictures/") + escaped_evil;
    EXPECT_NE(runs["text"].out.find(note), std::string::npos) << runs["text"].out;
    EXPECT_NE(runs["csv"].out.find(note), std::string::npos) << runs["csv"].out;
    // The other album's record is the one it gets without the odd one.
    const auto plain_track = [](const std::string& lines) {
        std::size_t start = 0;
        for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos;
             start = end + 1) {
            auto record = nlohmann::json::parse(lines.substr(start, end - start));
            if (record["type"] == "track" &&
                record["path"].get<std::string>().ends_with("plain/01.wav"))
                return record;
        }
        return nlohmann::json();
    };
    const ScanToolRun plain =
        run_scan_tool({"-q", "--no-store", "--format", "json", "--spectrogram",
                       dir.file("pictures"), dir.file("music/plain")});
    auto expected = plain_track(plain.out);
    auto got = plain_track(runs["json"].out);
    ASSERT_FALSE(expected.is_null());
    // Its picture keeps the collection's folders, so it sits one level lower.
    EXPECT_EQ(got["picture"], dir.file("pictures/plain/01.wav.png"));
    expected.erase("picture");
    got.erase("picture");
    EXPECT_EQ(got, expected);

    // A message that names a file given on the command line escapes it too.
    const ScanToolRun list = run_scan_tool({"-q", "--no-store", "--files-from", dir.file(evil)});
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.err, "tonarium-scan: cannot read the list " + dir.file(escaped_evil) +
                            ": No such file or directory\n");
}

}  // namespace
}  // namespace tonarium
