// Guards against a slip in the built-in parameter sets. The checks state what
// the trained numbers are known to look like, not the numbers themselves, so a
// dropped sign, a wrong exponent or a value in the wrong row shows up without
// the test repeating the tables.
#include "scorer/scorer_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tonarium {
namespace {

struct SetCase {
    int stage;
    double lowest_weight;
    double highest_weight;
    double lowest_activation_at_offsets;
    double highest_activation_at_offsets;
    double largest_score;
    // Inputs whose weights change sign from unit to unit.
    bool mixed_signs[8];
};

constexpr SetCase set_cases[] = {
    {0, -85.0, 52.0, -0.26, -0.17, 3.7, {false, false, false, false, true, false, false, false}},
    {1, -83.0, 99.0, -0.33, -0.15, 6.7, {false, true, false, false, true, false, false, false}},
};

const ScorerParameters& set_of(const SetCase& c)
{
    return scorer_parameter_sets[static_cast<std::size_t>(c.stage)];
}

TEST(ScorerParameters, WeightsAreWholeNumbersInTheTrainedRange)
{
    for (const SetCase& c : set_cases) {
        const ScorerParameters& set = set_of(c);
        double lowest = 0.0;
        double highest = 0.0;
        auto check = [&](double weight, const char* unit, std::size_t j, std::size_t k) {
            EXPECT_EQ(weight, std::trunc(weight))
                << "stage " << c.stage << ", " << unit << " " << j << ", weight " << k;
            lowest = std::min(lowest, weight);
            highest = std::max(highest, weight);
        };
        for (std::size_t j = 0; j < set.hidden_units.size(); ++j) {
            for (std::size_t k = 0; k < 8; ++k)
                check(set.hidden_units[j].weights[k], "hidden unit", j, k);
        }
        for (std::size_t k = 0; k < 20; ++k)
            check(set.output_unit.weights[k], "output unit", 0, k);
        EXPECT_EQ(lowest, c.lowest_weight) << "stage " << c.stage;
        EXPECT_EQ(highest, c.highest_weight) << "stage " << c.stage;
    }
}

TEST(ScorerParameters, EachInputPullsAllHiddenUnitsTheSameWay)
{
    for (const SetCase& c : set_cases) {
        const ScorerParameters& set = set_of(c);
        for (std::size_t i = 0; i < 8; ++i) {
            if (c.mixed_signs[i])
                continue;
            const bool negative = set.hidden_units[0].weights[i] < 0.0;
            for (std::size_t j = 0; j < set.hidden_units.size(); ++j) {
                const double weight = set.hidden_units[j].weights[i];
                EXPECT_TRUE(weight != 0.0 && (weight < 0.0) == negative)
                    << "stage " << c.stage << ", input " << i << ", hidden unit " << j
                    << ": weight " << weight;
            }
        }
    }
}

TEST(ScorerParameters, InputsSaturateAtPlausibleDistances)
{
    // The distance from the offset at which an input reaches +-1 is 1 / scale.
    struct Range {
        const char* feature;
        double lowest_offset;
        double highest_offset;
        double nearest_saturation;
        double farthest_saturation;
    };
    constexpr double hertz_low = 12000.0;
    constexpr double hertz_high = 19000.0;
    constexpr Range ranges[8] = {
        {"hi_boundary_freq", hertz_low, hertz_high, 5000.0, 20000.0},
        {"lo_boundary_freq", hertz_low, hertz_high, 5000.0, 20000.0},
        {"hi_cut_freq", hertz_low, hertz_high, 5000.0, 20000.0},
        {"lo_cut_freq", hertz_low, hertz_high, 5000.0, 20000.0},
        {"max_probable_boundary_freq", hertz_low, hertz_high, 5000.0, 20000.0},
        {"phase_nonlinearity", 1.1, 1.3, 2.3, 2.45},
        {"boundary_total_ratio", 0.5, 0.65, 0.7, 0.85},
        {"cut_total_ratio", 0.5, 0.65, 0.7, 0.85},
    };
    for (const SetCase& c : set_cases) {
        for (std::size_t i = 0; i < 8; ++i) {
            const FeatureScaler& scaler = set_of(c).input_scalers[i];
            const Range& r = ranges[i];
            EXPECT_GE(scaler.offset, r.lowest_offset) << "stage " << c.stage << ", " << r.feature;
            EXPECT_LE(scaler.offset, r.highest_offset) << "stage " << c.stage << ", " << r.feature;
            EXPECT_GE(1.0 / scaler.scale, r.nearest_saturation)
                << "stage " << c.stage << ", " << r.feature;
            EXPECT_LE(1.0 / scaler.scale, r.farthest_saturation)
                << "stage " << c.stage << ", " << r.feature;
        }
    }
    const FeatureScaler& stage_0 = scorer_parameter_sets[0].input_scalers[4];
    const FeatureScaler& stage_1 = scorer_parameter_sets[1].input_scalers[4];
    EXPECT_EQ(stage_0.offset, stage_1.offset) << "max_probable_boundary_freq is shared";
    EXPECT_EQ(stage_0.scale, stage_1.scale) << "max_probable_boundary_freq is shared";
}

TEST(ScorerParameters, NoHiddenUnitSaturatesAtTheOffsets)
{
    // With every input at 0 each hidden sum is 0, and activation j is
    // -offset * scale of hidden scaler j.
    for (const SetCase& c : set_cases) {
        const ScorerParameters& set = set_of(c);
        for (std::size_t j = 0; j < set.hidden_scalers.size(); ++j) {
            const double activation = scale_clipped(0.0, set.hidden_scalers[j]);
            EXPECT_GE(activation, c.lowest_activation_at_offsets)
                << "stage " << c.stage << ", hidden unit " << j;
            EXPECT_LE(activation, c.highest_activation_at_offsets)
                << "stage " << c.stage << ", hidden unit " << j;
        }
    }
}

TEST(ScorerParameters, ScoreBoundMatchesTheOutputLayer)
{
    // The largest score magnitude, reached when every hidden unit saturates
    // towards its output weight, is (sum of |weights| + |offset|) * scale.
    for (const SetCase& c : set_cases) {
        const ScorerParameters& set = set_of(c);
        double total = 0.0;
        for (std::size_t j = 0; j < 20; ++j)
            total += std::fabs(set.output_unit.weights[j]);
        const double bound =
            (total + std::fabs(set.output_scaler.offset)) * set.output_scaler.scale;
        EXPECT_NEAR(bound, c.largest_score, 0.05) << "stage " << c.stage;
    }
}

TEST(ScorerParameters, FirstHiddenUnitOfStageZeroAtFullInputs)
{
    SampleRow inputs;
    for (std::size_t i = 0; i < 8; ++i)
        inputs.values[i] = 1.0;
    const ScorerParameters& set = scorer_parameter_sets[0];
    const double sum = neuron_output(inputs, set.hidden_units[0]);
    EXPECT_EQ(sum, -29.0);
    EXPECT_NEAR(scale_clipped(sum, set.hidden_scalers[0]), -0.417, 0.0005);
}

}  // namespace
}  // namespace tonarium
