#include "picture/album_sheet.h"

#include <gtest/gtest.h>

#include <vector>

#include "picture/drawing.h"
#include "png_image.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

Spectrogram spectrogram_of(const std::vector<std::int16_t>& samples, SpectrogramShape shape)
{
    auto made = make_spectrogram_builder(44100, 2, shape);
    SpectrogramBuilder& b = *made;
    add_frames(b, samples.data(), samples.size() / 2);
    return finish_spectrogram(b);
}

SheetTrack track(const char* name, Assessment assessment, Verdict verdict, int percent,
                 Spectrogram thumbnail, const char* note = "")
{
    SheetTrack t;
    t.labels.name = name;
    t.labels.assessment = assessment;
    t.labels.reason = assessment == Assessment::transcode ? "mp3, high bitrate, grid at 528" : "";
    t.labels.verdict = verdict;
    t.labels.percent = percent;
    t.labels.note = note;
    t.labels.max_probable_boundary_freq = verdict == Verdict::mpeg ? 16000.0 : 0.0;
    t.thumbnail = std::move(thumbnail);
    return t;
}

int pixels_of(const test::PngImage& png, Colour colour)
{
    const auto channel = [](double v) { return static_cast<int>(v * 255.0 + 0.5); };
    int count = 0;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const Rgb p = png.at(x, y);
            count += std::abs(p.r - channel(colour.r)) <= 1 &&
                     std::abs(p.g - channel(colour.g)) <= 1 &&
                     std::abs(p.b - channel(colour.b)) <= 1;
        }
    return count;
}

TEST(AlbumSheet, ShowsEveryTrackFramedInTheColourOfItsAssessment)
{
    const auto wall = test::lowpassed_noise(2, 44100, 9000.0, 16000.0);
    const auto open = test::white_noise(2, 44100, 9000.0);
    std::vector<SheetTrack> tracks;
    // Thumbnails of the sheet's size, and one full-size spectrogram the sheet shrinks itself.
    // The frame follows the assessment, not the model: the transcode the
    // model called CDDA is framed as a transcode.
    tracks.push_back(track("01 wall.flac", Assessment::suspect, Verdict::mpeg, 94,
                           spectrogram_of(wall, sheet_thumbnail_shape)));
    tracks.push_back(track("02 open.flac", Assessment::genuine, Verdict::cdda, 62,
                           spectrogram_of(open, sheet_thumbnail_shape)));
    tracks.push_back(track("03 full size.flac", Assessment::transcode, Verdict::cdda, 100,
                           spectrogram_of(open, {})));
    tracks.push_back(track("04 tone.flac", Assessment::undecided, Verdict::unknown, -1,
                           spectrogram_of(wall, sheet_thumbnail_shape)));
    tracks.push_back(track("05 lossy.mp3", Assessment::lossy, Verdict::lossy, -1, {},
                           "not checked: lossy codec"));
    tracks.push_back(track("06 broken \xff.flac", Assessment::error, Verdict::error, -1, {},
                           "invalid data found"));
    tracks.push_back(track("07 cut short.flac", Assessment::damaged, Verdict::cdda, 88,
                           spectrogram_of(open, sheet_thumbnail_shape), "read 0.25 of 1.00 s"));
    tracks.push_back(track("08 open.flac", Assessment::genuine, Verdict::cdda, 70,
                           spectrogram_of(open, sheet_thumbnail_shape)));

    test::TempDir dir;
    const std::string path = dir.file("album.png");
    const auto written = write_album_sheet(path, "Some Artist - Some Album (1999)", tracks);
    ASSERT_TRUE(written) << written.error().reason;
    const test::PngImage png = test::read_png(path);
    ASSERT_EQ(png.status, CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(png.format, CAIRO_FORMAT_RGB24);
    // Four cells across, two rows down.
    EXPECT_GT(png.width, 4 * sheet_thumbnail_shape.columns);
    EXPECT_LT(png.width, 5 * sheet_thumbnail_shape.columns);
    EXPECT_GT(png.height, 2 * sheet_thumbnail_shape.rows);
    EXPECT_LT(png.height, 4 * sheet_thumbnail_shape.rows);

    // Each frame is a ring three pixels wide around a thumbnail: over two
    // thousand pixels per track of its assessment, and a little more for
    // the word in the caption.
    const int ring = 2 * 3 * (sheet_thumbnail_shape.columns + sheet_thumbnail_shape.rows + 2 * 3);
    const struct {
        Assessment assessment;
        int tracks;
    } expected[] = {
        {Assessment::transcode, 1}, {Assessment::suspect, 1},   {Assessment::damaged, 1},
        {Assessment::error, 1},     {Assessment::undecided, 1}, {Assessment::lossy, 1},
        {Assessment::genuine, 2},
    };
    for (const auto& e : expected) {
        const int count = pixels_of(png, assessment_style(e.assessment).picture_colour);
        EXPECT_GE(count, e.tracks * ring) << assessment_name(e.assessment);
        EXPECT_LT(count, e.tracks * ring + 1500) << assessment_name(e.assessment);
    }
}

TEST(AlbumSheet, ReportsWhyNothingWasWritten)
{
    test::TempDir dir;
    const auto none = write_album_sheet(dir.file("empty.png"), "Empty", {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().reason, "no tracks for the album sheet");

    std::vector<SheetTrack> one{track("a.flac", Assessment::genuine, Verdict::cdda, 80, {})};
    const auto missing = write_album_sheet(dir.file("missing/album.png"), "Album", one);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().reason.find("No such file or directory"), std::string::npos)
        << missing.error().reason;

    std::vector<SheetTrack> too_many(1000,
                                     track("a.flac", Assessment::genuine, Verdict::cdda, 80, {}));
    const auto huge = write_album_sheet(dir.file("huge.png"), "Box set", too_many);
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().reason.find("too many tracks"), std::string::npos)
        << huge.error().reason;
}

}  // namespace
}  // namespace tonarium
