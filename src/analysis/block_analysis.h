// The analysis of one block of interleaved 16-bit samples: per channel the
// weighted log spectrum, and for accepted blocks the phase sigma near the
// top of the band and the votes of the four cut-off detectors.
#pragma once

#include <cstdint>

#include "analysis/analysis_context.h"

namespace tonarium {

// samples holds `length` interleaved samples (always a whole block of 8192);
// channels is 1..8192.
void analyse_block(AnalysisContext& context, const std::int16_t* samples, int length,
                   std::uint32_t sample_rate, unsigned channels);

// Copies start[0], start[step], ... that lie before start + length into out;
// returns how many, ceil(length / step).
int extract_channel(const std::int16_t* start, int length, int step, double* out);

// Clip repair, first differences scaled to an RMS of 10000, zero-padded to a
// whole block in the real parts of out; counts the zero differences.
void condition_channel(AnalysisContext& context, double* values, Complex* out, int count);

}  // namespace tonarium
