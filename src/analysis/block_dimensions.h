// The sizes that every stage of the analysis shares.
#pragma once

namespace tonarium {

constexpr int block_length = 8192;  // samples per block and points per transform
constexpr int half_block = block_length / 2;
// Block lengths are powers of two: a bin times the sample rate shifted right
// by this many bits is its frequency in hertz.
constexpr int block_length_bits = 13;
static_assert(1 << block_length_bits == block_length);

constexpr int histogram_bins = 30000;  // cut-off histograms: 1 Hz bins, 0..29999 Hz

}  // namespace tonarium
