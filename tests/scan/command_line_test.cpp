// The scanner's command line, parsed in-process: defaults, spellings and
// what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_options.h"

namespace tonarium {
namespace {

TEST(ScanCommandLine, DefaultsAndSpellings)
{
    const ParsedCommandLine plain = parse_scan_command_line({"Music"}, 6);
    ASSERT_EQ(plain.action, ParseAction::run);
    EXPECT_EQ(plain.options.paths, std::vector<std::string>{"Music"});
    EXPECT_EQ(plain.options.detect_mode, 8);
    EXPECT_EQ(plain.options.jobs, 6u);
    EXPECT_EQ(plain.options.format, OutputFormat::text);
    EXPECT_EQ(plain.options.output, "");
    EXPECT_FALSE(plain.options.quiet);
    EXPECT_EQ(parse_scan_command_line({"x"}, 0).options.jobs, 1u);  // cores unknown

    const ParsedCommandLine full =
        parse_scan_command_line({"-m8", "a", "--jobs=3", "--format", "csv", "-o", "out.csv", "-q",
                                 "b", "--files-from", "list", "--", "-odd.flac"},
                                2);
    ASSERT_EQ(full.action, ParseAction::run) << full.text;
    EXPECT_EQ(full.options.paths, (std::vector<std::string>{"a", "b", "-odd.flac"}));
    EXPECT_EQ(full.options.detect_mode, 8);
    EXPECT_EQ(full.options.jobs, 3u);
    EXPECT_EQ(full.options.format, OutputFormat::csv);
    EXPECT_EQ(full.options.output, "out.csv");
    EXPECT_EQ(full.options.files_from, "list");
    EXPECT_TRUE(full.options.quiet);

    EXPECT_EQ(parse_scan_command_line({"--mode", "40", "--format=json", "x"}, 1).options.format,
              OutputFormat::json);
    EXPECT_EQ(parse_scan_command_line({"--files-from", "-"}, 1).action, ParseAction::run);
}

TEST(ScanCommandLine, JobsZeroIsOneJobPerCore)
{
    EXPECT_EQ(parse_scan_command_line({"-j", "0", "x"}, 6).options.jobs, 6u);
    EXPECT_EQ(parse_scan_command_line({"-j", "0", "x"}, 0).options.jobs, 1u);
    EXPECT_EQ(parse_scan_command_line({"-j", "3", "x"}, 6).options.jobs, 3u);
}

TEST(ScanCommandLine, RefusesWhatItCannotUse)
{
    const std::vector<std::vector<std::string>> refused{
        {},
        {"-q"},
        {"--bogus", "x"},
        {"-x", "x"},
        {"-m", "41", "x"},
        {"-m", "-1", "x"},
        {"-m", "2.5", "x"},
        {"-j", "-1", "x"},
        {"-j", "many", "x"},
        {"--format", "xml", "x"},
        {"-o"},
    };
    for (const auto& args : refused) {
        const ParsedCommandLine parsed = parse_scan_command_line(args, 2);
        EXPECT_EQ(parsed.action, ParseAction::usage_error) << testing::PrintToString(args);
        EXPECT_NE(parsed.text.find("--help"), std::string::npos) << parsed.text;
    }
}

TEST(ScanCommandLine, HelpAndVersionWinOverEverythingElse)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"x", "--help"}, {"--bogus-after", "-h"}}) {
        const ParsedCommandLine parsed = parse_scan_command_line(args, 2);
        EXPECT_EQ(parsed.action, ParseAction::show_text) << testing::PrintToString(args);
        EXPECT_NE(parsed.text.find("Exit status"), std::string::npos);
    }
    const ParsedCommandLine version = parse_scan_command_line({"--version"}, 2);
    EXPECT_EQ(version.action, ParseAction::show_text);
    EXPECT_EQ(version.text, "tonarium-scan 0.8\n");
}

}  // namespace
}  // namespace tonarium
