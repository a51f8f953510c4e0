#include "likelihood/likelihood_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "likelihood/likelihood_tables.h"

namespace tonarium {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t mpeg = 0;
constexpr std::int32_t cdda = 1;

// The score in the middle of bin i, clear of rounding at the bin edges.
double score_in_bin(int i)
{
    return (static_cast<double>(i) + 0.5) * 2.0 / 201.0 - 1.0;
}

// The score where bin i begins.
double bin_edge(int i)
{
    return static_cast<double>(i) * 2.0 / 201.0 - 1.0;
}

TEST(LikelihoodIndex, BinsScoresAndLimitsToZeroTo200)
{
    struct Case {
        const char* name;
        double score;
        int expected;
    };
    const Case cases[] = {
        {"-1", -1.0, 0},
        {"0 (100.5 truncated)", 0.0, 100},
        {"-1.5", -1.5, 0},
        {"NaN", not_a_number, 0},
        {"-infinity", -infinity, 0},
        {"far beyond int, negative", -1e300, 0},
        {"just below the first bin", -1.0 - 1e-9, 0},
        {"just below the bin 125 edge", bin_edge(125) - 1e-9, 124},
        {"just above the bin 125 edge", bin_edge(125) + 1e-9, 125},
        {"just below the bin 101 edge", bin_edge(101) - 1e-9, 100},
        {"just above the bin 101 edge", bin_edge(101) + 1e-9, 101},
        {"just below the bin 200 edge", bin_edge(200) - 1e-9, 199},
        {"just above the bin 200 edge", bin_edge(200) + 1e-9, 200},
        {"1", 1.0, 200},
        {"5", 5.0, 200},
        {"+infinity", infinity, 200},
        {"far beyond int, positive", 1e300, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(likelihood_index(c.score), c.expected) << "score " << c.name;
}

TEST(LikelihoodLookup, ReadsTheBinOfTheScore)
{
    struct Case {
        const char* name;
        double score;
        std::size_t entry;
    };
    // Bin 200 has no entry of its own and reads the last one.
    const Case cases[] = {
        {"-1.5", -1.5, 0}, {"NaN", not_a_number, 0}, {"middle of bin 57", score_in_bin(57), 57},
        {"0", 0.0, 100},   {"1", 1.0, 199},          {"+infinity", infinity, 199},
    };
    for (std::int32_t stage = 0; stage < 2; ++stage) {
        const auto s = static_cast<std::size_t>(stage);
        for (const Case& c : cases) {
            EXPECT_EQ(lookup_cdda_likelihood(c.score, stage),
                      cdda_likelihood_tables[s].values[c.entry])
                << "stage " << stage << ", score " << c.name;
            EXPECT_EQ(lookup_mpeg_likelihood(c.score, stage),
                      mpeg_likelihood_tables[s].values[c.entry])
                << "stage " << stage << ", score " << c.name;
        }
    }
}

TEST(ClassifyStage, DecidesCddaBelowEachStagesCrossoverAndMpegAbove)
{
    // Stage 0 calls bins 0-124 CDDA, stage 1 bins 0-100; all higher bins, 200
    // included, are MPEG.
    const int last_cdda_bin[2] = {124, 100};
    for (std::int32_t stage = 0; stage < 2; ++stage) {
        for (int bin = 0; bin <= 200; ++bin) {
            const double score = score_in_bin(bin);
            ASSERT_EQ(likelihood_index(score), bin);
            const StageClass s = classify_stage(score, stage);
            const std::int32_t class_code = s.class_code;
            const double probability = s.probability;
            const std::int32_t expected = bin <= last_cdda_bin[stage] ? cdda : mpeg;
            EXPECT_EQ(class_code, expected) << "stage " << stage << ", bin " << bin;
            EXPECT_EQ(s.cdda_likelihood, lookup_cdda_likelihood(score, stage))
                << "stage " << stage << ", bin " << bin;
            EXPECT_EQ(s.mpeg_likelihood, lookup_mpeg_likelihood(score, stage))
                << "stage " << stage << ", bin " << bin;
            // An MPEG call needs at least twice the CDDA density; a CDDA call may
            // carry little more than one third.
            if (class_code == mpeg)
                EXPECT_GE(probability, 2.0 / 3.0) << "stage " << stage << ", bin " << bin;
            else
                EXPECT_GT(probability, 1.0 / 3.0) << "stage " << stage << ", bin " << bin;
            EXPECT_LE(probability, 1.0) << "stage " << stage << ", bin " << bin;
        }
    }
}

TEST(ClassifyStage, ReportsTheDecidedClassShareAndBothLikelihoods)
{
    struct Case {
        const char* name;
        std::int32_t stage;
        double score;
        std::int32_t class_code;
        double cdda_likelihood;
        double mpeg_likelihood;
        double probability;
    };
    const Case cases[] = {
        {"stage 0, bin 124: CDDA on a minority density", 0, bin_edge(125) - 1e-9, cdda, 0.387124,
         0.689515, 0.387124 / (0.387124 + 0.689515)},
        {"stage 0, bin 125: MPEG", 0, bin_edge(125) + 1e-9, mpeg, 0.264874, 0.745421,
         0.745421 / (0.264874 + 0.745421)},
        {"stage 1, score 0", 1, 0.0, cdda, 0.295818, 0.390502, 0.295818 / (0.295818 + 0.390502)},
        {"stage 0, bin 0: only CDDA density", 0, -1.0, cdda, 0.346374, 0.0, 1.0},
        {"stage 0, bin 135: only MPEG density", 0, score_in_bin(135), mpeg, 0.0, 12.0945, 1.0},
        {"stage 1, NaN score: bin 0", 1, not_a_number, cdda, 0.256376, 0.0, 1.0},
        {"stage 1, score 5: bin 200", 1, 5.0, mpeg, 0.0, 0.0177501, 1.0},
    };
    for (const Case& c : cases) {
        const StageClass s = classify_stage(c.score, c.stage);
        EXPECT_EQ(s.class_code, c.class_code) << c.name;
        EXPECT_EQ(s.cdda_likelihood, c.cdda_likelihood) << c.name;
        EXPECT_EQ(s.mpeg_likelihood, c.mpeg_likelihood) << c.name;
        EXPECT_EQ(s.probability, c.probability) << c.name;
    }
}

}  // namespace
}  // namespace tonarium
