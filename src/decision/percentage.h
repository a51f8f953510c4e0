// How the tool prints a probability: as a whole percentage, never rounded up.
#pragma once

namespace tonarium {

// The integer part of the exact product probability * 100, never rounded
// first: 0.95 (stored just below 0.95) gives 94. Not-a-number gives 0 and
// values beyond the int range are clamped.
int truncated_percentage(double probability);

}  // namespace tonarium
