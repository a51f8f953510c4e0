#include "scorer/neural_scorer.h"

#include <cstddef>

#include "scorer/scorer_parameters.h"

namespace tonarium {

namespace {

std::size_t column_index(int column)
{
    return static_cast<std::size_t>(column);
}

}  // namespace

double scale_clipped(double x, const FeatureScaler& scaler)
{
    double y = (x - scaler.offset) * scaler.scale;
    // Strict tests: -1 and +1 pass unchanged, and a NaN fails both and travels on
    // to the score, which the likelihood lookup then reads from its lowest bin.
    if (y < -1.0) {
        y = -1.0;
    }
    if (y > 1.0) {
        y = 1.0;
    }
    return y;
}

double scale_value(double x, const FeatureScaler& scaler)
{
    return (x - scaler.offset) * scaler.scale;
}

double neuron_output(const SampleRow& row, const NetworkNeuron& unit)
{
    // The trained scores were computed by this exact summation: from 0.0, one
    // rounding per step, in ascending index order.
    double sum = 0.0;
    for (std::size_t k = 0; k < column_index(unit.weight_count); ++k) {
        sum = sum + row.values[k] * unit.weights[k];
    }
    return sum;
}

void scale_column_clipped(const SampleRow& input, int column, const FeatureScaler& scaler,
                          SampleRow& output)
{
    const std::size_t k = column_index(column);
    output.values[k] = scale_clipped(input.values[k], scaler);
}

void scale_column(const SampleRow& input, int column, const FeatureScaler& scaler,
                  SampleRow& output)
{
    const std::size_t k = column_index(column);
    output.values[k] = scale_value(input.values[k], scaler);
}

void neuron_column(const SampleRow& input, const NetworkNeuron& unit, SampleRow& output, int column)
{
    output.values[column_index(column)] = neuron_output(input, unit);
}

double score_stage(const SampleRow& features, int stage)
{
    const ScorerParameters& set = scorer_parameter_sets[static_cast<std::size_t>(stage)];

    // inputs_then_activations first holds the normalised features and is
    // overwritten with the hidden activations only once every hidden sum is
    // in hidden_sums: each hidden unit must see the inputs, never an
    // activation of an earlier unit.
    SampleRow inputs_then_activations;
    SampleRow hidden_sums;
    for (int i = 0; i < static_cast<int>(set.input_scalers.size()); ++i) {
        scale_column_clipped(features, i, set.input_scalers[column_index(i)],
                             inputs_then_activations);
    }
    for (int j = 0; j < set.hidden_count; ++j) {
        neuron_column(inputs_then_activations, set.hidden_units[column_index(j)], hidden_sums, j);
    }
    for (int j = 0; j < set.hidden_count; ++j) {
        scale_column_clipped(hidden_sums, j, set.hidden_scalers[column_index(j)],
                             inputs_then_activations);
    }
    // Not clipped: the likelihood lookup sends scores outside [-1, 1] to its end bins.
    return scale_value(neuron_output(inputs_then_activations, set.output_unit), set.output_scaler);
}

}  // namespace tonarium
