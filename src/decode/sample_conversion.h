// FFmpeg's decoded sample formats brought down to interleaved signed 16-bit,
// deterministically: the same file gives the same samples on every machine
// and every run, so its verdict never moves.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace tonarium {

// Converts `frames` frames of `channels` channels held in `planes` (one plane
// for an interleaved format, one per channel for a planar one) into `out`,
// interleaved, frames * channels samples:
//  - 16-bit: copied as they are;
//  - 8-bit unsigned: centred and scaled up (x - 128) * 256, exact;
//  - 32- and 64-bit integers: the top 16 bits by arithmetic shift. FFmpeg's
//    decoders left-align 20- and 24-bit sources in 32 bits, so this keeps the
//    source's top 16 bits with no dither;
//  - float and double: x * 32768 rounded to nearest, ties to even, and
//    clamped to -32768..32767; NaN becomes 0.
// Returns false, writing nothing, for a format it does not know.
bool convert_to_s16(AVSampleFormat format, const std::uint8_t* const* planes, std::size_t frames,
                    unsigned channels, std::int16_t* out);

// The format carries more than 16 bits or is floating point: converting it
// loses the low bits.
bool is_reduced_to_16_bits(AVSampleFormat format);

}  // namespace tonarium

namespace tonarium {

// The integer formats' samples as they were coded, interleaved into `out`:
// each sample shifted right by `shift` (FFmpeg left-aligns a 24-bit source
// in 32 bits, a 12-bit one in 16), 8-bit unsigned centred on zero. The
// checks of what a file really holds (its MD5 signature, how many of its bits
// are used) need these, not the 16-bit reduction. Returns false, writing
// nothing, for floating point and 64-bit formats.
bool convert_to_coded(AVSampleFormat format, const std::uint8_t* const* planes, std::size_t frames,
                      unsigned channels, int shift, std::int32_t* out);

}  // namespace tonarium
