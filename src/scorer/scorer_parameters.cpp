// Trained weights and normalisers of the two cascade stages' networks (index = stage).
// Transcribed by tools/transcribe_model_tables.py; the decimals are kept as trained.
#include "scorer/scorer_parameters.h"

#include <cstddef>
#include <cstdint>

namespace tonarium {
namespace {

// A unit takes exactly the weights it is given: its weight_count is their number, so
// a dropped or extra weight shows up as a wrong count instead of a silent zero.
template <std::size_t N>
constexpr NetworkNeuron unit(const double (&weights)[N])
{
    static_assert(N <= std::tuple_size_v<decltype(NetworkNeuron::weights)>);
    NetworkNeuron neuron{};
    for (std::size_t k = 0; k < N; ++k) {
        neuron.weights[k] = weights[k];
    }
    neuron.weight_count = static_cast<std::int32_t>(N);
    return neuron;
}

constexpr ScorerParameters stage_0{
    .input_scalers = {{
        {18175.69, 0.0001433725},  // hi_boundary_freq
        {15034.93, 9.819139e-05},  // lo_boundary_freq
        {18467.61, 0.0001421686},  // hi_cut_freq
        {12709.84, 5.735573e-05},  // lo_cut_freq
        {17231.5, 0.0001034875},  // max_probable_boundary_freq
        {1.191724, 0.4198159},  // phase_nonlinearity
        {0.5893373, 1.272894},  // boundary_total_ratio
        {0.5611782, 1.251232},  // cut_total_ratio
    }},
    .hidden_count = 20,
    .hidden_units = {{
        unit({-3.0, 24.0, -34.0, 44.0, -1.0, -72.0, -7.0, 20.0}),  // 0
        unit({-14.0, 33.0, -28.0, 36.0, 0.0, -73.0, -7.0, 26.0}),  // 1
        unit({-7.0, 36.0, -34.0, 33.0, 0.0, -72.0, -5.0, 29.0}),  // 2
        unit({-5.0, 40.0, -39.0, 36.0, -2.0, -76.0, -8.0, 31.0}),  // 3
        unit({-13.0, 41.0, -31.0, 33.0, -2.0, -73.0, -9.0, 29.0}),  // 4
        unit({-9.0, 34.0, -31.0, 30.0, 1.0, -68.0, -4.0, 30.0}),  // 5
        unit({-11.0, 32.0, -35.0, 44.0, 2.0, -79.0, -3.0, 27.0}),  // 6
        unit({-6.0, 31.0, -31.0, 37.0, -4.0, -68.0, -5.0, 27.0}),  // 7
        unit({-10.0, 31.0, -28.0, 37.0, -3.0, -71.0, -7.0, 25.0}),  // 8
        unit({-12.0, 36.0, -28.0, 33.0, -3.0, -71.0, -5.0, 30.0}),  // 9
        unit({-7.0, 31.0, -33.0, 38.0, 0.0, -73.0, -3.0, 26.0}),  // 10
        unit({-4.0, 35.0, -40.0, 34.0, 4.0, -71.0, -7.0, 29.0}),  // 11
        unit({-6.0, 31.0, -39.0, 44.0, 3.0, -79.0, -1.0, 27.0}),  // 12
        unit({-7.0, 34.0, -33.0, 45.0, -7.0, -77.0, -5.0, 28.0}),  // 13
        unit({-5.0, 33.0, -38.0, 40.0, 0.0, -70.0, -9.0, 21.0}),  // 14
        unit({-12.0, 37.0, -33.0, 39.0, -1.0, -79.0, -9.0, 27.0}),  // 15
        unit({-7.0, 28.0, -37.0, 40.0, 5.0, -79.0, -7.0, 26.0}),  // 16
        unit({-9.0, 26.0, -33.0, 52.0, -4.0, -85.0, -7.0, 25.0}),  // 17
        unit({-10.0, 28.0, -29.0, 38.0, 0.0, -70.0, -5.0, 22.0}),  // 18
        unit({-3.0, 27.0, -35.0, 44.0, -4.0, -73.0, -7.0, 23.0}),  // 19
    }},
    .hidden_scalers = {{
        {27.55944, 0.007371342},  // 0
        {28.30537, 0.00734365},  // 1
        {27.67049, 0.007243929},  // 2
        {28.59127, 0.006705255},  // 3
        {29.86473, 0.007087025},  // 4
        {27.26661, 0.007681814},  // 5
        {27.45031, 0.00665306},  // 6
        {32.00201, 0.007482023},  // 7
        {27.20413, 0.007457707},  // 8
        {27.07655, 0.007333794},  // 9
        {27.71084, 0.007218552},  // 10
        {29.31652, 0.007230728},  // 11
        {28.93938, 0.006607004},  // 12
        {33.00491, 0.006580397},  // 13
        {30.27692, 0.007284714},  // 14
        {26.85544, 0.006733844},  // 15
        {29.56789, 0.006963916},  // 16
        {30.87972, 0.006328567},  // 17
        {32.90981, 0.007654004},  // 18
        {26.98328, 0.007112716},  // 19
    }},
    .output_unit = unit({37.0, 4.0, 17.0, 18.0, 47.0, 7.0, 32.0, 34.0, -15.0, 3.0,
                         -22.0, 29.0, -23.0, 14.0, 6.0, -9.0, -6.0, -1.0, 1.0, 4.0}),
    .output_scaler = {-2.013592, 0.01129535},
};

constexpr ScorerParameters stage_1{
    .input_scalers = {{
        {18558.57, 0.0001610545},  // hi_boundary_freq
        {14843.05, 0.0001020364},  // lo_boundary_freq
        {18744.24, 0.0001543055},  // hi_cut_freq
        {12520.48, 5.613631e-05},  // lo_cut_freq
        {17231.5, 0.0001034875},  // max_probable_boundary_freq
        {1.195204, 0.4210462},  // phase_nonlinearity
        {0.5526819, 1.403903},  // boundary_total_ratio
        {0.5730937, 1.215003},  // cut_total_ratio
    }},
    .hidden_count = 20,
    .hidden_units = {{
        unit({77.0, -3.0, -62.0, -10.0, 0.0, -8.0, 10.0, 31.0}),  // 0
        unit({87.0, 1.0, -70.0, -16.0, -6.0, -4.0, 9.0, 42.0}),  // 1
        unit({94.0, -1.0, -83.0, -12.0, 3.0, -9.0, 12.0, 45.0}),  // 2
        unit({78.0, 0.0, -62.0, -18.0, -3.0, -10.0, 11.0, 41.0}),  // 3
        unit({81.0, -1.0, -68.0, -14.0, 0.0, -8.0, 12.0, 43.0}),  // 4
        unit({79.0, 3.0, -67.0, -20.0, -2.0, -5.0, 11.0, 50.0}),  // 5
        unit({82.0, 0.0, -65.0, -16.0, -6.0, -3.0, 11.0, 42.0}),  // 6
        unit({77.0, 0.0, -62.0, -19.0, -2.0, -8.0, 13.0, 43.0}),  // 7
        unit({83.0, 3.0, -65.0, -22.0, -6.0, -6.0, 12.0, 49.0}),  // 8
        unit({90.0, 0.0, -72.0, -19.0, -2.0, -9.0, 14.0, 50.0}),  // 9
        unit({73.0, 1.0, -59.0, -16.0, 0.0, -13.0, 9.0, 35.0}),  // 10
        unit({74.0, 6.0, -65.0, -19.0, 0.0, -5.0, 9.0, 47.0}),  // 11
        unit({73.0, 4.0, -61.0, -17.0, -1.0, -12.0, 8.0, 39.0}),  // 12
        unit({90.0, 2.0, -71.0, -17.0, -2.0, -11.0, 9.0, 40.0}),  // 13
        unit({82.0, 0.0, -65.0, -13.0, -5.0, -8.0, 9.0, 33.0}),  // 14
        unit({85.0, 2.0, -69.0, -14.0, -3.0, -10.0, 7.0, 36.0}),  // 15
        unit({99.0, 0.0, -79.0, -19.0, -1.0, -11.0, 14.0, 48.0}),  // 16
        unit({85.0, -1.0, -64.0, -15.0, -6.0, -3.0, 10.0, 35.0}),  // 17
        unit({97.0, -1.0, -77.0, -14.0, 0.0, -8.0, 11.0, 35.0}),  // 18
        unit({93.0, 1.0, -80.0, -16.0, -2.0, -13.0, 10.0, 49.0}),  // 19
    }},
    .hidden_scalers = {{
        {10.81227, 0.01703438},  // 0
        {14.62763, 0.01452888},  // 1
        {12.77955, 0.01245187},  // 2
        {18.24202, 0.01499212},  // 3
        {15.22883, 0.01434878},  // 4
        {16.24735, 0.01370728},  // 5
        {14.16428, 0.01515094},  // 6
        {12.32969, 0.01475756},  // 7
        {14.75296, 0.01359582},  // 8
        {14.15941, 0.01301007},  // 9
        {18.2956, 0.0159968},  // 10
        {15.83999, 0.01429181},  // 11
        {13.31479, 0.01533747},  // 12
        {14.88605, 0.01421937},  // 13
        {16.80091, 0.01627644},  // 14
        {12.92418, 0.01518833},  // 15
        {14.60214, 0.01243475},  // 16
        {19.59347, 0.01632406},  // 17
        {12.01358, 0.01416178},  // 18
        {16.29571, 0.01235394},  // 19
    }},
    .output_unit = unit({16.0, -21.0, -2.0, 22.0, 37.0, 25.0, 17.0, 20.0, 20.0, -26.0,
                         13.0, -21.0, -12.0, 8.0, 25.0, 21.0, -5.0, -11.0, 2.0, -23.0}),
    .output_scaler = {-1.177517, 0.01938028},
};

// The aggregates fill anything left out with zeros; these catch a missing unit or
// scaler, which would otherwise pass the compiler as a unit without weights or a
// scaler that maps every value to 0.
constexpr bool shaped_like_trained_network(const ScorerParameters& set)
{
    bool ok = set.hidden_count == static_cast<std::int32_t>(set.hidden_units.size()) &&
              set.output_unit.weight_count == set.hidden_count &&
              set.output_scaler.scale != 0.0;
    for (const FeatureScaler& scaler : set.input_scalers) {
        ok = ok && scaler.scale != 0.0;
    }
    for (std::size_t j = 0; j < set.hidden_units.size(); ++j) {
        ok = ok &&
             set.hidden_units[j].weight_count ==
                 static_cast<std::int32_t>(set.input_scalers.size()) &&
             set.hidden_scalers[j].scale != 0.0;
    }
    return ok;
}

static_assert(shaped_like_trained_network(stage_0), "stage 0 set is incomplete");
static_assert(shaped_like_trained_network(stage_1), "stage 1 set is incomplete");

}  // namespace

constexpr std::array<ScorerParameters, 2> scorer_parameter_sets{stage_0, stage_1};

}  // namespace tonarium
