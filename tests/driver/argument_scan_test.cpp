// The argument scan through the executable: every argument list either
// prints the banner and the usage text and reads nothing (status 0), or runs
// the tracks with the options it names, which shows in the reports, the set
// conclusion and the progress lines (the detect mode sets their number and
// percentages, listed here as worked out by hand). An argument list that
// means the same as a plainer one must print the same bytes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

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

std::string progress(const std::vector<int>& percentages)
{
    std::string lines;
    for (int p : percentages)
        lines += "Data analysis:\t\t[" + std::to_string(p) + "%]\r";
    return lines;
}

// The progress of each track by detect mode. A holds 240000 bytes of
// samples, B 180000; after each block of 16384 bytes the skip adds
// detect_mode * 16384 (A) or detect_mode * 8192 (B), and a skip that reaches
// the end of the data makes it 100%.
std::string progress_of(const std::string& track, int detect_mode)
{
    struct Row {
        const char* track;
        int detect_mode;
        std::vector<int> percentages;
    };
    static const Row rows[] = {
        {"A", 0, {6, 13, 20, 27, 34, 40, 47, 54, 61, 68, 75, 81, 88, 95, 100}},
        {"A", 1, {13, 27, 40, 54, 68, 81, 95, 100}},
        {"A", 2, {20, 40, 61, 81, 100}},
        {"A", 3, {27, 54, 81, 100}},
        {"A", 7, {54, 100}},
        {"A", 8, {61, 100}},
        {"A", 40, {100}},
        {"B", 0, {9, 18, 27, 36, 45, 54, 63, 72, 81, 91, 100}},
        {"B", 1, {13, 27, 40, 54, 68, 81, 95, 100}},
        {"B", 8, {45, 91, 100}},
    };
    for (const Row& row : rows)
        if (track == row.track && detect_mode == row.detect_mode)
            return progress(row.percentages);
    throw std::logic_error("no progress listed for " + track + " at -m" +
                           std::to_string(detect_mode));
}

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++count;
    return count;
}

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> same_as;  // a plainer list that must print the same; empty: none
    int detect_mode;
    bool verbose;
    bool summary;
    std::vector<std::string> tracks;  // "A", "B"; empty: A on standard input
};

const RunCase run_cases[] = {
    {"a file", {"A"}, {}, 8, false, false, {"A"}},
    {"-m0", {"-m0", "A"}, {}, 0, false, false, {"A"}},
    {"-m40", {"-m40", "A"}, {}, 40, false, false, {"A"}},
    {"-m7x gives 7", {"-m7x", "A"}, {"-m7", "A"}, 7, false, false, {"A"}},
    {"-mx gives 0", {"-mx", "A"}, {"-m0", "A"}, 0, false, false, {"A"}},
    {"-m alone keeps 8", {"-m", "A"}, {"A"}, 8, false, false, {"A"}},
    {"-m alone keeps the value before", {"-m3", "-m", "A"}, {"-m3", "A"}, 3, false, false, {"A"}},
    {"-m with a blank", {"-m 2", "A"}, {"-m2", "A"}, 2, false, false, {"A"}},
    {"-v", {"-v", "A", "B"}, {}, 8, true, false, {"A", "B"}},
    {"-vd is verbose only", {"-vd", "A", "B"}, {"-v", "A", "B"}, 8, true, false, {"A", "B"}},
    {"-d", {"-d", "A", "B"}, {}, 8, false, true, {"A", "B"}},
    {"-dv is summary only", {"-dv", "A", "B"}, {"-d", "A", "B"}, 8, false, true, {"A", "B"}},
    {"-v -d", {"-v", "-d", "A", "B"}, {"-d", "-v", "A", "B"}, 8, true, true, {"A", "B"}},
    {"options after the files",
     {"B", "A", "-m1", "-d"},
     {"-m1", "-d", "B", "A"},
     1,
     false,
     true,
     {"B", "A"}},
    {"-d with one file", {"-d", "A"}, {}, 8, false, true, {"A"}},
    {"the same file twice", {"-d", "-m0", "B", "B"}, {}, 0, false, true, {"B", "B"}},
    {"--", {"--"}, {}, 8, false, false, {}},
    {"--x counts as --", {"--x"}, {"--"}, 8, false, false, {}},
    {"-d with -- prints no conclusion", {"-d", "--"}, {"--"}, 8, false, false, {}},
    {"-v and -m2 with --", {"-v", "--", "-m2"}, {"-m2", "-v", "--"}, 2, true, false, {}},
};

TEST(ArgumentScan, OptionsShowInTheRun)
{
    const Tracks tracks;
    for (const RunCase& c : run_cases) {
        SCOPED_TRACE(c.name);
        const bool from_stdin = c.tracks.empty();
        const std::string input = from_stdin ? tracks.a : std::string();
        const ToolRun run = run_tool(resolve(c.args, tracks), input);
        EXPECT_EQ(run.status, 0);

        // The tracks in order, each with its progress at the detect mode.
        const std::vector<std::string> names =
            from_stdin ? std::vector<std::string>{"A"} : c.tracks;
        std::string expected_err;
        std::string shown;
        for (const std::string& name : names) {
            expected_err += progress_of(name, c.detect_mode);
            shown += from_stdin ? "[stdin]" : name == "A" ? "[a.wav]" : "[b.wav]";
        }
        EXPECT_EQ(run.err, expected_err);
        std::string seen;
        for (std::size_t at = run.out.find("Processing file:\t"); at != std::string::npos;
             at = run.out.find("Processing file:\t", at + 1))
            seen += run.out.substr(at + 17, run.out.find('\n', at) - at - 17);
        EXPECT_EQ(seen, shown);
        EXPECT_EQ(run.out.rfind(banner, 0), 0u);

        EXPECT_EQ(count_of(run.out, "Detected average hi-boundary frequency: "),
                  c.verbose ? names.size() : 0u);
        EXPECT_EQ(count_of(run.out, "Final Conclusion:"), c.summary ? 1u : 0u);

        if (!c.same_as.empty()) {
            const ToolRun plain = run_tool(resolve(c.same_as, tracks), input);
            EXPECT_EQ(run.out, plain.out);
            EXPECT_EQ(run.err, plain.err);
            EXPECT_EQ(plain.status, 0);
        }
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
