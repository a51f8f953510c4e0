#include "picture/track_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "png_image.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

constexpr std::uint32_t rate = 44100;

Spectrogram spectrogram_of(const std::vector<std::int16_t>& samples, unsigned channels)
{
    auto made = make_spectrogram_builder(rate, channels);
    SpectrogramBuilder& b = std::get<SpectrogramBuilder>(made);
    add_frames(b, samples.data(), samples.size() / channels);
    return finish_spectrogram(b);
}

// Four seconds of stereo noise behind a steep low-pass at 16 kHz: the wall
// an MPEG encoder leaves, at a known frequency.
const Spectrogram& wall_at_16k()
{
    static const Spectrogram s = spectrogram_of(test::lowpassed_noise(2, 4 * 44100, 12000.0, 16000.0), 2);
    return s;
}

PictureLabels labels_without_marks()
{
    PictureLabels labels;
    labels.name = "wall.flac";
    labels.verdict = Verdict::mpeg;
    labels.percent = 94;
    labels.codec = "flac";
    labels.bits = 16;
    labels.detect_mode = 0;
    return labels;
}

test::PngImage written(const Spectrogram& s, const PictureLabels& labels, const test::TempDir& dir)
{
    const std::string path = dir.file("track.png");
    const auto failure = write_track_picture(path, s, labels);
    EXPECT_FALSE(failure) << failure->reason;
    return test::read_png(path);
}

bool near(Rgb colour, int r, int g, int b)
{
    return std::abs(colour.r - r) <= 2 && std::abs(colour.g - g) <= 2 && std::abs(colour.b - b) <= 2;
}

TEST(TrackPicture, ShowsTheWallOnTheRowOfItsFrequency)
{
    test::TempDir dir;
    const Spectrogram& s = wall_at_16k();
    const test::PngImage png = written(s, labels_without_marks(), dir);
    ASSERT_EQ(png.status, CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(png.format, CAIRO_FORMAT_RGB24);
    const TrackPictureLayout layout = track_picture_layout(s.columns, s.rows);
    ASSERT_EQ(png.width, layout.width);
    ASSERT_EQ(png.height, layout.height);

    // Each row's level as the picture shows it, decoded from its colours and
    // averaged over the width (one transform per pixel scatters by a few dB).
    std::vector<double> row_level(static_cast<std::size_t>(s.rows));
    for (int r = 0; r < s.rows; ++r) {
        double power = 0.0;
        for (int c = 0; c < s.columns; c += 2)
            power += std::pow(10.0, 0.1 * test::level_of(png.at(layout.plot_x + c, layout.plot_y + r)));
        row_level[static_cast<std::size_t>(r)] = 10.0 * std::log10(power / (s.columns / 2));
    }
    std::vector<double> pass(row_level.begin() + frequency_row(14000.0, rate, s.rows),
                             row_level.begin() + frequency_row(2000.0, rate, s.rows));
    std::nth_element(pass.begin(), pass.begin() + static_cast<std::ptrdiff_t>(pass.size() / 2), pass.end());
    const double passband = pass[pass.size() / 2];
    ASSERT_GT(passband, -60.0);

    // A windowed-sinc low-pass is 6 dB down at its cut-off frequency.
    int wall = -1;
    for (int r = 0; r < s.rows && wall < 0; ++r)
        if (row_level[static_cast<std::size_t>(r)] >= passband - 6.0)
            wall = r;
    EXPECT_NEAR(wall, frequency_row(16000.0, rate, s.rows), 1);
    for (int r = 0; r <= frequency_row(17000.0, rate, s.rows); ++r)
        ASSERT_LT(row_level[static_cast<std::size_t>(r)], passband - 40.0) << "row " << r;

    // No mark was asked for: nothing white (whiter than the map's top) in the plot.
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c)
            ASSERT_FALSE(near(png.at(layout.plot_x + c, layout.plot_y + r), 255, 255, 255)) << r << ", " << c;
}

