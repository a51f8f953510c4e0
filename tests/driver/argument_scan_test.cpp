// The argument scan through the executable: every argument list either
// prints the banner and the usage text and reads nothing (status 0), or runs
// the tracks with the options it names, which shows in the reports, the set
// conclusion and the progress lines (the detect mode sets their number and
// percentages). Runs are compared byte for byte with the in-process
// reference of reference_run.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_run.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

// Two short tracks: stereo noise low-passed at 16 kHz, mono white noise.
struct Tracks {
    TempDir dir;
    std::string a = dir.file("a.wav");
    std::string b = dir.file("b.wav");
    Tracks()
    {
        WavLayout stereo;
        stereo.channels = 2;
        write_file(a, make_wav(stereo, lowpassed_noise(2, 60000, 9000.0, 16000.0, 11)));
        WavLayout mono;
        mono.channels = 1;
        write_file(b, make_wav(mono, white_noise(1, 90000, 9000.0, 12)));
    }
};

// Arguments name the tracks as "A" and "B"; "<stdin>" marks a run over A on
// standard input.
std::vector<std::string> resolve(const std::vector<std::string>& args, const Tracks& t)
{
    std::vector<std::string> out;
    for (const std::string& a : args)
        out.push_back(a == "A" ? t.a : a == "B" ? t.b : a);
    return out;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

const UsageCase usage_cases[] = {
    {"no arguments", {}},
    {"-h", {"-h"}},
    {"-h before a file", {"-h", "A"}},
    {"a file, then -h", {"A", "-h"}},
    {"unknown option", {"-x", "A"}},
    {"lone -", {"-"}},
    {"lone - between files", {"A", "-", "B"}},
    {"-m41", {"-m41", "A"}},
    {"-m-1", {"-m-1", "A"}},
    {"-m99999999999999999999", {"-m99999999999999999999", "A"}},
    {"-m4294967336", {"-m4294967336", "A"}},
    {"a file, then -m50", {"A", "-m50"}},
    {"-- and a file after it", {"--", "A"}},
    {"a file and -- after it", {"A", "--"}},
    {"--x and a file", {"--x", "A"}},
    {"only -v", {"-v"}},
    {"only -d", {"-d"}},
    {"-v -d", {"-v", "-d"}},
    {"only -m0", {"-m0"}},
};

TEST(ArgumentScan, ArgumentsThatCallForTheUsageTextReadNothing)
{
    const Tracks tracks;
    for (const UsageCase& c : usage_cases) {
        SCOPED_TRACE(c.name);
        // Standard input holds a track too: it must not be read either.
        const ToolRun run = run_tool(resolve(c.args, tracks), tracks.a);
        EXPECT_EQ(run.out, std::string(banner) + usage_text);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    ReferenceOptions options;
    std::vector<std::string> tracks;  // "A", "B"; empty: A on standard input
};

const RunCase run_cases[] = {
    {"a file", {"A"}, {8, false, false}, {"A"}},
    {"-m0", {"-m0", "A"}, {0, false, false}, {"A"}},
    {"-m40", {"-m40", "A"}, {40, false, false}, {"A"}},
    {"-m7x gives 7", {"-m7x", "A"}, {7, false, false}, {"A"}},
    {"-mx gives 0", {"-mx", "A"}, {0, false, false}, {"A"}},
    {"-m alone keeps 8", {"-m", "A"}, {8, false, false}, {"A"}},
    {"-m alone keeps the value before", {"-m3", "-m", "A"}, {3, false, false}, {"A"}},
    {"-m with a blank", {"-m 2", "A"}, {2, false, false}, {"A"}},
    {"-vd is verbose only", {"-vd", "A", "B"}, {8, true, false}, {"A", "B"}},
    {"-dv is summary only", {"-dv", "A", "B"}, {8, false, true}, {"A", "B"}},
    {"-v -d", {"-v", "-d", "A", "B"}, {8, true, true}, {"A", "B"}},
    {"options after the files", {"B", "A", "-m1", "-d"}, {1, false, true}, {"B", "A"}},
    {"-d with one file", {"-d", "A"}, {8, false, true}, {"A"}},
    {"the same file twice", {"-d", "-m0", "B", "B"}, {0, false, true}, {"B", "B"}},
    {"--", {"--"}, {8, false, false}, {}},
    {"--x counts as --", {"--x"}, {8, false, false}, {}},
    {"-d with -- prints no conclusion", {"-d", "--"}, {8, false, false}, {}},
    {"-v and -m2 with --", {"-v", "--", "-m2"}, {2, true, false}, {}},
};

TEST(ArgumentScan, OptionsShowInTheRun)
{
    const Tracks tracks;
    for (const RunCase& c : run_cases) {
        SCOPED_TRACE(c.name);
        const bool from_stdin = c.tracks.empty();
        const ReferenceRun expected = from_stdin
                                          ? reference_stdin_run(tracks.a, c.options)
                                          : reference_run(resolve(c.tracks, tracks), c.options);
        const ToolRun run =
            run_tool(resolve(c.args, tracks), from_stdin ? tracks.a : std::string());
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err, expected.err);
        EXPECT_EQ(run.status, 0);
        const bool concluded = run.out.find("Final Conclusion:") != std::string::npos;
        EXPECT_EQ(concluded, c.options.summary);
    }
}

TEST(ArgumentScan, AnEmptyArgumentIsAFileThatCannotBeOpened)
{
    const ToolRun run = run_tool({""});
    EXPECT_EQ(run.out, std::string(banner) + "error:\tcan\tnot\topen file \n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace tonarium::test
