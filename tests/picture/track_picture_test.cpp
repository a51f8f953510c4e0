#include "picture/track_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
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
    SpectrogramBuilder& b = *made;
    add_frames(b, samples.data(), samples.size() / channels);
    return finish_spectrogram(b);
}

// Four seconds of stereo noise behind a steep low-pass at 16 kHz: the wall
// an MPEG encoder leaves, at a known frequency.
const Spectrogram& wall_at_16k()
{
    static const Spectrogram s =
        spectrogram_of(test::lowpassed_noise(2, 4 * 44100, 12000.0, 16000.0), 2);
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
    const auto written = write_track_picture(path, s, labels);
    EXPECT_TRUE(written) << written.error().reason;
    return test::read_png(path);
}

bool near(Rgb colour, int r, int g, int b)
{
    return std::abs(colour.r - r) <= 2 && std::abs(colour.g - g) <= 2 &&
           std::abs(colour.b - b) <= 2;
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
            power +=
                std::pow(10.0, 0.1 * test::level_of(png.at(layout.plot_x + c, layout.plot_y + r)));
        row_level[static_cast<std::size_t>(r)] = 10.0 * std::log10(power / (s.columns / 2));
    }
    std::vector<double> pass(row_level.begin() + frequency_row(14000.0, rate, s.rows),
                             row_level.begin() + frequency_row(2000.0, rate, s.rows));
    std::nth_element(pass.begin(), pass.begin() + static_cast<std::ptrdiff_t>(pass.size() / 2),
                     pass.end());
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
            ASSERT_FALSE(near(png.at(layout.plot_x + c, layout.plot_y + r), 255, 255, 255))
                << r << ", " << c;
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
        const auto row_of = [&](double hz) {
            return layout.plot_y + frequency_row(hz, rate, s.rows);
        };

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
            EXPECT_TRUE(near(png.at(layout.plot_x, row_of(c.hi_boundary)), 0, 230, 255))
                << c.hi_boundary;
        }
        if (c.hi_cut > 0.0 && row_of(c.hi_cut) != row_of(c.max_probable)) {
            EXPECT_TRUE(near(png.at(layout.plot_x, row_of(c.hi_cut)), 89, 255, 89)) << c.hi_cut;
        }
    }
}

Rgb rgb_of(Colour colour)
{
    const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255.0)); };
    return {channel(colour.r), channel(colour.g), channel(colour.b)};
}

bool near(Rgb colour, Colour expected)
{
    const Rgb e = rgb_of(expected);
    return near(colour, e.r, e.g, e.b);
}

TEST(TrackPicture, TitleAndFrameSayTheAssessment)
{
    test::TempDir dir;
    const Spectrogram& s = wall_at_16k();
    for (const AssessmentStyle& style : assessment_table) {
        PictureLabels labels = labels_without_marks();
        labels.assessment = style.assessment;
        labels.reason = "wall at 16.0 kHz, no codec trace";
        const test::PngImage png = written(s, labels, dir);
        ASSERT_EQ(png.status, CAIRO_STATUS_SUCCESS);

        // A ring three pixels wide around the whole picture.
        for (int d = 0; d < 3; ++d) {
            for (int x = 0; x < png.width; x += 7) {
                ASSERT_TRUE(near(png.at(x, d), style.picture_colour))
                    << style.name << " top, x " << x;
                ASSERT_TRUE(near(png.at(x, png.height - 1 - d), style.picture_colour))
                    << style.name << " bottom";
            }
            for (int y = 0; y < png.height; y += 7) {
                ASSERT_TRUE(near(png.at(d, y), style.picture_colour))
                    << style.name << " left, y " << y;
                ASSERT_TRUE(near(png.at(png.width - 1 - d, y), style.picture_colour))
                    << style.name << " right";
            }
        }
        EXPECT_FALSE(near(png.at(3, png.height / 2), style.picture_colour))
            << style.name << ": thin, not a fill";

        // The word leads the first title line in its colour: solid strokes
        // of the bold font, all in the left part of the line.
        int word_pixels = 0;
        int rightmost = 0;
        for (int y = 10; y < 34; ++y)
            for (int x = 4; x < png.width - 4; ++x)
                if (near(png.at(x, y), style.picture_colour)) {
                    ++word_pixels;
                    rightmost = std::max(rightmost, x);
                }
        EXPECT_GT(word_pixels, 40) << style.name;
        EXPECT_LT(rightmost, 120) << style.name << ": the word, not the line, is coloured";
    }
}

