// tonarium-scan --spectrogram: where the pictures go, what a picture shows
// of a known spectral wall, the album sheet, and that drawing neither changes
// a number of the analysis nor stops the scan when it fails.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "picture/album_sheet.h"
#include "picture/colour_map.h"
#include "picture/spectrogram.h"
#include "picture/track_picture.h"
#include "scan/input_list.h"
#include "scan/scan_pictures.h"
#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

std::vector<json> json_lines(const std::string& out)
{
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

TEST(ScanPicturePlan, PicturesKeepTheFoldersBelowEachPathAndAlbumsNeverShareOne)
{
    // inputs as add_scan_path makes them; expected picture and sheet per input
    struct Case {
        const char* name;
        std::vector<ScanInput> inputs;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const std::vector<Case> cases{
        {"a folder PATH: its sub-folders",
         {{.path = "m/a.flac", .album = "m", .own_name = "a", .own_relative = "a.flac"},
          {.path = "m/A/x.flac", .album = "m/A", .own_name = "x", .own_relative = "A/x.flac"},
          {.path = "m/A/x.wav", .album = "m/A", .own_name = "x", .own_relative = "A/x.wav"},
          {.path = "m/A/CD 2/y.flac",
           .album = "m/A/CD 2",
           .own_name = "y",
           .own_relative = "A/CD 2/y.flac"}},
         {{"out/a.flac.png", "out/album.png"},
          {"out/A/x.flac.png", "out/A/album.png"},
          {"out/A/x.wav.png", "out/A/album.png"},
          {"out/A/CD 2/y.flac.png", "out/A/CD 2/album.png"}}},
        {"file PATHs of one folder form one album",
         {{.path = "p/1.flac", .album = "p", .own_name = "1", .own_relative = "1.flac"},
          {.path = "p/2.flac", .album = "p", .own_name = "2", .own_relative = "2.flac"}},
         {{"out/1.flac.png", "out/album.png"}, {"out/2.flac.png", "out/album.png"}}},
        {"albums whose folders below their PATHs are the same",
         {{.path = "x/Live/1.flac", .album = "x/Live", .own_name = "1", .own_relative = "1.flac"},
          {.path = "y/Live/1.flac", .album = "y/Live", .own_name = "1", .own_relative = "1.flac"},
          {.path = "z/Live/1.flac", .album = "z/Live", .own_name = "1", .own_relative = "1.flac"},
          {.path = "/1.flac", .album = "/", .own_name = "1", .own_relative = "1.flac"}},
         {{"out/1.flac.png", "out/album.png"},
          {"out/Live/1.flac.png", "out/Live/album.png"},
          {"out/Live-2/1.flac.png", "out/Live-2/album.png"},
          {"out/album/1.flac.png", "out/album/album.png"}}},
        {"a folder that cannot be read: on its album's sheet only",
         {{.path = "m/a.flac", .album = "m", .own_name = "a", .own_relative = "a.flac"},
          {.path = "m/Locked",
           .album = "m",
           .own_name = "Locked",
           .error = "cannot read the folder",
           .own_relative = "Locked"}},
         {{"out/a.flac.png", "out/album.png"}, {"", "out/album.png"}}},
    };
    for (const Case& c : cases) {
        std::vector<ScanInput> inputs = c.inputs;
        plan_pictures("out", inputs);
        ASSERT_EQ(inputs.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(inputs[i].picture, c.expected[i].first) << c.name << ", input " << i;
            EXPECT_EQ(inputs[i].sheet, c.expected[i].second) << c.name << ", input " << i;
        }
    }
}

TEST(ScanPicturePlan, RelativePathsFollowThePathEachTrackWasFoundUnder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("m/A/CD 1"));
    for (const char* file : {"m/t.wav", "m/A/CD 1/u.flac"})
        write_file(dir.file(file), {});
    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;
    add_scan_path(dir.file("m"), inputs, errors);
    add_scan_path(dir.file("m/A/CD 1/u.flac"), inputs, errors);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(input_relative(inputs[0]), "t.wav");
    EXPECT_EQ(input_relative(inputs[1]), "A/CD 1/u.flac");
    EXPECT_EQ(input_relative(inputs[2]), "u.flac");
}

TEST(ScanPictureLabels, CarryTheAssessmentTheTracesAndTheContentOfTheRecord)
{
    TraceReport found;
    found.grid = TraceGrid{TraceCodec::mp3, 528, std::nullopt};
    found.score = 66.6;
    found.detected = true;
    TraceReport below = found;
    below.detected = false;
    TraceReport unsearched;
    ContentProfile content;
    content.silent = false;
    content.bandwidth_hz = 16000.0;
    content.wall = true;
    struct Case {
        std::optional<TraceReport> traces;
        const char* label;
        bool detected;
    };
    const Case cases[] = {
        {found, "mp3 grid at 528, score 67", true},
        {below, "no codec trace", false},
        {unsearched, "", false},
        {std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        TrackRecord record;
        record.path = "music/Album/04 x.flac";
        record.verdict = Verdict::cdda;
        record.percent = 100;
        record.assessment = Assessment::transcode;
        record.reason = "mp3, high bitrate, grid at 528";
        record.traces = c.traces;
        record.content = content;
        record.measurements = Measurements{};
        record.measurements->max_probable_boundary_freq = 16050.0;
        const PictureLabels labels = picture_labels(record, 8);
        EXPECT_EQ(labels.name, "04 x.flac");
        EXPECT_EQ(labels.assessment, Assessment::transcode);
        EXPECT_EQ(labels.reason, record.reason);
        EXPECT_EQ(labels.verdict, Verdict::cdda);
        EXPECT_EQ(labels.percent, 100);
        EXPECT_EQ(labels.traces, c.label);
        EXPECT_EQ(labels.traces_detected, c.detected) << c.label;
        ASSERT_TRUE(labels.content);
        EXPECT_EQ(labels.content->bandwidth_hz, 16000.0);
        EXPECT_EQ(labels.max_probable_boundary_freq, 16050.0);
    }
}

struct Png {
    int width = 0, height = 0;
    cairo_format_t format = CAIRO_FORMAT_INVALID;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row

    explicit Png(const std::string& path)
    {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(surface);
            width = cairo_image_surface_get_width(surface);
            height = cairo_image_surface_get_height(surface);
            format = cairo_image_surface_get_format(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    std::uint32_t value = 0;
                    std::memcpy(&value, data + y * stride + x * 4, 4);
                    pixels.push_back(value & 0xFFFFFFu);
                }
        }
        cairo_surface_destroy(surface);
    }
    std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// The level of a pixel that has a colour of the map, -1000 for any other
// colour (a mark drawn across the spectrogram).
double level_of(std::uint32_t pixel)
{
    for (std::size_t i = 0; i < colour_map_size; ++i) {
        const Rgb c = colour_map[i];
        if (pixel == (std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b))
            return level_floor_db + (level_ceiling_db - level_floor_db) * static_cast<double>(i) /
                                        static_cast<double>(colour_map_size - 1);
    }
    return -1000.0;
}

// An album of two tracks to check, noise cut by a steep low-pass at 16 kHz
// (the wall an encoder's low-pass leaves) and full-band noise, and a lossy
// file, which gets a place on the sheet but no picture.
struct WallAlbum {
    static constexpr int frames = 4 * 44100;
    TempDir dir;
    std::string root = dir.file("music");
    std::string album = root + "/Album";
    std::string wall = album + "/wall.wav";
    std::string full = album + "/full.wav";
    std::string out = dir.file("pictures");

    WallAlbum()
    {
        std::filesystem::create_directories(album);
        WavLayout layout;
        layout.channels = 2;
        // sox's windowed sinc with a 20 Hz transition: a wall sharper than a
        // row of the picture (55 Hz). -R: the same noise on every run.
        shell("sox -R -n -r 44100 -b 16 -c 2 " + test::quoted(wall) + " synth " +
              std::to_string(frames) + "s whitenoise vol 0.2 sinc -a 120 -16000 -t 20");
        write_file(full, make_wav(layout, white_noise(2, frames, 6000.0, 4)));
        shell("lame --quiet -b 128 " + test::quoted(full) + " " +
              test::quoted(album + "/lossy.mp3"));
    }
};

TEST(ScanPictures, TrackPictureShowsTheWallAtTheRowOfItsFrequencyAndTheAlbumGetsASheet)
{
    WallAlbum album;
    const ScanToolRun run =
        run_scan_tool({"-q", "--format", "json", "--spectrogram", album.out, album.root});
    // A wall without a codec grid is a suspect (4); the file is read in full.
    ASSERT_EQ(run.status & 2, 0) << run.err;
    const std::vector<json> records = json_lines(run.out);
    ASSERT_EQ(records.size(), 5u) << run.out;  // three tracks, the album, the summary

    const std::string full_picture = album.out + "/Album/full.wav.png";
    const std::string wall_picture = album.out + "/Album/wall.wav.png";
    EXPECT_EQ(records[0]["picture"], full_picture);
    // A lossy file gets its picture too.
    EXPECT_EQ(records[1]["picture"], album.out + "/Album/lossy.mp3.png");
    EXPECT_TRUE(std::filesystem::is_regular_file(album.out + "/Album/lossy.mp3.png"));
    EXPECT_EQ(records[2]["picture"], wall_picture);
    EXPECT_EQ(records[3]["type"], "album");
    EXPECT_EQ(records[3]["sheet"], album.out + "/Album/album.png");

    const SpectrogramShape shape;
    const TrackPictureLayout layout = track_picture_layout(shape.columns, shape.rows);
    const Png png(wall_picture);
    ASSERT_EQ(png.width, layout.width);
    ASSERT_EQ(png.height, layout.height);
    EXPECT_TRUE(png.format == CAIRO_FORMAT_ARGB32 || png.format == CAIRO_FORMAT_RGB24);

    // The topmost row whose spectrogram pixels are mostly loud: the noise
    // lies near -50 dB, the empty band above the wall at the floor (-120 dB).
    int wall_row = -1;
    for (int row = 0; row < shape.rows && wall_row < 0; ++row) {
        int loud = 0, quiet = 0;
        for (int column = 0; column < shape.columns; ++column) {
            const double level = level_of(png.at(layout.plot_x + column, layout.plot_y + row));
            if (level > -90.0)
                ++loud;
            else if (level > -999.0)
                ++quiet;
        }
        if (loud > quiet)
            wall_row = row;
    }
    const int expected = frequency_row(16000.0, 44100, shape.rows);
    EXPECT_NEAR(wall_row, expected, 1) << "16 kHz is row " << expected;

    // The full-band track is loud up to the top row.
    const Png full(full_picture);
    ASSERT_EQ(full.width, layout.width);
    EXPECT_GT(level_of(full.at(layout.plot_x + shape.columns / 2, layout.plot_y + 2)), -90.0);

    // Three cells side by side, the lossy file's without a picture.
    const Png sheet(album.out + "/Album/album.png");
    EXPECT_GE(sheet.width, 3 * sheet_thumbnail_shape.columns);
    EXPECT_GE(sheet.height, sheet_thumbnail_shape.rows);

    // Each picture is framed all round in the colour of one assessment, the
    // one its record has.
    // Cairo keeps a colour in 16 bits a channel and draws its top 8, which
    // can be one below the nearest 8-bit value: a channel may differ by one.
    const auto assessment_of = [](std::uint32_t pixel) -> const AssessmentStyle* {
        const auto near = [](std::uint32_t drawn, double v) {
            const int wanted = static_cast<int>(v * 255.0 + 0.5);
            return std::abs(static_cast<int>(drawn & 0xffu) - wanted) <= 1;
        };
        for (const AssessmentStyle& style : assessment_table) {
            const Colour c = style.picture_colour;
            if (near(pixel >> 16, c.r) && near(pixel >> 8, c.g) && near(pixel, c.b))
                return &style;
        }
        return nullptr;
    };
    for (const auto& [picture, record] :
         {std::pair{&png, records[2]}, std::pair{&full, records[0]}}) {
        const AssessmentStyle* style = assessment_of(picture->at(0, 0));
        ASSERT_NE(style, nullptr) << "no assessment's colour in the corner";
        if (record.contains("assessment")) {
            EXPECT_EQ(record["assessment"], style->name) << record.dump();
        }
        for (const auto& [x, y] :
             {std::pair{picture->width / 2, 1}, std::pair{picture->width - 1, picture->height / 2},
              std::pair{picture->width / 3, picture->height - 2},
              std::pair{2, picture->height - 1}})
            EXPECT_EQ(assessment_of(picture->at(x, y)), style) << x << ", " << y;
    }
    // The sheet's first cell (full.wav) is framed like its own picture.
    EXPECT_EQ(assessment_of(sheet.at(16, 56)), assessment_of(full.at(0, 0)));
}

// Everything but the picture fields, which name where pictures went.
std::vector<json> without_pictures(std::vector<json> records)
{
    for (json& record : records) {
        record.erase("picture");
        record.erase("sheet");
    }
    return records;
}

TEST(ScanPictures, DrawingChangesNoNumberAndAPictureThatFailsLeavesANote)
{
    WallAlbum album;
    const ScanToolRun plain = run_scan_tool({"-q", "--format", "json", album.root});
    const ScanToolRun drawn = run_scan_tool(
        {"-q", "-j", "2", "--format", "json", "--spectrogram", album.out, album.root});
    // A file where the album's picture folder should be: DIR itself is made
    // (a DIR that cannot be is refused before the scan), its album's is not.
    std::filesystem::create_directories(album.dir.file("blocked"));
    write_file(album.dir.file("blocked/Album"), {});
    const ScanToolRun failed = run_scan_tool(
        {"-q", "--format", "json", "--spectrogram", album.dir.file("blocked"), album.root});

    EXPECT_EQ(drawn.status, plain.status);
    EXPECT_EQ(failed.status, plain.status) << "a picture is no part of the exit status";
    const std::vector<json> plain_records = json_lines(plain.out);
    ASSERT_EQ(plain_records.size(), 5u) << plain.out;
    for (const json& record : plain_records) {
        if (record["type"] == "track") {
            EXPECT_TRUE(record["picture"].is_null());
        }
        if (record["type"] == "album") {
            EXPECT_TRUE(record["sheet"].is_null());
        }
    }
    EXPECT_EQ(without_pictures(json_lines(drawn.out)), without_pictures(plain_records));

    std::vector<json> failed_records = json_lines(failed.out);
    ASSERT_EQ(failed_records.size(), plain_records.size()) << failed.out;
    for (std::size_t i = 0; i < failed_records.size(); ++i) {
        json& record = failed_records[i];
        if (record["type"] == "album") {
            EXPECT_TRUE(record["sheet"].is_null());
            continue;
        }
        if (record["type"] != "track")
            continue;
        EXPECT_TRUE(record["picture"].is_null());
        ASSERT_FALSE(record["notes"].empty()) << record.dump();
        const std::string note = record["notes"].back();
        EXPECT_EQ(note.rfind("picture: ", 0), 0u) << note;
        record["notes"].erase(record["notes"].size() - 1);
    }
    EXPECT_EQ(without_pictures(failed_records), without_pictures(plain_records));
    EXPECT_NE(failed.err.find("album sheet"), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace tonarium::test
