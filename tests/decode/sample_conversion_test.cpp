// The conversions from FFmpeg's planar layouts, which have loops of their own
// for mono and stereo: a planar frame must give exactly what the packed
// layout of the same samples gives (sample_rules_test.cpp pins what each
// packed sample becomes), whatever the channel count, including frames whose
// planes are not aligned.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "decode/sample_conversion.h"

namespace tonarium {
namespace {

// Sample values that show a wrong channel, frame or shift: every sample of
// every channel differs, with the sign and the low bits changing.
template <typename Sample>
Sample value_at(std::size_t frame, unsigned channel)
{
    const auto n = static_cast<std::int64_t>(frame * 7919 + channel * 104729 + 13);
    if constexpr (std::is_floating_point_v<Sample>)
        return static_cast<Sample>(static_cast<double>(n % 65537 - 32768) / 32768.5);
    else if constexpr (std::is_same_v<Sample, std::uint8_t>)
        return static_cast<Sample>(n % 256);
    else
        return static_cast<Sample>((n % 2 ? -1 : 1) * (n * 2654435761LL));
}

struct Layouts {
    std::vector<std::uint8_t> packed;
    std::vector<std::vector<std::uint8_t>> planes;  // one byte of offset each
};

template <typename Sample>
Layouts make_layouts(std::size_t frames, unsigned channels)
{
    Layouts layouts;
    layouts.packed.resize(frames * channels * sizeof(Sample));
    layouts.planes.assign(channels, std::vector<std::uint8_t>(1 + frames * sizeof(Sample)));
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            const Sample x = value_at<Sample>(i, c);
            std::memcpy(&layouts.packed[(i * channels + c) * sizeof(Sample)], &x, sizeof x);
            std::memcpy(&layouts.planes[c][1 + i * sizeof(Sample)], &x, sizeof x);
        }
    return layouts;
}

struct FormatCase {
    AVSampleFormat packed;
    AVSampleFormat planar;
    int shift;  // for the coded samples; -1 where there are none
};

template <typename Sample>
void expect_planar_as_packed(const FormatCase& format)
{
    constexpr std::size_t frames = 1027;
    for (const unsigned channels : {1u, 2u, 3u, 6u}) {
        const Layouts layouts = make_layouts<Sample>(frames, channels);
        const std::uint8_t* packed[] = {layouts.packed.data()};
        std::vector<const std::uint8_t*> planes;
        for (const auto& plane : layouts.planes)
            planes.push_back(plane.data() + 1);
        const std::string label = std::string(av_get_sample_fmt_name(format.planar)) + ", " +
                                  std::to_string(channels) + " channels";

        std::vector<std::int16_t> from_packed(frames * channels), from_planar(frames * channels);
        ASSERT_TRUE(convert_to_s16(format.packed, packed, frames, channels, from_packed.data()));
        ASSERT_TRUE(
            convert_to_s16(format.planar, planes.data(), frames, channels, from_planar.data()));
        EXPECT_EQ(from_planar, from_packed) << label;
        if (format.shift < 0)
            continue;
        std::vector<std::int32_t> coded_packed(frames * channels), coded_planar(frames * channels);
        ASSERT_TRUE(convert_to_coded(format.packed, packed, frames, channels, format.shift,
                                     coded_packed.data()));
        ASSERT_TRUE(convert_to_coded(format.planar, planes.data(), frames, channels, format.shift,
                                     coded_planar.data()));
        EXPECT_EQ(coded_planar, coded_packed) << label;
        // And the coded value itself, for the first and last samples.
        for (const std::size_t i : {std::size_t{0}, frames * channels - 1}) {
            const auto x = value_at<Sample>(i / channels, static_cast<unsigned>(i % channels));
            const std::int32_t centred = std::is_same_v<Sample, std::uint8_t>
                                             ? static_cast<std::int32_t>(x) - 128
                                             : static_cast<std::int32_t>(x);
            EXPECT_EQ(coded_packed[i], centred >> format.shift) << label << ", sample " << i;
        }
    }
}

TEST(SampleConversion, PlanarFramesGiveWhatPackedFramesGive)
{
    expect_planar_as_packed<std::uint8_t>({AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_U8P, 0});
    expect_planar_as_packed<std::int16_t>({AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, 0});
    expect_planar_as_packed<std::int16_t>({AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, 4});
    expect_planar_as_packed<std::int32_t>({AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P, 8});
    expect_planar_as_packed<std::int32_t>({AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P, 0});
    expect_planar_as_packed<std::int64_t>({AV_SAMPLE_FMT_S64, AV_SAMPLE_FMT_S64P, -1});
    expect_planar_as_packed<float>({AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP, -1});
    expect_planar_as_packed<double>({AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP, -1});
}

}  // namespace
}  // namespace tonarium
