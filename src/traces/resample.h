// A rational resampler for the trace search's excerpts: audio that went from
// a codec's rate to another after decoding (44.1 kHz to 48 kHz, as a video
// or a stream gives it) is brought back to the codec's rate, where its frame
// grid lies again on whole samples. Output sample n is read at the instant
// n / to_rate, so a decoder's samples return to their own instants when a
// resampler without delay (FFmpeg's, sox's) took them away.
//
// A Kaiser-windowed sinc of 32 input samples either side (scaled when the
// rate falls), beta 9 (about 90 dB of stop band), cut at 97% of the lower
// Nyquist: the codecs' content ends below 21 kHz, so only the empty top is
// cut. Offline only (at the end of a track, on a few excerpts): it allocates.
#pragma once

#include <cstdint>
#include <vector>

namespace tonarium {

// `in` at from_rate as it would be at to_rate; empty when either rate is 0.
std::vector<double> resample(const std::vector<double>& in, std::uint32_t from_rate,
                             std::uint32_t to_rate);

}  // namespace tonarium
