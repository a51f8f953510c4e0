// The three output formats of a record: CSV quoting, JSON numbers that read
// back as the same double, and the album line naming what needs a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "scan/csv_format.h"
#include "scan/json_format.h"
#include "scan/text_format.h"

namespace tonarium {
namespace {

TEST(ScanCsvField, QuotesOnlyWhatNeedsIt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain/path.flac", "plain/path.flac"},
        {"", ""},
        {"01 - A, B.flac", "\"01 - A, B.flac\""},
        {"say \"hi\".flac", "\"say \"\"hi\"\".flac\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"semi;colon 'quote'", "semi;colon 'quote'"},
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(csv_field(text), field) << text;
}

TrackRecord checked_track(double ratio)
{
    TrackRecord t;
    t.path = "A/01.flac";
    t.album = "A";
    t.name = "01";
    t.verdict = Verdict::mpeg;
    t.percent = 94;
    t.measurements = Measurements{0.1, 1e-300, 5e-324, 1.7976931348623157e308, 16100.0,
                                  2.0908961134557495, ratio, 0.0};
    t.source = SourceSummary{"flac", 44100, 2, 16, 2.9721541950113378};
    return t;
}

TEST(ScanTrackJson, NumbersReadBackExactlyAndNonFiniteRatiosAreNull)
{
    for (const double ratio : {0.38333333333333336, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        const TrackRecord t = checked_track(ratio);
        const auto back = nlohmann::json::parse(json_line(track_json(t)));
        const auto& m = back.at("measurements");
        EXPECT_EQ(m.at("hi_boundary_freq").get<double>(), 0.1);
        EXPECT_EQ(m.at("lo_boundary_freq").get<double>(), 1e-300);
        EXPECT_EQ(m.at("hi_cut_freq").get<double>(), 5e-324);
        EXPECT_EQ(m.at("lo_cut_freq").get<double>(), 1.7976931348623157e308);
        EXPECT_EQ(m.at("phase_nonlinearity").get<double>(), 2.0908961134557495);
        if (std::isfinite(ratio))
            EXPECT_EQ(m.at("boundary_total_ratio").get<double>(), ratio);
        else
            EXPECT_TRUE(m.at("boundary_total_ratio").is_null());
        EXPECT_EQ(back.at("source").at("seconds").get<double>(), 2.9721541950113378);
        // The CSV row carries the same digits, and an empty field for null.
        const std::string row = csv_row(t);
        EXPECT_NE(row.find(",0.1,1e-300,5e-324,1.7976931348623157e+308,16100.0,"), std::string::npos)
            << row;
        EXPECT_NE(row.find(std::isfinite(ratio) ? ",0.38333333333333336,0.0," : ",,0.0,"),
                  std::string::npos)
            << row;
    }
}

TEST(ScanTrackJson, AFileNameThatIsNotUtf8StillMakesValidJson)
{
    TrackRecord t;
    t.path = "A/caf\xe9.flac";  // Latin-1
    t.error = "cannot open";
    const std::string line = json_line(track_json(t));
    const auto back = nlohmann::json::parse(line);
    EXPECT_EQ(back.at("path"), R"(A/caf\xE9.flac)");  // escaped, so it opens the file again
    EXPECT_EQ(back.at("verdict"), "error");
    EXPECT_TRUE(back.at("measurements").is_null());
    EXPECT_TRUE(back.at("percent").is_null());
}

TEST(ScanAlbumLine, CountsAndNamesTheTracksThatNeedALook)
{
    AlbumTally album;
    album.album = "Artist/Album";
    for (int i = 1; i <= 12; ++i) {
        TrackRecord t;
        t.album = album.album;
        char name[8];
        std::snprintf(name, sizeof name, "%02d", i);
        t.name = name;
        t.verdict = (i == 4 || i == 9) ? Verdict::mpeg : Verdict::cdda;
        t.evidence = t.verdict == Verdict::mpeg ? SetEvidence{0.9, 0.1} : SetEvidence{0.2, 0.8};
        add_track(album, t);
    }
    // Two MPEG tracks do not outweigh ten CDDA ones: the album reads as CDDA,
    // and the line still names them.
    const AlbumConclusion conclusion = conclude(album);
    EXPECT_EQ(conclusion.verdict, Verdict::cdda);
    EXPECT_EQ(album_text_line(album, false),
              "album Artist/Album: CDDA " + std::to_string(*conclusion.percent) +
                  "%; 2 of 12 tracks MPEG: 04, 09\n");

    // Traces found where the model did not say MPEG: every suspect track is
    // named with what makes it one. Traces on MPEG tracks alone keep the
    // wording above.
    for (const bool beyond_mpeg : {true, false}) {
        AlbumTally traced;
        traced.album = "Artist/Album";
        for (int i = 1; i <= 12; ++i) {
            TrackRecord t;
            char name[8];
            std::snprintf(name, sizeof name, "%02d", i);
            t.name = name;
            t.verdict = (i == 4 || i == 11) ? Verdict::mpeg : Verdict::cdda;
            t.traces = TraceReport{};
            if (i == 11 || (beyond_mpeg && i == 9)) {
                t.traces->grid = TraceGrid{i == 9 ? TraceCodec::mp3 : TraceCodec::aac, 0, {}};
                t.traces->detected = true;
            }
            add_track(traced, t);
        }
        const std::string line = album_text_line(traced, false);
        const std::string expected = beyond_mpeg
                                         ? "; 3 of 12 tracks suspect: 04 (MPEG), 09 (traces: mp3), "
                                           "11 (MPEG, traces: aac)\n"
                                         : "; 2 of 12 tracks MPEG: 04, 11\n";
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }

    AlbumTally clean;
    clean.album = "B";
    TrackRecord t;
    t.verdict = Verdict::cdda;
    t.evidence = {0.2, 0.8};
    add_track(clean, t);
    EXPECT_EQ(album_text_line(clean, false), "album B: CDDA 80%; 1 track, none MPEG\n");

    AlbumTally nothing_checked;
    nothing_checked.album = "C";
    TrackRecord lossy;
    lossy.verdict = Verdict::lossy;
    add_track(nothing_checked, lossy);
    EXPECT_EQ(album_text_line(nothing_checked, false),
              "album C: not qualified; 1 of 1 tracks lossy\n");
}

}  // namespace
}  // namespace tonarium
