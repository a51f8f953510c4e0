// What a hi-res track (above 16 bits or above 48 kHz) really holds, measured
// on its samples at their coded depth and the file's own rate: how many of
// its bits vary, and, at 88.2 kHz and above, where its spectrum stops and
// whether a mirror image of the band below 22.05 or 24 kHz stands above it.
// A file padded from 16 bits or upsampled from CD audio holds no more than
// the CD did.
//
// Cost: an OR per sample, and at 88.2 kHz and above one 8192-point real
// transform every fourth block. Everything is allocated when the meter is
// made; add_hires() allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fft/long_term_spectrum.h"
#include "integrity/findings.h"

namespace tonarium {

// Points per transform: 11 to 23 Hz bins from 88.2 to 192 kHz.
constexpr int hires_fft_points = 8192;
constexpr int hires_block_stride = 4;
// Below this rate no upsampling from CD or DAT rates is looked for.
constexpr std::uint32_t hires_spectrum_min_rate = 88200;

// Whether a track is hi-res, and so measured.
bool is_hires(int bits, std::uint32_t sample_rate);

struct HiresMeter {
    std::uint32_t sample_rate = 0;
    unsigned channels = 0;
    int container_bits = 0;
    int bits = 0;  // the coded depth of the samples fed
    bool have_first = false;
    std::int32_t first = 0;     // the first sample
    std::uint32_t varying = 0;  // OR of every sample XOR the first: the bits that ever change
    LongTermSpectrum spectrum;  // no plan below hires_spectrum_min_rate or without memory
};

HiresMeter make_hires_meter(std::uint32_t sample_rate, unsigned channels, int container_bits);

// `frames` interleaved frames of `bits`-bit samples.
void add_hires(HiresMeter& meter, const std::int32_t* interleaved, std::size_t frames, int bits);

HiresFindings finish_hires(const HiresMeter& meter);

}  // namespace tonarium
