#include "picture/picture_labels.h"

#include <gtest/gtest.h>

#include <limits>

namespace tonarium {
namespace {

std::optional<ContentProfile> content(bool silent, std::optional<double> bandwidth, bool wall)
{
    ContentProfile c;
    c.silent = silent;
    c.peak_dbfs = silent ? -std::numeric_limits<double>::infinity() : -3.0;
    c.bandwidth_hz = bandwidth;
    c.wall = wall;
    return c;
}

TEST(PictureLabels, NameWhereTheContentStopsAndKeepMarksWithinIt)
{
    constexpr double nyquist = 22050.0;
    struct Case {
        std::optional<ContentProfile> content;
        const char* caption;
        bool line;       // drawn at the row where the content stops
        double inside;   // a mark here is drawn
        double outside;  // and here not; 0 for no such frequency
    };
    const Case cases[] = {
        {std::nullopt, "", false, 30000.0, 0.0},
        {content(true, std::nullopt, false), "digital silence", false, -1.0, 100.0},
        {content(false, std::nullopt, false), "", false, 30000.0, 0.0},
        {content(false, 10700.0, true), "content stops at 10.7 kHz, wall", true, 11200.0, 11201.0},
        {content(false, 12000.0, false), "content stops at 12.0 kHz", true, 12500.0, 17500.0},
        {content(false, 21800.0, false), "no wall, content to 21.8 kHz", false, 22050.0, 0.0},
        // A steep filter just below the top is still a wall worth its line.
        {content(false, 21800.0, true), "content stops at 21.8 kHz, wall", true, 21934.0, 22400.0},
    };
    for (const Case& c : cases) {
        PictureLabels labels;
        labels.content = c.content;
        EXPECT_EQ(content_caption(labels, nyquist), c.caption);
        EXPECT_EQ(content_stops_below(labels, nyquist), c.line) << c.caption;
        if (c.inside > 0.0) {
            EXPECT_TRUE(within_content(labels, c.inside)) << c.caption << ", " << c.inside;
        }
        if (c.outside > 0.0) {
            EXPECT_FALSE(within_content(labels, c.outside)) << c.caption << ", " << c.outside;
        }
    }
}

TEST(PictureLabels, TheModelIsSecondaryTextOnlyWhereItGaveAVerdict)
{
    const struct {
        Verdict verdict;
        int percent;
        const char* caption;
    } cases[] = {
        {Verdict::mpeg, 94, "model: MPEG 94%"},
        {Verdict::cdda, 100, "model: CDDA 100%"},
        {Verdict::unknown, -1, "model: unknown"},
        {Verdict::lossy, -1, ""},
        {Verdict::error, -1, ""},
    };
    for (const auto& c : cases) {
        PictureLabels labels;
        labels.verdict = c.verdict;
        labels.percent = c.percent;
        EXPECT_EQ(model_caption(labels), c.caption);
    }
}

}  // namespace
}  // namespace tonarium
