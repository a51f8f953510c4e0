// The README's first command scans the bundled example album and shows what
// the scan prints: the scan of examples/album must print exactly that, and
// find its one transcode.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "scan/scan_tool.h"
#include "support/wav_writer.h"

// A namespace of its own: the unity build compiles this file with others
// whose helpers have the same names.
namespace tonarium::test::example_album {
namespace {

const std::string source_dir = TONARIUM_SOURCE_DIR;

std::string text_of(const std::string& path)
{
    const Bytes bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// The indented block that follows `command` in the README, without its
// indent: what the README says the command prints.
std::string readme_output_of(const std::string& command)
{
    std::istringstream readme(text_of(source_dir + "/README.md"));
    std::string line;
    while (std::getline(readme, line) && line != "    $ " + command) {
    }
    std::string shown;
    while (std::getline(readme, line) && line.rfind("    ", 0) == 0)
        shown += line.substr(4) + "\n";
    return shown;
}

TEST(ExampleAlbum, PrintsWhatTheReadmeShowsAndFindsItsTranscode)
{
    const std::string shown =
        readme_output_of("build-example/tonarium-scan --no-store examples/album");
    ASSERT_FALSE(shown.empty()) << "the README no longer shows the example album's scan";

    // Run from the top of the sources, as the README's command is, so that
    // the paths are the same.
    TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string status = dir.file("status");
    shell("cd " + quoted(source_dir) + " && " + quoted(TONARIUM_SCAN_EXECUTABLE) +
          " --no-store examples/album >" + quoted(out) + " 2>/dev/null; echo $? >" +
          quoted(status));
    EXPECT_EQ(text_of(out), shown);
    EXPECT_EQ(text_of(status), "1\n");  // bit 1: a transcode
}

}  // namespace
}  // namespace tonarium::test::example_album
