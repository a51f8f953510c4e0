// The progress line on standard error, "Data analysis:\t\t[%d%%]\r" once per
// block, through the executable. The expected percentages are worked out by
// hand from the sizes: trunc(progress_bytes / data_size * 100), where
// progress_bytes counts the bytes read and skipped, a skip that reaches
// data_size sets it to data_size, and past data_size the difference wraps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

std::string progress(const std::vector<long long>& percentages)
{
    std::string lines;
    for (long long p : percentages)
        lines += "Data analysis:\t\t[" + std::to_string(p) + "%]\r";
    return lines;
}

struct ProgressCase {
    const char* name;
    std::uint16_t channels;
    int frames;
    std::int64_t data_size;      // -1: the true size
    std::size_t trailing_bytes;  // body of one chunk after the data; 0: none
    std::vector<std::string> options;
    std::vector<long long> percentages;
};

const ProgressCase progress_cases[] = {
    // 80000 bytes read 16384 at a time.
    {"stereo, -m0", 2, 20000, -1, 0, {"-m0"}, {20, 40, 61, 81, 100}},
    // One block, then a skip of 131072 bytes that reaches the end of the data.
    {"stereo, default -m8", 2, 20000, -1, 0, {}, {100}},
    {"stereo, -m", 2, 20000, -1, 0, {"-m"}, {100}},
    // 200000 bytes, each block followed by a skip of 65536: 81920, 163840, then the end.
    {"mono, -m8", 1, 100000, -1, 0, {"-m8"}, {40, 81, 100}},
    // 120000 bytes, skips of 3 * 8192: 40960, 81920, then the end.
    {"3 channels, -m1", 3, 20000, -1, 0, {"-m1"}, {34, 68, 100}},
    // 20000 bytes of data and 30008 of a trailing chunk: 16384, 32768, 49152, 50008.
    {"trailing chunk, -m0", 1, 10000, -1, 30000, {"-m0"}, {81, 163, 245, 250}},
    {"data size 0, -m0", 1, 20000, 0, 0, {"-m0"}, {0, 0, 0}},
    {"data size 0, -m8", 1, 100000, 0, 0, {"-m8"}, {0, 0, 0}},
    {"data size 0xFFFFFFFF, -m0", 1, 10000, 0xFFFFFFFF, 0, {"-m0"}, {0, 0}},
    // data size 20000 of 200000 bytes: the first skip reaches it (20000);
    // then 20000 - progress wraps and every skip counts: 101920, 183840.
    {"data size below the data, -m8", 1, 100000, 20000, 0, {"-m8"}, {100, 509, 919}},
    {"data size 1, -m0", 2, 8192, 1, 0, {"-m0"}, {1638400, 3276800}},
};

TEST(ProgressLine, PrintsThePercentageOfTheDataAfterEachBlock)
{
    for (const ProgressCase& c : progress_cases) {
        TempDir dir;
        const std::string path = dir.file("track.wav");
        WavLayout layout;
        layout.channels = c.channels;
        layout.data_size = c.data_size;
        if (c.trailing_bytes > 0)
            layout.after_data.push_back({"LIST", Bytes(c.trailing_bytes, 'x')});
        write_file(path, make_wav(layout, white_noise(c.channels, c.frames, 5000.0)));
        for (bool from_stdin : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (from_stdin ? " on standard input" : " by name"));
            std::vector<std::string> args = c.options;
            args.push_back(from_stdin ? "--" : path);
            const ToolRun run = run_tool(args, from_stdin ? path : std::string());
            EXPECT_EQ(run.err, progress(c.percentages));
            EXPECT_EQ(run.status, 0);
        }
    }
}

// Data size 1 and 33 blocks of -m40 stereo, each followed by a skip of
// 655360 bytes: block k shows k * 671744 * 100 percent, which passes the int
// range at k = 32 and is shown as 2147483647 from there on. The file is
// sparse: the skipped audio is never written.
TEST(ProgressLine, ClampsThePercentageToTheIntRange)
{
    TempDir dir;
    const std::string path = dir.file("sparse.wav");
    WavLayout layout;
    layout.channels = 2;
    layout.data_size = 1;
    write_file(path, make_wav(layout, {}));
    const long long cycle = 2 * 8192 + 40LL * 2 * 8192;
    ASSERT_EQ(truncate(path.c_str(), 44 + 32 * cycle + 2 * 8192), 0);
    std::vector<long long> percentages;
    for (long long k = 1; k <= 33; ++k)
        percentages.push_back(std::min(k * cycle * 100, 2147483647LL));
    const ToolRun run = run_tool({"-m40", path});
    EXPECT_EQ(run.err, progress(percentages));
    EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace tonarium::test
