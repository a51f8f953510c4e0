// Score densities of the two classes for each cascade stage.
#pragma once

#include <array>

namespace tonarium {

// Density of one stage's score over [-1, 1] in 200 bins about 0.01 wide;
// value * 0.01 is the bin's share of the class.
struct LikelihoodTable {
    std::array<double, 200> values;
};

// Indexed by stage.
extern const std::array<LikelihoodTable, 2> cdda_likelihood_tables;
extern const std::array<LikelihoodTable, 2> mpeg_likelihood_tables;

}  // namespace tonarium
