// The verdict of one track, and in verbose mode the measurements behind it.
#pragma once

#include <cstdio>

#include "decision/track_result.h"

namespace tonarium {

void print_track_report(std::FILE* out, const TrackResult& result, bool verbose);

}  // namespace tonarium
