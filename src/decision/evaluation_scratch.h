// Working memory of the track evaluation, kept out of the stack because it
// is large: the window sums over a cut-off histogram.
#pragma once

#include <array>

#include "analysis/block_dimensions.h"

namespace tonarium {

struct EvaluationScratch {
    std::array<double, histogram_bins> cutoff_work;
};

}  // namespace tonarium
