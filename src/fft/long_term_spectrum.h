// A long-term power spectrum of a mono mix, summed over every `stride`-th
// block of `points` frames as the samples pass: what the content meter and
// the hi-res meter read a track's bandwidth from (dsp/spectrum_levels.h).
// Everything is allocated when it is made; adding samples allocates nothing.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fft/fftw_plans.h"

namespace tonarium {

struct LongTermSpectrum {
    int points = 0;  // frames per transform
    int stride = 1;  // one block in this many is transformed
    // Null when FFTW could not make the plan or its arrays: nothing is summed.
    FftwPlan plan;
    FftwArray<double> block;               // mono mix of the block being filled
    FftwArray<std::complex<double>> bins;  // points / 2 + 1
    std::vector<double> window;            // points
    std::vector<double> power;             // summed |bin|^2 per bin
    int filled = 0;                        // frames in `block`
    std::uint64_t blocks = 0;              // blocks completed
    std::uint64_t transformed = 0;         // blocks summed into `power`
};

// `window` holds `points` weights.
LongTermSpectrum make_long_term_spectrum(int points, int stride, std::vector<double> window);

// Windows the full block, transforms it and adds its power.
void transform_block(LongTermSpectrum& spectrum);

// Takes `frames` more frames: `mix(out, first, count)` writes the mono mix
// of frames first .. first + count - 1 to out, called only for the blocks
// that are transformed. Does nothing without a plan.
template <class Mix>
void add_to_spectrum(LongTermSpectrum& s, std::size_t frames, Mix&& mix)
{
    if (!s.plan)
        return;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t room = static_cast<std::size_t>(s.points - s.filled);
        const std::size_t n = std::min(room, frames - done);
        const bool kept = s.blocks % static_cast<std::uint64_t>(s.stride) == 0;
        if (kept)
            mix(s.block.get() + s.filled, done, n);
        s.filled += static_cast<int>(n);
        done += n;
        if (s.filled == s.points) {
            if (kept)
                transform_block(s);
            ++s.blocks;
            s.filled = 0;
        }
    }
}

}  // namespace tonarium
