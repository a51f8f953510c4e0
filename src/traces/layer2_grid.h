// The frame grid of MPEG layer II. Its encoder quantizes the 32 subband
// samples of the polyphase bank directly, with no transform after them: per
// frame of 1152 samples (36 subband samples in each band) a band is either
// left out, and decodes to exact zeros, or quantized with a level set whose
// middle level is zero. Analysed again by the same bank on the encoder's
// grid, a decoded stream shows whole blocks of 36 subband samples at the
// level of the decoder's 16-bit rounding next to loud blocks of the same
// band, and the other blocks on the lattice of their step; off the grid by a
// few samples the band's neighbours leak in, and by whole subband samples
// the blocks straddle parts with different steps.
#pragma once

#include <vector>

#include "traces/grid_search.h"

namespace tonarium {

constexpr int layer2_frame_length = 1152;

// The search over the offsets 0..1151 of the frame grid; the offset is the
// frame's first sample modulo 1152, and offset mod 32 the subband phase. It
// counts the subband samples that lie on the lattice of a step shared by
// their part of 12, or by their frame (the step taken as the smallest
// magnitude above the rounding). The first frame of each excerpt, read at
// the offsets of one part's length (384), tells the phase; the next frames,
// at that phase only, the part and the frame; the last few score the offset
// against offsets spread over the frame and a few samples either side (as
// search_grid does), so a genuine track's best offset is not favoured by its
// own noise.
GridResult search_layer2_grid(const TraceResources& tools,
                              const std::vector<ExcerptSignals>& excerpts);

}  // namespace tonarium
