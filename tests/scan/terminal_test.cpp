// Colour and the progress bar appear on a terminal only: colour on standard
// output unless NO_COLOR is set to something, the bar on standard error
// unless -q is given; the closing summary on standard error where the
// output itself is out of view (into a pipe or a file) and errors are not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

TEST(ScanTerminal, ColourAndProgressOnlyWhereAPersonIsLooking)
{
    TempDir dir;
    WavLayout stereo;
    write_file(dir.file("01.wav"), make_wav(stereo, white_noise(2, 30000, 9000.0, 1)));
    write_file(dir.file("02.wav"), make_wav(stereo, lowpassed_noise(2, 30000, 9000.0, 16000.0, 2)));
    struct Case {
        const char* name;
        Terminals terminals;
        std::vector<std::string> environment;
        std::vector<std::string> options;
        bool colour;
        bool progress;
        bool closing;
    };
    const Case cases[] = {
        {"both on a terminal", {true, true}, {}, {}, true, true, false},
        {"NO_COLOR set", {true, true}, {"NO_COLOR=1"}, {}, false, true, false},
        {"NO_COLOR empty counts as unset", {true, true}, {"NO_COLOR="}, {}, true, true, false},
        {"quiet", {true, true}, {}, {"-q"}, true, false, false},
        {"output into a pipe", {false, true}, {}, {}, false, true, true},
        {"errors into a pipe", {true, false}, {}, {}, true, false, false},
        {"JSON on a terminal has no colour",
         {true, true},
         {},
         {"--format", "json"},
         false,
         true,
         false},
        {"results into a file", {true, true}, {}, {"-o", dir.file("out.txt")}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "-m0");  // the model's verdict on a short track
        args.push_back(dir.path);
        const ScanToolRun run = run_scan_tool(args, c.terminals, c.environment);
        EXPECT_EQ(run.status, 4) << run.out << run.err;  // 02 suspect
        EXPECT_EQ(run.out.find("\033[32mgenuine\033[0m    01.wav") != std::string::npos, c.colour)
            << run.out;
        if (!c.colour) {
            EXPECT_EQ(run.out.find('\033'), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.err.find("2/2  ") != std::string::npos, c.progress) << run.err;
        if (!c.progress) {
            EXPECT_EQ(run.err, "");
        } else if (!c.closing) {  // the bar is erased at the end
            ASSERT_GE(run.err.size(), 4u);
            EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K");
        } else {  // and the summary said after it, wrapped at 100 columns
            const std::string erased = "\r\033[K";
            const std::size_t at = run.err.rfind(erased);
            ASSERT_NE(at, std::string::npos) << run.err;
            std::string said;  // its lines as one
            for (std::size_t i = at + erased.size(); i < run.err.size(); ++i)
                if (run.err.compare(i, 6, "\r\n    ") == 0) {
                    said += ' ';
                    i += 5;
                } else {
                    said += run.err[i];
                }
            EXPECT_EQ(said,
                      "tonarium-scan: 2 tracks in 1 album: 1 suspect; 1 genuine; what to do: "
                      "1 suspect: look at its spectrogram (--report)" +
                          (c.options.empty() ? "" : "; results in " + dir.file("out.txt")) +
                          "\r\n");
        }
    }
}

}  // namespace
}  // namespace tonarium::test
