// Replays the fuzz seed corpus and every input the fuzzer ever found at fault
// (kept in tests/robustness/fuzz_regressions/, which may be empty) through the
// tool, by name with every sample analysed and on standard input with the
// default skip. Each must end in a report or in one of the reader's messages,
// never in a signal, and standard error may carry nothing but the progress
// line. Only the README of a folder is not replayed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "tool_output.h"

namespace tonarium::test {
namespace {

std::vector<std::filesystem::path> inputs_in(const char* folder)
{
    std::vector<std::filesystem::path> inputs;
    std::error_code missing;
    const std::filesystem::path root = TONARIUM_SOURCE_DIR;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder, missing))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// True when text is nothing but progress lines, "Data analysis:\t\t[N%]\r".
bool only_progress_lines(const std::string& text)
{
    const std::string head = "Data analysis:\t\t[";
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, head.size(), head) != 0)
            return false;
        std::size_t i = at + head.size();
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == digits || text.compare(i, 3, "%]\r") != 0)
            return false;
        at = i + 3;
    }
    return true;
}

TEST(FuzzReplay, EveryKnownInputEndsInAReportOrAReaderMessage)
{
    std::vector<std::filesystem::path> inputs = inputs_in("fuzz/corpus/wav");
    ASSERT_FALSE(inputs.empty()) << "the seed corpus is missing";
    const std::vector<std::filesystem::path> regressions =
        inputs_in("tests/robustness/fuzz_regressions");
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());
    for (const auto& input : inputs) {
        for (bool from_stdin : {false, true}) {
            SCOPED_TRACE(input.filename().string() +
                         (from_stdin ? " on standard input" : " by name"));
            const ToolRun run = from_stdin ? run_tool({"--", "-v"}, input.string())
                                           : run_tool({"-v", "-d", "-m0", input.string()});
            if (run.status == 0) {
                EXPECT_EQ(verdicts_in(run.out), 1u) << run.out;
            } else {
                EXPECT_EQ(run.status, 1);
                const std::string tail =
                    run.out.substr(std::min(run.out.size(), run.out.rfind("error:")));
                EXPECT_TRUE(tail == header_unreadable || tail == format_unsupported ||
                            tail == read_failed)
                    << run.out;
            }
            EXPECT_TRUE(only_progress_lines(run.err)) << run.err;
        }
    }
}

}  // namespace
}  // namespace tonarium::test
