// The small feed-forward network behind each stage of the decision cascade:
// 8 track features -> 20 saturating hidden units -> one unnormalised score.
#pragma once

#include <array>
#include <cstdint>

namespace tonarium {

// One row of values passed from layer to layer. 28 is both the row width and
// the most weights one unit can have; features use values[0..7], the hidden
// layer values[0..19].
struct SampleRow {
    std::array<double, 28> values{};
};

// Affine normaliser: x -> (x - offset) * scale.
struct FeatureScaler {
    double offset;
    double scale;
};

// Weighted sum over values[0 .. weight_count-1] of its input row.
struct NetworkNeuron {
    std::array<double, 28> weights;
    std::int32_t weight_count;
};

struct ScorerParameters {
    std::array<FeatureScaler, 8> input_scalers;
    std::int32_t hidden_count;
    std::array<NetworkNeuron, 20> hidden_units;
    std::array<FeatureScaler, 20> hidden_scalers;
    NetworkNeuron output_unit;
    FeatureScaler output_scaler;
};

// Normalised value limited to [-1, 1]; a NaN passes through unchanged.
double scale_clipped(double x, const FeatureScaler& scaler);
double scale_value(double x, const FeatureScaler& scaler);
// Sum from 0.0 in ascending index order.
double neuron_output(const SampleRow& row, const NetworkNeuron& unit);

// Layer steps: each sets output.values[column] and leaves the other columns alone.
void scale_column_clipped(const SampleRow& input, int column, const FeatureScaler& scaler,
                          SampleRow& output);
void scale_column(const SampleRow& input, int column, const FeatureScaler& scaler,
                  SampleRow& output);
void neuron_column(const SampleRow& input, const NetworkNeuron& unit, SampleRow& output,
                   int column);

// Score of cascade stage 0 or 1 for the feature row.
double score_stage(const SampleRow& features, int stage);

}  // namespace tonarium
