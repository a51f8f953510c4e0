#include "driver/track_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "decision/percentage.h"
#include "driver/set_conclusion.h"

namespace tonarium {
namespace {

// Runs a printer into a memory stream and returns what it wrote.
template <typename Print>
std::string capture(Print print)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    print(out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

const std::string rule = "------------------------------------------------------------\n";

TEST(TruncatedPercentage, NeverRoundsUp)
{
    struct Case {
        double probability;
        int expected;
    };
    const Case cases[] = {
        {0.95, 94},  // stored just below 0.95; the product rounded first would give 95
        {0.999, 99}, {1.0, 100}, {0.0, 0},        {0.29, 28},  // 28.999999999999996...
        {0.57, 56},  {0.7, 69},                                // 69.999999999999995...
        {0.07, 7},                                             // stored just above 0.07
        {0.1, 10},   {0.5, 50},  {2.0 / 3.0, 66},
    };
    for (const Case& c : cases) {
        // long double holds probability * 100 exactly: the table itself is checked.
        const long double exact = static_cast<long double>(c.probability) * 100.0L;
        ASSERT_EQ(static_cast<int>(exact), c.expected) << c.probability;
        EXPECT_EQ(truncated_percentage(c.probability), c.expected) << c.probability;
    }
    EXPECT_EQ(truncated_percentage(std::nan("")), 0);
    EXPECT_EQ(truncated_percentage(HUGE_VAL), 2147483647);
}

TrackResult measured_result()
{
    TrackResult r{};
    r.hi_boundary_freq = 16012.5;
    r.lo_boundary_freq = 15901.25;
    r.hi_cut_freq = 16200.0;
    r.lo_cut_freq = 15000.0;
    r.max_probable_boundary_freq = 16100.0;
    r.phase_nonlinearity = 0.0123456789;
    r.hi_boundary_total = 8.0;
    r.lo_boundary_total = 6.0;
    r.hi_cut_total = 4.0;
    r.lo_cut_total = 1.0;
    return r;
}

TEST(TrackReport, VerdictLines)
{
    struct Case {
        const char* name;
        TrackClass verdict;
        double probability;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"phase test", TrackClass::mpeg, 0.95, "This track looks like MPEG with probability 94%\n"},
        {"MPEG", TrackClass::mpeg, 0.8, "This track looks like MPEG with probability 80%\n"},
        {"CDDA, never rounded up", TrackClass::cdda, 0.999,
         "This track looks like CDDA with probability 99%\n"},
        {"MPEG, certain", TrackClass::mpeg, 1.0,
         "This track looks like MPEG with probability 100%\n"},
        {"not qualified", TrackClass::not_qualified, 0.9,
         "Could not qualify the source of this track.\n"},
    };
    for (const Case& c : cases) {
        TrackResult r = measured_result();
        r.verdict = c.verdict;
        r.probability = c.probability;
        const std::string text =
            capture([&](std::FILE* out) { print_track_report(out, r, false); });
        EXPECT_EQ(text, "\n" + rule + c.line + "\n") << c.name;
    }
}

TEST(TrackReport, VerboseLines)
{
    TrackResult r = measured_result();
    r.verdict = TrackClass::not_qualified;
    const std::string text = capture([&](std::FILE* out) { print_track_report(out, r, true); });
    EXPECT_EQ(text,
              "Detected average hi-boundary frequency: 1.601250e+04 Hz\n"
              "Detected average lo-boundary frequency: 1.590125e+04 Hz\n"
              "Detected average hi-cut frequency: 1.620000e+04 Hz\n"
              "Detected average lo-cut frequency: 1.500000e+04 Hz\n"
              "Maximum probablis boundary frequency: 1.610000e+04 Hz\n"
              "Coefficient of\tnonlinearity of\ta phase: 1.234568e-02\n"
              "First order smothness: 7.500000e-01\n"
              "Second order smothness: 2.500000e-01\n"
              "\n" +
                  rule + "Could not qualify the source of this track.\n\n");
}

TEST(TrackReport, RatiosOverDetectorsThatNeverFired)
{
    TrackResult r{};
    r.lo_boundary_total = 3.0;  // over 0: infinity; 0 over 0: not a number
    r.verdict = TrackClass::cdda;
    r.probability = 0.5;
    const std::string text = capture([&](std::FILE* out) { print_track_report(out, r, true); });
    EXPECT_NE(text.find("First order smothness: inf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Second order smothness: -nan\n"), std::string::npos) << text;
    EXPECT_NE(text.find("This track looks like CDDA with probability 50%\n"), std::string::npos);
}

TEST(SetConclusion, Outcomes)
{
    struct Case {
        const char* name;
        double mpeg;
        double cdda;
        TrackClass code;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"MPEG, width 3", 0.75, 0.25, TrackClass::mpeg,
         "These tracks looks like MPEGs with probability  75%\n"},
        {"CDDA, width 3", 0.25, 0.75, TrackClass::cdda,
         "These tracks looks like CDDA with probability  75%\n"},
        {"CDDA, 100 fills the field", 0.0, 2.5, TrackClass::cdda,
         "These tracks looks like CDDA with probability 100%\n"},
        {"MPEG, truncated", 0.95, 0.05, TrackClass::mpeg,
         "These tracks looks like MPEGs with probability  94%\n"},
        {"exactly twice is not enough", 0.5, 0.25, TrackClass::not_qualified,
         "Could not qualify the source of these tracks.\n"},
        {"exactly twice, the other way", 0.25, 0.5, TrackClass::not_qualified,
         "Could not qualify the source of these tracks.\n"},
        {"both zero", 0.0, 0.0, TrackClass::not_qualified,
         "Could not qualify the source of these tracks.\n"},
        {"not a number", std::nan(""), 1.0, TrackClass::not_qualified,
         "Could not qualify the source of these tracks.\n"},
        {"no track judged", 1.0, 1.0, TrackClass::not_qualified,
         "Could not qualify the source of these tracks.\n"},
    };
    for (const Case& c : cases) {
        SetEvidence set;
        set.set_score_mpeg = c.mpeg;
        set.set_score_cdda = c.cdda;
        double probability = -1.0;
        EXPECT_EQ(conclude_set(set, probability), c.code) << c.name;
        if (c.code != TrackClass::not_qualified) {
            EXPECT_GT(probability, 2.0 / 3.0) << c.name;
        }
        const std::string text = capture([&](std::FILE* out) { print_set_conclusion(out, set); });
        EXPECT_EQ(text, rule + "Final Conclusion:\n" + rule + c.line + "\n") << c.name;
    }
}

}  // namespace
}  // namespace tonarium
