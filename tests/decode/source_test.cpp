// The decoder seen through the sample source, as the analysis drives it:
// reads of any size, skips between blocks, the tap that sees the whole
// track, and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace tonarium::test {
namespace {

constexpr int channels = 2;
constexpr int frames = 30000;
constexpr std::size_t block = 8192;  // samples the analysis reads at a time

enum class Container { flac, wav };

// A 16-bit stereo track as a FLAC file (frames of 4096) or a WAV file, with
// the samples it holds.
struct Track {
    TempDir dir;
    std::string path;
    std::vector<std::int16_t> samples = white_noise(channels, frames, 20000.0, 3);
    explicit Track(Container container)
    {
        const std::string wav = dir.file("track.wav");
        write_file(wav, pcm_wav(PcmFormat{}, integer_samples(widen(samples), 2)));
        path = wav;
        if (container == Container::flac) {
            path = dir.file("track.flac");
            run("flac -s -f -o " + shell_quoted(path) + " " + shell_quoted(wav));
        }
    }
};

OpenedInput open_track(const std::string& path)
{
    auto opened = open_decoded(path);
    if (!opened)
        throw std::runtime_error(opened.error().reason);
    return std::move(*opened);
}

class DecodedSource : public testing::TestWithParam<Container> {};

TEST_P(DecodedSource, ReadsOfAnySizeGiveTheSameSamples)
{
    const Track track(GetParam());
    // Sizes below, at and across the codec's frame, odd ones included.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{8191}, block,
                                    std::size_t{8193}, std::size_t{100000}}) {
        const Decoded decoded = decode_file(track.path, chunk);
        EXPECT_EQ(decoded.samples, track.samples) << "reads of " << chunk << " samples";
        EXPECT_FALSE(decoded.failed);
    }
}

TEST_P(DecodedSource, SkipsDropExactlyTheirSamplesAndNeverTouchScratch)
{
    const Track track(GetParam());
    // A detect mode's skip of mode * 4096 frames, a single sample, and an odd
    // byte count, whose last half sample is not skipped.
    for (const std::uint32_t skip_bytes :
         {4096u * channels * 2, 5u * 4096 * channels * 2, 2u, 1001u}) {
        auto [input, info] = open_track(track.path);
        SampleSource source = decoded_source(*input);
        std::vector<std::int16_t> scratch(block, -12345);
        std::vector<std::int16_t> out(block);
        std::size_t position = 0;
        while (!source.ended(source.state)) {
            const std::size_t got = source.read(source.state, out.data(), block);
            const std::size_t want =
                std::min(block, track.samples.size() - std::min(position, track.samples.size()));
            ASSERT_EQ(got, want) << "skip " << skip_bytes << " at " << position;
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                                   track.samples.begin() + static_cast<std::ptrdiff_t>(position)))
                << "skip " << skip_bytes << " at " << position;
            position += got;
            if (got < block)
                break;
            ASSERT_EQ(source.skip(source.state, skip_bytes, scratch.data()), 0);
            position += skip_bytes / 2;
        }
        EXPECT_TRUE(source.ended(source.state));
        EXPECT_FALSE(source.failed(source.state));
        EXPECT_EQ(source.skip(source.state, skip_bytes, scratch.data()), 0) << "a skip at the end";
        EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(),
                                [](std::int16_t s) { return s == -12345; }));
        EXPECT_EQ(decode_report(*input).frames_decoded, static_cast<std::uint64_t>(frames));
    }
}

TEST_P(DecodedSource, TheTapSeesEveryFrameOnceInOrderSkippedOnesIncluded)
{
    const Track track(GetParam());
    auto [input, info] = open_track(track.path);
    std::vector<std::int16_t> tapped;
    std::size_t calls = 0;
    set_sample_tap(*input, [&](const std::int16_t* interleaved, std::size_t count) {
        tapped.insert(tapped.end(), interleaved, interleaved + count * channels);
        ++calls;
    });
    SampleSource source = decoded_source(*input);
    std::vector<std::int16_t> out(block);
    std::vector<std::int16_t> scratch(block);
    while (source.read(source.state, out.data(), block) == block)
        source.skip(source.state, 3u * 4096 * channels * 2, scratch.data());

    EXPECT_EQ(tapped, track.samples);
    EXPECT_GT(calls, 1u);
}

TEST_P(DecodedSource, EndsAfterTheLastSampleAndNotBefore)
{
    const Track track(GetParam());
    auto [input, info] = open_track(track.path);
    SampleSource source = decoded_source(*input);
    EXPECT_FALSE(source.ended(source.state));
    EXPECT_FALSE(source.failed(source.state));

    std::vector<std::int16_t> out(track.samples.size() - 1);
    ASSERT_EQ(source.read(source.state, out.data(), out.size()), out.size());
    EXPECT_FALSE(source.ended(source.state)) << "one sample is still to come";
    std::int16_t last = 0;
    ASSERT_EQ(source.read(source.state, &last, 1), 1u);
    EXPECT_EQ(last, track.samples.back());
    EXPECT_EQ(source.read(source.state, out.data(), 4), 0u);
    EXPECT_TRUE(source.ended(source.state));
    EXPECT_FALSE(source.failed(source.state));
}

INSTANTIATE_TEST_SUITE_P(Containers, DecodedSource,
                         testing::Values(Container::flac, Container::wav),
                         [](const auto& param_info) {
                             return std::string(param_info.param == Container::flac ? "flac"
                                                                                    : "wav");
                         });

}  // namespace
}  // namespace tonarium::test
