// The argument scan, in-process: flags, detect mode, track list
// and the arguments that call for the usage text.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonarium {
namespace {

constexpr auto run = ParseOutcome::run;
constexpr auto usage = ParseOutcome::show_usage;

ParseOutcome parse(const std::vector<std::string>& args, Options& options)
{
    std::vector<const char*> argv{"tonarium"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), options);
}

struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    ParseOutcome outcome;
    // Checked only when the outcome is run:
    bool verbose = false;
    bool summary = false;
    int detect_mode = 8;
    bool read_from_stdin = false;
    std::vector<std::string> tracks = {};
};

const std::string long_name(1500, 'n');

const ParseCase parse_cases[] = {
    {"no arguments", {}, usage},
    {"-h", {"-h"}, usage},
    {"-h with more after it", {"-help", "a.wav"}, usage},
    {"a file, then -h", {"a.wav", "-h"}, usage},
    {"unknown option", {"-x", "a.wav"}, usage},
    {"unknown option in capitals", {"-V", "a.wav"}, usage},
    {"lone -", {"-"}, usage},
    {"lone - between files", {"a.wav", "-", "b.wav"}, usage},
    {"only -v", {"-v"}, usage},
    {"only -d", {"-d"}, usage},
    {"-v and -d", {"-v", "-d"}, usage},
    {"only -m0", {"-m0"}, usage},
    {"-- with a file after it", {"--", "a.wav"}, usage},
    {"-- with a file before it", {"a.wav", "--"}, usage},
    {"--x with a file", {"--x", "a.wav"}, usage},

    {"a file", {"a.wav"}, run, false, false, 8, false, {"a.wav"}},
    {"files in order, repeats kept",
     {"b.wav", "a.wav", "b.wav"},
     run,
     false,
     false,
     8,
     false,
     {"b.wav", "a.wav", "b.wav"}},
    {"-v", {"-v", "a.wav"}, run, true, false, 8, false, {"a.wav"}},
    {"-d", {"-d", "a.wav"}, run, false, true, 8, false, {"a.wav"}},
    {"-vd is verbose only", {"-vd", "a.wav"}, run, true, false, 8, false, {"a.wav"}},
    {"-dv is summary only", {"-dv", "a.wav"}, run, false, true, 8, false, {"a.wav"}},
    {"-verbose", {"-verbose", "a.wav"}, run, true, false, 8, false, {"a.wav"}},
    {"options after the files count too",
     {"a.wav", "-d", "-v", "-m3"},
     run,
     true,
     true,
     3,
     false,
     {"a.wav"}},
    {"repeated flags", {"-v", "-v", "-d", "-d", "a.wav"}, run, true, true, 8, false, {"a.wav"}},
    {"an empty argument is a file name", {""}, run, false, false, 8, false, {""}},
    {"a name beginning with +", {"+a.wav"}, run, false, false, 8, false, {"+a.wav"}},
    {"a name of 1500 characters is kept whole",
     {long_name},
     run,
     false,
     false,
     8,
     false,
     {long_name}},

    {"--", {"--"}, run, false, false, 8, true},
    {"--x counts as --", {"--x"}, run, false, false, 8, true},
    {"--- counts as --", {"---"}, run, false, false, 8, true},
    {"-- twice", {"--", "--"}, run, false, false, 8, true},
    {"-- with -v, -d and -m2", {"-v", "--", "-d", "-m2"}, run, true, true, 2, true},

    {"-m0", {"-m0", "a.wav"}, run, false, false, 0, false, {"a.wav"}},
    {"-m40", {"-m40", "a.wav"}, run, false, false, 40, false, {"a.wav"}},
    {"-m41", {"-m41", "a.wav"}, usage},
    {"-m-1 (negative values print the usage text)", {"-m-1", "a.wav"}, usage},
    {"-m-40", {"-m-40", "a.wav"}, usage},
    {"-m-0 is 0", {"-m-0", "a.wav"}, run, false, false, 0, false, {"a.wav"}},
    {"-m99999999999999999999 (beyond long)", {"-m99999999999999999999", "a.wav"}, usage},
    {"-m-99999999999999999999", {"-m-99999999999999999999", "a.wav"}, usage},
    {"-m2147483648 (beyond int)", {"-m2147483648", "a.wav"}, usage},
    {"-m4294967336 (2^32 + 40)", {"-m4294967336", "a.wav"}, usage},
    {"-m-4294967295 (2^32 - 1 below 0)", {"-m-4294967295", "a.wav"}, usage},
    {"-m7x gives 7", {"-m7x", "a.wav"}, run, false, false, 7, false, {"a.wav"}},
    {"-mx gives 0", {"-mx", "a.wav"}, run, false, false, 0, false, {"a.wav"}},
    {"-m- gives 0", {"-m-", "a.wav"}, run, false, false, 0, false, {"a.wav"}},
    {"-m0x10 is read in decimal", {"-m0x10", "a.wav"}, run, false, false, 0, false, {"a.wav"}},
    {"-m007", {"-m007", "a.wav"}, run, false, false, 7, false, {"a.wav"}},
    {"-m+7", {"-m+7", "a.wav"}, run, false, false, 7, false, {"a.wav"}},
    {"leading blanks", {"-m \t 12", "a.wav"}, run, false, false, 12, false, {"a.wav"}},
    {"-m alone keeps the default", {"-m", "a.wav"}, run, false, false, 8, false, {"a.wav"}},
    {"-m alone keeps the value before",
     {"-m5", "-m", "a.wav"},
     run,
     false,
     false,
     5,
     false,
     {"a.wav"}},
    {"the last -m wins", {"-m0", "a.wav", "-m40"}, run, false, false, 40, false, {"a.wav"}},
    {"-m41 after a good value", {"-m3", "-m41", "a.wav"}, usage},
    {"-m50 after a file", {"a.wav", "-m50"}, usage},
    {"-m followed by a separate number", {"-m", "7"}, run, false, false, 8, false, {"7"}},
};

TEST(CommandLine, ScansOptionsAndTrackNames)
{
    for (const ParseCase& c : parse_cases) {
        SCOPED_TRACE(c.name);
        Options options;
        ASSERT_EQ(parse(c.args, options), c.outcome);
        if (c.outcome != run)
            continue;
        EXPECT_EQ(options.verbose, c.verbose);
        EXPECT_EQ(options.summary, c.summary);
        EXPECT_EQ(options.detect_mode, c.detect_mode);
        EXPECT_EQ(options.read_from_stdin, c.read_from_stdin);
        EXPECT_EQ(options.tracks, c.tracks);
    }
}

TEST(CommandLine, StartsFromTheDocumentedDefaults)
{
    const Options options;
    EXPECT_FALSE(options.verbose);
    EXPECT_FALSE(options.summary);
    EXPECT_EQ(options.detect_mode, 8);
    EXPECT_FALSE(options.read_from_stdin);
    EXPECT_TRUE(options.tracks.empty());
}

TEST(CommandLine, AppendTrackAddsAtTheEnd)
{
    Options options;
    append_track(options, "first.wav");
    append_track(options, long_name.c_str());
    append_track(options, "");
    EXPECT_EQ(options.tracks, (std::vector<std::string>{"first.wav", long_name, ""}));
}

}  // namespace
}  // namespace tonarium
