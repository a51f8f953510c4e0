// The whole tool on real tracks: the verdicts users see.
#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

const std::string examples = std::string(TONARIUM_SOURCE_DIR) + "/examples/";
const std::string rule = "------------------------------------------------------------\n";

std::string verdict_block(const std::string& line)
{
    return "\n" + rule + line + "\n\n";
}

TEST(Verdicts, BundledExamples)
{
    const ToolRun run = run_tool({"-d", examples + "noise-cd.wav", examples + "noise-mp3.wav"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(banner) + rule + "Processing file:\t[noise-cd.wav]\n" +
                           verdict_block("This track looks like CDDA with probability 62%") + rule +
                           "Processing file:\t[noise-mp3.wav]\n" +
                           verdict_block("This track looks like MPEG with probability 94%") + rule +
                           "Final Conclusion:\n" + rule +
                           "These tracks looks like MPEGs with probability  91%\n\n");
}

TEST(Verdicts, StandardInputGivesNoSetConclusion)
{
    const ToolRun run = run_tool({"-d", "--"}, examples + "noise-mp3.wav");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(banner) + rule + "Processing file:\t[stdin]\n" +
                           verdict_block("This track looks like MPEG with probability 94%"));
}

TEST(Verdicts, SyntheticNoiseAndItsLowPassedTwin)
{
    TempDir dir;
    const int frames = 44100 * 4;
    WavLayout layout;
    write_file(dir.file("noise.wav"), make_wav(layout, white_noise(2, frames, 12000.0, 11)));
    write_file(dir.file("lowpassed.wav"),
               make_wav(layout, lowpassed_noise(2, frames, 12000.0, 16000.0, 11)));

    const ToolRun run = run_tool({"-m0", dir.file("noise.wav"), dir.file("lowpassed.wav")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(banner) + rule + "Processing file:\t[noise.wav]\n" +
                           verdict_block("This track looks like CDDA with probability 100%") +
                           rule + "Processing file:\t[lowpassed.wav]\n" +
                           verdict_block("This track looks like MPEG with probability 94%"));
}

}  // namespace
}  // namespace tonarium::test
