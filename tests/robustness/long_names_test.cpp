// File names far longer than the 1023 characters that messages show. A name
// is kept whole, so a long path opens the file it names; only what is shown
// is cut, and only the last path component is shown. Linux allows 255 bytes
// per component and 4095 per path, so long paths are built from nested
// folders, and longer names meet the open-failure message.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/wav_writer.h"
#include "tool_output.h"

namespace tonarium::test {
namespace {

Bytes short_track()
{
    return make_wav(WavLayout{}, white_noise(2, 3000, 8000.0));
}

// A path of exactly `length` characters under `base`: folders of up to 200
// characters, created on the way, then a leaf of 55 to 255 characters.
// Returns the path; `leaf` receives its last component.
std::string nested_path(const std::string& base, std::size_t length, std::string& leaf)
{
    std::string path = base;
    char fill = 'a';
    while (length - path.size() > 256) {
        const std::size_t folder = std::min<std::size_t>(200, length - path.size() - 100);
        path += '/';
        path.append(folder, fill++);
        mkdir(path.c_str(), 0700);  // fails harmlessly once the path is too long
    }
    leaf = std::string(length - path.size() - 1, 'z');
    leaf.replace(0, 5, "track");
    path += '/';
    return path + leaf;
}

TEST(LongNames, APathOfAnyOpenableLengthReadsTheFileAndShowsItsLastComponent)
{
    for (std::size_t length : {1023u, 1024u, 2048u, 4095u}) {
        SCOPED_TRACE("path of " + std::to_string(length) + " characters");
        TempDir dir;
        std::string leaf;
        const std::string path = nested_path(dir.path, length, leaf);
        ASSERT_EQ(path.size(), length);
        write_file(path, short_track());

        const ToolRun run = run_tool({"-m0", path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.find(processing_line(leaf)), std::string(banner).size()) << run.out;
        EXPECT_EQ(verdicts_in(run.out), 1u);
    }
}

TEST(LongNames, NamesTooLongToOpenShowTheirLastComponentCutTo1023Characters)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    TempDir dir;
    std::string leaf_4096;
    std::string leaf_5000;
    const std::string path_4096 = nested_path(dir.path, 4096, leaf_4096);
    const std::string path_5000 = nested_path(dir.path, 5000, leaf_5000);
    const std::string n1023(1023, 'n');
    const std::string n1024 = n1023 + "x";
    const std::string n5000 = n1023 + std::string(5000 - 1023, 'x');
    const std::vector<Case> cases = {
        {path_4096, leaf_4096},  // one character beyond what a path may hold
        {path_5000, leaf_5000},
        {std::string(256, 'c'), std::string(256, 'c')},  // one beyond a component
        {n1023, n1023},
        {n1024, n1023},
        {n5000, n1023},
        {dir.file(n5000), n1023},
        {std::string("./").append(n1024).append("/").append(300, 'q'), std::string(300, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name of " + std::to_string(c.name.size()) + " characters");
        const ToolRun run = run_tool({c.name, "-d"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, banner + std::string("error:\tcan\tnot\topen file ") + c.shown + "\n");
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
}  // namespace tonarium::test
