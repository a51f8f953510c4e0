// The conclusion over all tracks of a run, from the set-level class scores.
#pragma once

#include <cstdio>

#include "analysis/analysis_context.h"

namespace tonarium {

// 0 MPEG or 1 CDDA when one score is more than twice the other, with that
// class's share of the two as probability; otherwise 2, not qualified.
int conclude_set(const AnalysisContext& context, double& probability);

void print_set_conclusion(std::FILE* out, const AnalysisContext& context);

}  // namespace tonarium