TEST(TrackPicture, DrawsTheModelsMarksOnlyWhereThereIsContentAndMarksWhereItStops)
{
    const Colour content_line{0.55, 0.72, 1.0};
    struct Case {
        const char* name;
        std::optional<ContentProfile> content;
        double max_probable, hi_boundary, hi_cut;
        bool drawn[3];        // max probable, hi-boundary, hi-cut
        double content_stop;  // Hz of the content line; 0 for none
    };
    const auto profile = [](bool silent, std::optional<double> bandwidth, bool wall) {
        ContentProfile c;
        c.seconds = 4.0;
        c.silent = silent;
        c.peak_dbfs = silent ? -std::numeric_limits<double>::infinity() : -6.0;
        c.bandwidth_hz = bandwidth;
        c.wall = wall;
        return std::optional<ContentProfile>(c);
    };
    const Case cases[] = {
        {"a master once through 22.05 kHz",
         profile(false, 10700.0, true),
         21934.0,
         18166.0,
         17500.0,
         {false, false, false},
         10700.0},
        {"an encoder's wall",
         profile(false, 16000.0, true),
         16100.0,
         15950.0,
         16900.0,
         {true, true, false},
         16000.0},
        {"gentle roll-off well below the top",
         profile(false, 12000.0, false),
         12300.0,
         0.0,
         14000.0,
         {true, false, false},
         12000.0},
        {"full band, no wall",
         profile(false, 21900.0, false),
         21934.0,
         21491.0,
         21990.0,
         {true, true, true},
         0.0},
        {"digital silence",
         profile(true, std::nullopt, false),
         21934.0,
         21491.0,
         21990.0,
         {false, false, false},
         0.0},
        {"nothing known of the content",
         std::nullopt,
         21934.0,
         21491.0,
         21990.0,
         {true, true, true},
         0.0},
    };
    test::TempDir dir;
    const Spectrogram& s = wall_at_16k();
    const TrackPictureLayout layout = track_picture_layout(s.columns, s.rows);
    const test::PngImage bare = written(s, labels_without_marks(), dir);
    const auto row_of = [&](double hz) { return layout.plot_y + frequency_row(hz, rate, s.rows); };
    const auto same_row = [&](const test::PngImage& png, int y) {
        for (int x = layout.plot_x; x < layout.plot_x + s.columns; ++x)
            if (!test::same_colour(png.at(x, y), bare.at(x, y)))
                return false;
        return true;
    };
    for (const Case& c : cases) {
        PictureLabels labels = labels_without_marks();
        labels.content = c.content;
        labels.max_probable_boundary_freq = c.max_probable;
        labels.hi_boundary_freq = c.hi_boundary;
        labels.hi_cut_freq = c.hi_cut;
        const test::PngImage png = written(s, labels, dir);
        ASSERT_EQ(png.status, CAIRO_STATUS_SUCCESS);
        const double hz[3] = {c.max_probable, c.hi_boundary, c.hi_cut};
        for (int m = 0; m < 3; ++m) {
            if (hz[m] <= 0.0)
                continue;
            // A mark not drawn leaves its row as the spectrogram painted it.
            EXPECT_EQ(!same_row(png, row_of(hz[m])), c.drawn[m])
                << c.name << ", mark at " << hz[m] << " Hz";
        }
        if (c.content_stop > 0.0) {
            EXPECT_TRUE(near(png.at(layout.plot_x, row_of(c.content_stop)), content_line))
                << c.name;
        }
        // Nothing else crosses the plot: only the rows of marks drawn and
        // of the content line differ from the bare picture.
        for (int y = layout.plot_y; y < layout.plot_y + s.rows; ++y) {
            bool expected_line = c.content_stop > 0.0 && y == row_of(c.content_stop);
            for (int m = 0; m < 3; ++m)
                expected_line = expected_line || (c.drawn[m] && y == row_of(hz[m]));
            if (!expected_line && !(c.content && c.content->silent)) {
                ASSERT_TRUE(same_row(png, y)) << c.name << ": a line at row " << y - layout.plot_y;
            }
        }
    }
}

TEST(TrackPicture, WritesAnyFileNameAndShortTracks)
{
    // Names straight from a file system: invalid UTF-8, control characters,
    // far longer than the title line. Cairo refuses invalid UTF-8 by stopping
    // all drawing, which would leave a half-drawn picture.
    std::string long_name(500, 'x');
    const std::string names[] = {"caf\xc3\xa9 \xe2\x99\xab.flac",
                                 "bad \xff\xfe\xc3 bytes\t\x01.wav", long_name + ".flac", ""};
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
    ASSERT_TRUE(draw(dir.file("reference.png")));
    const test::Bytes reference = test::read_file(dir.file("reference.png"));

    constexpr int thread_count = 4;
    std::vector<Status> drawn(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            drawn[static_cast<std::size_t>(t)] = draw(dir.file(std::to_string(t) + ".png"));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_TRUE(drawn[static_cast<std::size_t>(t)]) << "thread " << t;
        EXPECT_EQ(test::read_file(dir.file(std::to_string(t) + ".png")), reference)
            << "thread " << t;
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
        const auto written = write_track_picture(c.path, s, labels_without_marks());
        ASSERT_FALSE(written) << c.path;
        EXPECT_NE(written.error().reason.find(c.reason), std::string::npos)
            << written.error().reason;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("silent.png")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace tonarium
