// The verdict of one track, and in verbose mode the measurements behind it.
#pragma once

#include <cstdio>

#include "evaluation/track_result.h"

namespace tonarium {

void print_track_report(std::FILE* out, const TrackResult& result, int verbose_mode);

// The integer part of the exact product probability * 100, never rounded
// first: 0.95 (stored just below 0.95) gives 94. Not-a-number gives 0 and
// values beyond the int range are clamped.
int truncated_percentage(double probability);

}  // namespace tonarium
