#include "decode/sample_conversion.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace tonarium {

namespace {

std::int16_t from_u8(std::uint8_t x)
{
    return static_cast<std::int16_t>((x - 128) * 256);
}

std::int16_t from_s16(std::int16_t x)
{
    return x;
}

std::int16_t from_s32(std::int32_t x)
{
    return static_cast<std::int16_t>(x >> 16);
}

std::int16_t from_s64(std::int64_t x)
{
    return static_cast<std::int16_t>(x >> 48);
}

// Full scale is 32768 so that -1.0 maps to -32768 exactly; +1.0 clips to
// 32767, as it must in two's complement.
std::int16_t from_double(double x)
{
    const double scaled = x * 32768.0;
    if (scaled >= 32767.0)
        return 32767;
    if (scaled <= -32768.0)
        return -32768;
    if (std::isnan(scaled))
        return 0;
    // Adding 1.5 * 2^52 leaves no bits below the units place, so the sum is
    // rounded to an integer by the addition itself: to nearest, ties to
    // even, as IEEE arithmetic rounds by default (and no code here changes
    // the mode). Exact for the clamped range, and without the cost of a
    // library call per sample that std::nearbyint has on plain x86-64.
    constexpr double round_to_integer = 6755399441055744.0;
    const double rounded = (scaled + round_to_integer) - round_to_integer;
    return static_cast<std::int16_t>(rounded);
}

std::int16_t from_float(float x)
{
    // Every float times 32768 is exact in double: the same result as in float
    // where float does not overflow, and no overflow where it would.
    return from_double(static_cast<double>(x));
}

template <typename Sample, std::int16_t (*convert)(Sample)>
void interleaved(const std::uint8_t* plane, std::size_t count, std::int16_t* out)
{
    // memcpy per sample: planes are only as aligned as FFmpeg's buffers, and
    // this keeps the loads well-defined whatever the type.
    for (std::size_t i = 0; i < count; ++i) {
        Sample x;
        std::memcpy(&x, plane + i * sizeof(Sample), sizeof(Sample));
        out[i] = convert(x);
    }
}

// One frame's channels at a time, the count known to the compiler for mono and
// stereo (most files): the writes then go to consecutive samples, which the
// compiler turns into vector shuffles in place of one strided store per
// sample.
template <typename Sample, std::int16_t (*convert)(Sample), unsigned fixed_channels>
void planar_fixed(const std::uint8_t* const* planes, std::size_t frames, std::int16_t* out)
{
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < fixed_channels; ++c) {
            Sample x;
            std::memcpy(&x, planes[c] + i * sizeof(Sample), sizeof(Sample));
            out[i * fixed_channels + c] = convert(x);
        }
}

template <typename Sample, std::int16_t (*convert)(Sample)>
void planar(const std::uint8_t* const* planes, std::size_t frames, unsigned channels,
            std::int16_t* out)
{
    if (channels == 2) {
        planar_fixed<Sample, convert, 2>(planes, frames, out);
        return;
    }
    if (channels == 1) {
        interleaved<Sample, convert>(planes[0], frames, out);
        return;
    }
    for (unsigned c = 0; c < channels; ++c) {
        const std::uint8_t* plane = planes[c];
        std::int16_t* slot = out + c;
        for (std::size_t i = 0; i < frames; ++i, slot += channels) {
            Sample x;
            std::memcpy(&x, plane + i * sizeof(Sample), sizeof(Sample));
            *slot = convert(x);
        }
    }
}

}  // namespace

