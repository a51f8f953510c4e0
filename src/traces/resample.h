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

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonarium {

// The kernels of one pair of rates, made once for every signal resampled
// between them.
struct ResamplePlan {
    std::uint64_t up = 0;    // output samples per step (0: no plan)
    std::uint64_t down = 0;  // input samples per step
    std::size_t taps = 0;    // input samples either side of an output instant
    // One kernel per phase (the fraction of an input sample the output
    // instant falls at): `up` phases, each 2 * taps long.
    std::vector<double> kernels;
    // The outputs are computed side by side in stretches of lane_outputs
    // (whole steps, lane_inputs input samples): of output m of a stretch,
    // its phase and how many input samples its instant lies past the
    // stretch's first.
    std::uint64_t lane_outputs = 0;
    std::uint64_t lane_inputs = 0;
    std::vector<std::uint32_t> phase_of;
    std::vector<std::uint32_t> advance_of;
};

// No plan (up 0) when either rate is 0.
ResamplePlan plan_resample(std::uint32_t from_rate, std::uint32_t to_rate);

// `in` at the plan's input rate as it would be at its output rate. Each
// output sample is its kernel's products summed in tap order, whatever the
// SIMD path (dsp/simd_path.h): every path gives the same bits.
std::vector<double> resample(const ResamplePlan& plan, const std::vector<double>& in);

// `in` at from_rate as it would be at to_rate; empty when either rate is 0.
std::vector<double> resample(const std::vector<double>& in, std::uint32_t from_rate,
                             std::uint32_t to_rate);

}  // namespace tonarium
