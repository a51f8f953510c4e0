// Turns a stage score into a class (0 MPEG, 1 CDDA), its probability and the
// two class likelihoods that the set conclusion accumulates.
#pragma once

#include <cstdint>

namespace tonarium {

// trunc((score + 1) * 201 / 2) limited to 0..200; NaN and -inf give 0.
int likelihood_index(double score);
double lookup_cdda_likelihood(double score, std::int32_t stage);
double lookup_mpeg_likelihood(double score, std::int32_t stage);

// What one cascade stage makes of its score.
struct StageClass {
    std::int32_t class_code;  // 0 MPEG, 1 CDDA
    double probability;       // the decided class's share of the two densities
    double mpeg_likelihood;   // the densities of the score's bin
    double cdda_likelihood;
};

// stage is 0 or 1.
StageClass classify_stage(double score, std::int32_t stage);

}  // namespace tonarium
