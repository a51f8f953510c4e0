// The analysis of one block of interleaved 16-bit samples: per channel the
// weighted log spectrum, and for accepted blocks the phase sigma near the
// top of the band and the votes of the four cut-off detectors.
//
// The work splits in two: what a block says on its own (analyse_channel,
// last_channel_votes), which blocks can compute in any order, and what adds
// it to its track (add_log_spectrum, add_block_votes), which must run in
// block order because the log-spectrum sums are floating-point additions.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/block_scratch.h"
#include "analysis/track_accumulators.h"

namespace tonarium {

// What the last channel of a block says about the track's cut-off and phase.
struct BlockVotes {
    bool accepted;             // false: too many repeated samples, the block does not vote
    double sigma;              // phase sigma; 0 means no measure
    std::array<int, 4> fired;  // hi-boundary, lo-boundary, hi-cut, lo-cut: index where each
                               // detector fired in the magnitude array, 0 where it did not
};

// samples holds `length` interleaved samples (always a whole block of 8192);
// channels is 1..8192. Returns the last channel's count of repeated samples,
// which decided whether the block voted.
std::int32_t analyse_block(BlockScratch& scratch, TrackAccumulators& track,
                           const std::int16_t* samples, int length, std::uint32_t sample_rate,
                           unsigned channels);

// One channel of a block, starting at `start` with `step` samples between
// frames: extracts, conditions and transforms it into the scratch and writes
// its weighted log spectrum (half_block values) to log_spectrum. Returns the
// channel's count of repeated samples.
std::int32_t analyse_channel(BlockScratch& scratch, const std::int16_t* start, int length, int step,
                             double* log_spectrum);

// The phase and cut-off votes of the channel analysed last in `scratch`.
BlockVotes last_channel_votes(BlockScratch& scratch, std::int32_t zero_diffs);

void add_log_spectrum(TrackAccumulators& track, const double* log_spectrum);
void add_block_votes(TrackAccumulators& track, const BlockVotes& votes, std::uint32_t sample_rate);

// Copies start[0], start[step], ... that lie before start + length into out;
// returns how many, ceil(length / step).
int extract_channel(const std::int16_t* start, int length, int step, double* out);

// Clip repair, first differences scaled to an RMS of 10000, zero-padded to a
// whole block in the real parts of out. Returns the count of zero differences.
std::int32_t condition_channel(double* values, Complex* out, int count);

}  // namespace tonarium
