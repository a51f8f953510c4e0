// A window of a stream, as a track of an album image is read: the decoder
// seeks into the file and hands out exactly the window's samples, the tap
// sees those and no others, and the report counts them; in FLAC (frames of
// 4096 samples, so windows start and end inside frames), WavPack and WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace tonarium::test {
namespace {

constexpr int window_channels = 2;
constexpr int window_track_frames = 50000;

TEST(FrameWindow, HandsOutExactlyTheWindowsSamples)
{
    TempDir dir;
    const std::vector<std::int16_t> samples =
        white_noise(window_channels, window_track_frames, 20000.0, 5);
    const std::string wav = dir.file("image.wav");
    write_file(wav, pcm_wav(PcmFormat{}, integer_samples(widen(samples), 2)));
    const std::string flac = dir.file("image.flac");
    run("flac -s -f -o " + shell_quoted(flac) + " " + shell_quoted(wav));
    const std::string wv = dir.file("image.wv");
    run("ffmpeg -v error -y -i " + shell_quoted(wav) + " -c:a wavpack " + shell_quoted(wv));

    struct Window {
        std::uint64_t first;
        std::uint64_t count;
    };
    // From the start; inside one FLAC frame; across several; to the end; a
    // count past the end.
    const std::vector<Window> windows{
        {0, 1000}, {4100, 10}, {5000, 20000}, {45000, 5000}, {49999, 100}};
    for (const std::string& path : {wav, flac, wv}) {
        for (const Window& w : windows) {
            SCOPED_TRACE(path + " from " + std::to_string(w.first));
            auto opened = open_decoded(path);
            ASSERT_TRUE(opened);
            OpenedInput& in = *opened;
            std::vector<std::int16_t> tapped;
            set_sample_tap(*in.input, [&](const std::int16_t* interleaved, std::size_t count) {
                tapped.insert(tapped.end(), interleaved, interleaved + count * window_channels);
            });
            set_frame_window(*in.input, w.first, w.count);
            SampleSource source = decoded_source(*in.input);
            std::vector<std::int16_t> got(200000);
            std::size_t filled = 0;
            while (!source.ended(source.state) && filled < got.size()) {
                const std::size_t n = source.read(source.state, got.data() + filled, 777);
                if (n == 0)
                    break;
                filled += n;
            }
            got.resize(filled);
            const std::uint64_t end =
                std::min<std::uint64_t>(w.first + w.count, window_track_frames);
            const std::vector<std::int16_t> expected(
                samples.begin() + static_cast<std::ptrdiff_t>(w.first * window_channels),
                samples.begin() + static_cast<std::ptrdiff_t>(end * window_channels));
            EXPECT_EQ(got, expected);
            EXPECT_EQ(tapped, expected);
            EXPECT_FALSE(source.failed(source.state));
            const DecodeReport report = decode_report(*in.input);
            EXPECT_EQ(report.frames_decoded, end - w.first);
            EXPECT_EQ(report.frames_expected, end - w.first);
            EXPECT_EQ(report.errors, 0) << report.first_error;
        }
    }
}

}  // namespace
}  // namespace tonarium::test
