// Files whose names lie about what they hold, through the built scanner: an
// MP3 renamed .flac, an AAC stream in a .wav, and the reverse, a FLAC named
// .mp3. The name is the claim being checked: a lossy stream under a lossless
// name is a transcode with the exit bit; a lossless stream under a lossy
// name is checked as it is, with a note.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/container_claim.h"
#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

TEST(ContainerClaim, TheExtensionIsTheLastComponentsOwn)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a/B.FLAC", "flac"}, {"x.tar.wv", "wv"}, {".flac", ""},           {"dir.flac/x", ""},
        {"x.", ""},           {"-", ""},          {"a/.hidden.Wav", "wav"}};
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(name_extension(path), extension) << path;
    EXPECT_EQ(lossy_in_lossless_name("a/Fake.FLAC", "mp3"), "mp3 stream in a .flac file");
    EXPECT_EQ(lossy_in_lossless_name("a/real.mp3", "mp3"), "");
    EXPECT_EQ(lossy_in_lossless_name("a/any.m4a", "aac"), "") << ".m4a promises nothing";
    EXPECT_EQ(lossless_in_lossy_name("a/odd.mp3", "flac"), "flac stream in a .mp3 file");
    EXPECT_EQ(lossless_in_lossy_name("a/odd.flac", "flac"), "");
}

struct Misnamed {
    std::string label;
    std::string name;     // the file's name in the album folder
    std::string command;  // makes {out} from the noise in {in}
    std::string assessment;
    std::string reason;  // exact, or empty to leave it unchecked
    std::string note;    // a note the record must hold, when set
    int status;
};

TEST(ContainerClaim, ALossyStreamUnderALosslessNameIsATranscode)
{
    TempDir dir;
    const std::string source = dir.file("source.wav");
    shell("sox -R -n -r 44100 -b 16 -c 2 " + quoted(source) + " synth 3 whitenoise vol 0.2");
    const std::vector<Misnamed> cases{
        {"an MP3 renamed .flac", "Fake.flac", "lame --quiet -b 128 {in} {out}", "transcode",
         "mp3 stream in a .flac file", "", 1},
        {"an AAC stream in a .wav", "Fake.WAV",
         "ffmpeg -v error -i {in} -c:a aac -b:a 128k -f adts {out}", "transcode",
         "aac stream in a .wav file", "", 1},
        {"an MP3 renamed .ape", "Fake.ape", "lame --quiet -b 192 {in} {out}", "transcode",
         "mp3 stream in a .ape file", "", 1},
        {"an honest MP3", "Real.mp3", "lame --quiet -b 128 {in} {out}", "lossy", "", "", 0},
        {"a FLAC named .mp3", "Odd.mp3", "flac -s -f -o {out} {in}", "genuine", "",
         "flac stream in a .mp3 file: lossless audio under a lossy name", 0},
    };
    for (const Misnamed& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string album = dir.file(c.label);
        std::filesystem::create_directory(album);
        const std::string out = album + "/" + c.name;
        std::string line = c.command;
        line.replace(line.find("{in}"), 4, quoted(source));
        line.replace(line.find("{out}"), 5, quoted(out));
        shell(line);

        const ScanToolRun run = run_scan_tool({"-q", "--no-store", "--format", "json", out});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        std::istringstream lines(run.out);
        std::string first;
        std::getline(lines, first);
        const json track = json::parse(first);
        EXPECT_EQ(track["assessment"], c.assessment) << first;
        if (!c.reason.empty()) {
            EXPECT_EQ(track["reason"], c.reason);
        }
        if (!c.note.empty()) {
            const auto& notes = track["notes"];
            EXPECT_NE(std::find(notes.begin(), notes.end(), c.note), notes.end()) << first;
        }
        if (c.assessment != "transcode")
            continue;
        // The text line and the album line name the finding as the JSON does.
        const ScanToolRun text = run_scan_tool({"-q", "--no-store", album});
        EXPECT_EQ(text.status, c.status);
        const std::string stem = c.name.substr(0, c.name.find('.'));
        EXPECT_EQ(text.out.rfind("transcode  " + c.name + "  a lossy " + c.reason +
                                     ": replace it from a lossless source\n",
                                 0),
                  0u)
            << text.out;
        EXPECT_NE(text.out.find("album " + album + ": 1 of 1 transcode: " + stem + "\n"),
                  std::string::npos)
            << text.out;
    }
}

}  // namespace
}  // namespace tonarium::test
