// The trained networks of the two cascade stages.
#pragma once

#include "scorer/neural_scorer.h"

namespace tonarium {

extern const std::array<ScorerParameters, 2> scorer_parameter_sets;

}  // namespace tonarium