bool convert_to_s16(AVSampleFormat format, const std::uint8_t* const* planes, std::size_t frames,
                    unsigned channels, std::int16_t* out)
{
    const std::size_t count = frames * channels;
    switch (format) {
    case AV_SAMPLE_FMT_U8:
        interleaved<std::uint8_t, from_u8>(planes[0], count, out);
        return true;
    case AV_SAMPLE_FMT_S16:
        std::memcpy(out, planes[0], count * sizeof(std::int16_t));
        return true;
    case AV_SAMPLE_FMT_S32:
        interleaved<std::int32_t, from_s32>(planes[0], count, out);
        return true;
    case AV_SAMPLE_FMT_S64:
        interleaved<std::int64_t, from_s64>(planes[0], count, out);
        return true;
    case AV_SAMPLE_FMT_FLT:
        interleaved<float, from_float>(planes[0], count, out);
        return true;
    case AV_SAMPLE_FMT_DBL:
        interleaved<double, from_double>(planes[0], count, out);
        return true;
    case AV_SAMPLE_FMT_U8P:
        planar<std::uint8_t, from_u8>(planes, frames, channels, out);
        return true;
    case AV_SAMPLE_FMT_S16P:
        planar<std::int16_t, from_s16>(planes, frames, channels, out);
        return true;
    case AV_SAMPLE_FMT_S32P:
        planar<std::int32_t, from_s32>(planes, frames, channels, out);
        return true;
    case AV_SAMPLE_FMT_S64P:
        planar<std::int64_t, from_s64>(planes, frames, channels, out);
        return true;
    case AV_SAMPLE_FMT_FLTP:
        planar<float, from_float>(planes, frames, channels, out);
        return true;
    case AV_SAMPLE_FMT_DBLP:
        planar<double, from_double>(planes, frames, channels, out);
        return true;
    case AV_SAMPLE_FMT_NONE:
    case AV_SAMPLE_FMT_NB:
        break;
    }
    return false;
}

bool is_reduced_to_16_bits(AVSampleFormat format)
{
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
        return false;
    default:
        return true;
    }
}

}  // namespace tonarium

namespace tonarium {

namespace {

template <typename Sample>
std::int32_t coded_value(const std::uint8_t* at, int shift)
{
    Sample x;
    std::memcpy(&x, at, sizeof(Sample));
    if constexpr (std::is_same_v<Sample, std::uint8_t>)
        return (static_cast<std::int32_t>(x) - 128) >> shift;
    else
        return static_cast<std::int32_t>(x) >> shift;
}

template <typename Sample>
void coded_interleaved(const std::uint8_t* plane, std::size_t count, int shift, std::int32_t* out)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = coded_value<Sample>(plane + i * sizeof(Sample), shift);
}

template <typename Sample, unsigned fixed_channels>
void coded_planar_fixed(const std::uint8_t* const* planes, std::size_t frames, int shift,
                        std::int32_t* out)
{
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < fixed_channels; ++c)
            out[i * fixed_channels + c] =
                coded_value<Sample>(planes[c] + i * sizeof(Sample), shift);
}

template <typename Sample>
void coded(const std::uint8_t* const* planes, bool is_planar, std::size_t frames, unsigned channels,
           int shift, std::int32_t* out)
{
    if (!is_planar || channels == 1) {
        coded_interleaved<Sample>(planes[0], frames * channels, shift, out);
        return;
    }
    if (channels == 2) {
        coded_planar_fixed<Sample, 2>(planes, frames, shift, out);
        return;
    }
    for (unsigned c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            out[i * channels + c] = coded_value<Sample>(planes[c] + i * sizeof(Sample), shift);
}

}  // namespace

bool convert_to_coded(AVSampleFormat format, const std::uint8_t* const* planes, std::size_t frames,
                      unsigned channels, int shift, std::int32_t* out)
{
    const bool is_planar = av_sample_fmt_is_planar(format) != 0;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        coded<std::uint8_t>(planes, is_planar, frames, channels, shift, out);
        return true;
    case AV_SAMPLE_FMT_S16:
        coded<std::int16_t>(planes, is_planar, frames, channels, shift, out);
        return true;
    case AV_SAMPLE_FMT_S32:
        coded<std::int32_t>(planes, is_planar, frames, channels, shift, out);
        return true;
    default:
        return false;
    }
}

}  // namespace tonarium
