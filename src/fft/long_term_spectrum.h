// A long-term power spectrum of a mono mix, summed over every `stride`-th
// block of `points` frames as the samples pass: what the content meter and
// the hi-res meter read a track's bandwidth from (dsp/spectrum_levels.h).
// Everything is allocated when it is made; adding samples allocates nothing.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// What a long-term spectrum says: its smoothed level per bin, the floor
// content stands above and the highest bin above it (0: none), see
// dsp/spectrum_levels.h.
struct SpectrumReading {
    std::vector<double> level;
    double hz_per_bin = 0.0;
    double floor_db = 0.0;
    int top = 0;
};

// Empty when nothing was summed (no plan, or no whole block yet).
std::optional<SpectrumReading> read_spectrum(const LongTermSpectrum& spectrum,
                                             std::uint32_t sample_rate, double absolute_floor_db);

// Takes `frames` more interleaved frames of `channels` samples, each mixed
// to mono as the sum of its samples (added up as a `Sum`) times `scale`,
// only into the blocks that are transformed. Does nothing without a plan.
template <class Sum, class Sample>
void add_mono_mix(LongTermSpectrum& s, const Sample* interleaved, std::size_t frames,
                  unsigned channels, double scale)
{
    if (!s.plan)
        return;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t room = static_cast<std::size_t>(s.points - s.filled);
        const std::size_t n = std::min(room, frames - done);
        const bool kept = s.blocks % static_cast<std::uint64_t>(s.stride) == 0;
        if (kept) {
            double* block = s.block.get() + s.filled;
            const Sample* frame = interleaved + done * channels;
            for (std::size_t f = 0; f < n; ++f, frame += channels) {
                Sum sum = 0;
                for (unsigned c = 0; c < channels; ++c)
                    sum += frame[c];
                block[f] = sum * scale;
            }
        }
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
