#include "scorer/neural_scorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "scorer/scorer_parameters.h"

namespace tonarium {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Far outside every input scaler's range: the largest saturation distance is
// below 20000 Hz, and the frequencies sit near 12000 to 19000 Hz.
constexpr double far_above = 1e6;
constexpr double far_below = -1e6;

SampleRow features_all(double value)
{
    SampleRow row;
    for (std::size_t i = 0; i < 8; ++i)
        row.values[i] = value;
    return row;
}

SampleRow features_at_offsets(int stage)
{
    const ScorerParameters& set = scorer_parameter_sets[static_cast<std::size_t>(stage)];
    SampleRow row;
    for (std::size_t i = 0; i < set.input_scalers.size(); ++i)
        row.values[i] = set.input_scalers[i].offset;
    return row;
}

// Each input halfway to saturation, alternately above and below its offset, so
// that no two normalised inputs are alike and no hidden unit sees zeros.
SampleRow features_inside_range(int stage)
{
    const ScorerParameters& set = scorer_parameter_sets[static_cast<std::size_t>(stage)];
    SampleRow row;
    for (std::size_t i = 0; i < set.input_scalers.size(); ++i) {
        const double towards = (i % 2 == 0 ? 0.5 : -0.3) + 0.05 * static_cast<double>(i);
        row.values[i] = set.input_scalers[i].offset + towards / set.input_scalers[i].scale;
    }
    return row;
}

TEST(ScaleClipped, LimitsToPlusMinusOneAndLetsNanThrough)
{
    struct Case {
        const char* name;
        double x;
        double expected;
    };
    const FeatureScaler scaler{10.0, 0.5};
    const Case cases[] = {
        {"at the offset", 10.0, 0.0},     {"inside", 11.0, 0.5},
        {"on the lower edge", 8.0, -1.0}, {"on the upper edge", 12.0, 1.0},
        {"far above", far_above, 1.0},    {"far below", far_below, -1.0},
        {"+infinity", infinity, 1.0},     {"-infinity", -infinity, -1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_clipped(c.x, scaler), c.expected) << c.name;
    // A NaN must not be turned into a saturated input (as fmin/fmax would do).
    EXPECT_TRUE(std::isnan(scale_clipped(not_a_number, scaler)));
}

TEST(ScaleValue, IsNotLimited)
{
    const FeatureScaler scaler{10.0, 0.5};
    EXPECT_EQ(scale_value(20.0, scaler), 5.0);
    EXPECT_EQ(scale_value(0.0, scaler), -5.0);
    EXPECT_EQ(scale_value(-infinity, scaler), -infinity);
}

TEST(NeuronOutput, SumsFromZeroInAscendingIndexOrder)
{
    // 1 + 2^53 rounds back to 2^53, so the ascending sum is 0 while any order that
    // adds the 1 last gives 1.
    const double big = 9007199254740992.0;
    NetworkNeuron unit{};
    unit.weights = {1.0, 1.0, 1.0};
    unit.weight_count = 3;
    SampleRow row;
    row.values[0] = 1.0;
    row.values[1] = big;
    row.values[2] = -big;
    EXPECT_EQ(neuron_output(row, unit), 0.0);

    // Starting from +0.0 makes a sum of negative zeros +0.0; starting from the
    // first product would leave -0.0.
    unit.weights = {-1.0, -1.0, -1.0};
    const double zero_sum = neuron_output(features_all(0.0), unit);
    EXPECT_EQ(zero_sum, 0.0);
    EXPECT_FALSE(std::signbit(zero_sum));
}

TEST(NeuronOutput, ReadsOnlyTheWeightsInUse)
{
    NetworkNeuron unit{};
    unit.weights.fill(1.0);
    unit.weight_count = 3;
    SampleRow row;
    for (std::size_t k = 0; k < row.values.size(); ++k)
        row.values[k] = static_cast<double>(k + 1);
    row.values[3] = not_a_number;
    EXPECT_EQ(neuron_output(row, unit), 6.0);
}

TEST(LayerOperations, WriteOnlyTheirOwnColumn)
{
    constexpr double untouched = 7.25;
    constexpr std::size_t column = 5;
    const FeatureScaler scaler{1.0, 4.0};
    NetworkNeuron unit{};
    unit.weights = {2.0, 3.0};
    unit.weight_count = 2;
    SampleRow input;
    input.values[0] = 1.0;
    input.values[1] = -1.0;
    input.values[column] = 1.5;

    struct Case {
        const char* name;
        double expected;
        SampleRow output;
    };
    SampleRow prefilled;
    prefilled.values.fill(untouched);
    Case cases[] = {{"scale_column_clipped", 1.0, prefilled},
                    {"scale_column", 2.0, prefilled},
                    {"neuron_column", -1.0, prefilled}};
    scale_column_clipped(input, static_cast<int>(column), scaler, cases[0].output);
    scale_column(input, static_cast<int>(column), scaler, cases[1].output);
    neuron_column(input, unit, cases[2].output, static_cast<int>(column));

    for (const Case& c : cases) {
        for (std::size_t k = 0; k < c.output.values.size(); ++k) {
            const double expected = k == column ? c.expected : untouched;
            EXPECT_EQ(c.output.values[k], expected) << c.name << ", column " << k;
        }
    }
}

struct StageCase {
    int stage;
    double at_offsets;
    double all_inputs_plus_one;
    double all_inputs_minus_one;
};

// The reference scores of the two trained networks, to three decimals.
constexpr StageCase stage_cases[] = {
    {0, -0.405, -0.733, -0.076},
    {1, -0.459, 0.726, -1.645},
};
constexpr double three_decimals = 0.0005;

TEST(ScoreStage, MatchesReferenceScoresOfBothNetworks)
{
    for (const StageCase& c : stage_cases) {
        EXPECT_NEAR(score_stage(features_at_offsets(c.stage), c.stage), c.at_offsets,
                    three_decimals)
            << "stage " << c.stage << ", features at the offsets";
        EXPECT_NEAR(score_stage(features_all(far_above), c.stage), c.all_inputs_plus_one,
                    three_decimals)
            << "stage " << c.stage << ", features far above";
        EXPECT_NEAR(score_stage(features_all(far_below), c.stage), c.all_inputs_minus_one,
                    three_decimals)
            << "stage " << c.stage << ", features far below";
    }
}

TEST(ScoreStage, InfiniteFeaturesSaturateLikeFarOutliers)
{
    for (const StageCase& c : stage_cases) {
        EXPECT_EQ(score_stage(features_all(infinity), c.stage),
                  score_stage(features_all(far_above), c.stage))
            << "stage " << c.stage;
        EXPECT_EQ(score_stage(features_all(-infinity), c.stage),
                  score_stage(features_all(far_below), c.stage))
            << "stage " << c.stage;
    }
}

TEST(ScoreStage, NanInAnyFeatureGivesNanScore)
{
    for (const StageCase& c : stage_cases) {
        for (std::size_t i = 0; i < 8; ++i) {
            SampleRow features = features_inside_range(c.stage);
            features.values[i] = not_a_number;
            EXPECT_TRUE(std::isnan(score_stage(features, c.stage)))
                << "stage " << c.stage << ", NaN in feature " << i;
        }
    }
}

TEST(ScoreStage, ReadsOnlyTheEightFeatures)
{
    for (const StageCase& c : stage_cases) {
        const SampleRow features = features_inside_range(c.stage);
        SampleRow with_tail = features;
        for (std::size_t k = 8; k < with_tail.values.size(); ++k)
            with_tail.values[k] = not_a_number;
        EXPECT_EQ(score_stage(with_tail, c.stage), score_stage(features, c.stage))
            << "stage " << c.stage;
    }
}

// The network layer by layer, each layer in a row of its own. If the forward
// pass wrote activations over the normalised inputs before the last hidden unit
// had read them, units 1 to 19 would see activations and the scores would differ.
double score_with_separate_layers(const SampleRow& features, int stage)
{
    const ScorerParameters& set = scorer_parameter_sets[static_cast<std::size_t>(stage)];
    SampleRow inputs;
    for (std::size_t i = 0; i < 8; ++i)
        inputs.values[i] = scale_clipped(features.values[i], set.input_scalers[i]);
    SampleRow activations;
    for (std::size_t j = 0; j < 20; ++j) {
        const double sum = neuron_output(inputs, set.hidden_units[j]);
        activations.values[j] = scale_clipped(sum, set.hidden_scalers[j]);
    }
    return scale_value(neuron_output(activations, set.output_unit), set.output_scaler);
}

TEST(ScoreStage, EveryHiddenUnitSeesTheNormalisedInputs)
{
    for (const StageCase& c : stage_cases) {
        const SampleRow rows[] = {features_at_offsets(c.stage), features_inside_range(c.stage)};
        for (const SampleRow& features : rows) {
            EXPECT_EQ(score_stage(features, c.stage), score_with_separate_layers(features, c.stage))
                << "stage " << c.stage << ", feature 0 = " << features.values[0];
        }
    }
}

}  // namespace
}  // namespace tonarium
