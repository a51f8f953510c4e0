// Multi-disc albums: which folder names are a disc's, and through the built
// scanner a two-disc album whose discs hold files of the same names: one
// album, tracks named by disc, each disc's pictures in its own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/disc_folders.h"
#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

TEST(DiscFolders, TheNamesOfADiscsFolder)
{
    const std::vector<std::pair<std::string, int>> discs{{"CD1", 1},
                                                         {"cd 2", 2},
                                                         {"CD-3", 3},
                                                         {"Disc 1", 1},
                                                         {"disc_02", 2},
                                                         {"DISK 3", 3},
                                                         {"Disc 1 - The Early Years", 1},
                                                         {"CD2 (Live)", 2},
                                                         {"CD12", 12},
                                                         {"disc.4", 4}};
    for (const auto& [name, number] : discs)
        EXPECT_EQ(disc_number(name), number) << name;
    for (const std::string name : {"CD", "CD0", "CD100", "CD1x", "Discography", "Disco 2",
                                   "Best of CD1", "Cdr 1", "Disc  1", "Disc 123"})
        EXPECT_EQ(disc_number(name), std::nullopt) << name;
}

TEST(DiscFolders, TwoDiscsAreOneAlbumNumberedByDisc)
{
    TempDir dir;
    const std::string album = dir.file("Album");
    for (const std::string disc : {"CD1", "CD2"}) {
        std::filesystem::create_directories(album + "/" + disc);
        // Noise, but disc 2's second track is silent: named on the album line.
        for (const std::string track : {"01", "02"})
            shell("sox -R -n -r 44100 -b 16 -c 2 " +
                  test::quoted(album + "/" + disc + "/" + track + ".wav") +
                  (disc + track == "CD202" ? " trim 0 0.5" : " synth 0.5 whitenoise vol 0.2"));
    }
    const std::string pictures = dir.file("pictures");
    const ScanToolRun run = run_scan_tool(
        {"-m0", "-q", "--no-store", "--format", "json", "--spectrogram", pictures, album});
    std::istringstream lines(run.out);
    std::vector<json> records;
    for (std::string line; std::getline(lines, line);)
        records.push_back(json::parse(line));
    ASSERT_EQ(records.size(), 6u) << run.out << run.err;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(records[i]["album"], album) << records[i];
    EXPECT_EQ(records[4]["type"], "album");
    EXPECT_EQ(records[4]["tracks"], 4);
    EXPECT_EQ(records[5]["albums"], 1);
    // Files of the same names on both discs keep a picture each, and the
    // album's sheet lies in its first disc's folder.
    EXPECT_EQ(records[0]["picture"], pictures + "/CD1/01.wav.png");
    EXPECT_EQ(records[2]["picture"], pictures + "/CD2/01.wav.png");
    EXPECT_EQ(records[4]["sheet"], pictures + "/CD1/album.png");

    const ScanToolRun text = run_scan_tool({"-m0", "-q", "--no-store", album});
    EXPECT_NE(text.out.find("album " + album + ": 1 of 4 undecided: 2-02; 3 genuine\n"),
              std::string::npos)
        << text.out;
}

}  // namespace
}  // namespace tonarium::test