TEST(TrackPicture, DrawsEachMarkOnTheRowOfItsFrequencyAndSkipsDetectorsThatNeverFired)
{
    struct Case {
        double max_probable, hi_boundary, hi_cut;
    };
    const Case cases[] = {
        {16000.0, 12345.0, 8000.0},
        {18166.0, 18094.29, 19085.43},  // close together: labels must not hide the lines
        {0.0, 15000.0, 0.0},
        {21934.0, 0.0, 21990.0},
    };
    test::TempDir dir;
    const Spectrogram& s = wall_at_16k();
    const TrackPictureLayout layout = track_picture_layout(s.columns, s.rows);
    for (const Case& c : cases) {
        PictureLabels labels = labels_without_marks();
        labels.max_probable_boundary_freq = c.max_probable;
        labels.hi_boundary_freq = c.hi_boundary;
        labels.hi_cut_freq = c.hi_cut;
        const test::PngImage png = written(s, labels, dir);
        ASSERT_EQ(png.status, CAIRO_STATUS_SUCCESS);
        const auto row_of = [&](double hz) { return layout.plot_y + frequency_row(hz, rate, s.rows); };

        // The solid white line of the maximum probable boundary; the dashes
        // of the other two start at the plot's left edge.
        int white_pixels = 0;
        for (int y = layout.plot_y; y < layout.plot_y + s.rows; ++y)
            for (int x = layout.plot_x; x < layout.plot_x + s.columns; ++x)
                white_pixels += near(png.at(x, y), 255, 255, 255);
        if (c.max_probable > 0.0) {
            for (int x = layout.plot_x; x < layout.plot_x + s.columns; ++x)
                ASSERT_TRUE(near(png.at(x, row_of(c.max_probable)), 255, 255, 255))
                    << c.max_probable << " Hz at x " << x;
        } else {
            EXPECT_EQ(white_pixels, 0) << "a line for a detector that never fired";
        }
        if (c.hi_boundary > 0.0) {
            EXPECT_TRUE(near(png.at(layout.plot_x, row_of(c.hi_boundary)), 0, 230, 255)) << c.hi_boundary;
        }
        if (c.hi_cut > 0.0 && row_of(c.hi_cut) != row_of(c.max_probable)) {
            EXPECT_TRUE(near(png.at(layout.plot_x, row_of(c.hi_cut)), 89, 255, 89)) << c.hi_cut;
        }
    }
}

TEST(TrackPicture, WritesAnyFileNameAndShortTracks)
{
    // Names straight from a file system: invalid UTF-8, control characters,
    // far longer than the title line. Cairo refuses invalid UTF-8 by stopping
    // all drawing, which would leave a half-drawn picture.
    std::string long_name(500, 'x');
    const std::string names[] = {"caf\xc3\xa9 \xe2\x99\xab.flac", "bad \xff\xfe\xc3 bytes\t\x01.wav",
                                 long_name + ".flac", ""};
    test::TempDir dir;
    const Spectrogram tiny = spectrogram_of(test::white_noise(1, 300, 5000.0), 1);
    for (const std::string& name : names) {
        PictureLabels labels = labels_without_marks();
        labels.name = name;
        labels.codec.clear();
        labels.bits = 0;
        const test::PngImage png = written(tiny, labels, dir);
        EXPECT_EQ(png.status, CAIRO_STATUS_SUCCESS) << name;
    }
}

TEST(TrackPicture, DrawsTheSamePictureOnSeveralThreadsAtOnce)
{
    // The scanner checks albums on several threads: transform plans, fonts
    // and files must not get in each other's way.
    const auto samples = test::lowpassed_noise(2, 44100, 12000.0, 16000.0);
    test::TempDir dir;
    PictureLabels labels = labels_without_marks();
    labels.max_probable_boundary_freq = 16000.0;
    const auto draw = [&](const std::string& path) {
        return write_track_picture(path, spectrogram_of(samples, 2), labels);
    };
    ASSERT_FALSE(draw(dir.file("reference.png")));
    const test::Bytes reference = test::read_file(dir.file("reference.png"));

    constexpr int thread_count = 4;
    std::vector<std::optional<PictureFailure>> failures(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            failures[static_cast<std::size_t>(t)] = draw(dir.file(std::to_string(t) + ".png"));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_FALSE(failures[static_cast<std::size_t>(t)]) << "thread " << t;
        EXPECT_EQ(test::read_file(dir.file(std::to_string(t) + ".png")), reference) << "thread " << t;
    }
}

TEST(TrackPicture, ReportsWhyNothingWasWritten)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::string path;
        bool with_audio;
        const char* reason;
    };
    const Case cases[] = {
        {dir.file("missing/track.png"), true, "No such file or directory"},
        {dir.file("folder"), true, "Is a directory"},
        {"/dev/full", true, "No space left on device"},
        {dir.file("silent.png"), false, "no audio to draw"},
    };
    for (const Case& c : cases) {
        const Spectrogram s = c.with_audio ? wall_at_16k() : Spectrogram{};
        const auto failure = write_track_picture(c.path, s, labels_without_marks());
        ASSERT_TRUE(failure) << c.path;
        EXPECT_NE(failure->reason.find(c.reason), std::string::npos) << failure->reason;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("silent.png")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace tonarium
