// Turns a stage score into a class (0 MPEG, 1 CDDA), its probability and the
// two class likelihoods that the set conclusion accumulates.
#pragma once

#include <cstdint>

namespace tonarium {

// trunc((score + 1) * 201 / 2) limited to 0..200; NaN and -inf give 0.
int likelihood_index(double score);
double lookup_cdda_likelihood(double score, std::int32_t stage);
double lookup_mpeg_likelihood(double score, std::int32_t stage);

std::int32_t classify_stage(double score, std::int32_t& class_code, double& probability,
                            std::int32_t stage, double& mpeg_likelihood,
                            double& cdda_likelihood);

}  // namespace tonarium
