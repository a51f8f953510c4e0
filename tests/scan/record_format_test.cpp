// The three output formats of a record: CSV quoting, JSON numbers that read
// back as the same double, and the album line naming what needs a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

TEST(ScanAlbumLine, LeadsWithTheWorstAndNamesTheTracksThatNeedALook)
{
    // 04 and 09 transcodes, 07 suspect, the rest genuine. Two MPEG verdicts
    // do not outweigh ten CDDA ones: the model's album reads as CDDA, and
    // comes last.
    AlbumTally album;
    album.album = "Artist/Album";
    for (int i = 1; i <= 12; ++i) {
        TrackRecord t;
        t.album = album.album;
        char name[8];
        std::snprintf(name, sizeof name, "%02d", i);
        t.name = name;
        t.verdict = (i == 7 || i == 9) ? Verdict::mpeg : Verdict::cdda;
        t.evidence = t.verdict == Verdict::mpeg ? SetEvidence{0.9, 0.1} : SetEvidence{0.2, 0.8};
        t.assessment = Assessment::genuine;
        if (i == 4 || i == 9) {
            t.assessment = Assessment::transcode;
            t.traces = TraceReport{};
            t.traces->detected = true;
            t.traces->grid = TraceGrid{i == 4 ? TraceCodec::mp3 : TraceCodec::aac, 0, {}};
            t.traces->bitrate_class = i == 4 ? BitrateClass::high : BitrateClass::none;
        }
        if (i == 7) {
            t.assessment = Assessment::suspect;
            t.content = ContentProfile{5.0, false, -3.0, 16000.0, true};
        }
        add_track(album, t);
    }
    const AlbumConclusion conclusion = conclude(album);
    EXPECT_EQ(conclusion.verdict, Verdict::cdda);
    EXPECT_EQ(album_text_line(album, false),
              "album Artist/Album: 2 of 12 transcodes: 04 (mp3, high bitrate), 09 (aac); "
              "1 suspect: 07 (wall at 16.0 kHz); 9 genuine; model: CDDA " +
                  std::to_string(*conclusion.percent) + "%\n");

    struct Case {
        std::vector<std::pair<Assessment, std::string>> tracks;  // assessment, reason
        std::string line;
    };
    const std::vector<Case> cases{
        {{{Assessment::genuine, "content to 21.9 kHz, no codec grid"}},
         "album B: 1 of 1 genuine; model: CDDA 80%\n"},
        {{{Assessment::lossy, "mp3"}}, "album B: 1 of 1 lossy; model: not qualified\n"},
        // Unreadable and damaged tracks are named without their long reasons;
        // undecided ones with theirs.
        {{{Assessment::undecided, "digital silence"},
          {Assessment::error, "could not be read"},
          {Assessment::damaged, "read 0.25 of 1.00 seconds; the file ends early"},
          {Assessment::error, "could not be read"}},
         "album B: 1 of 4 damaged: 03; 2 errors: 02, 04; 1 undecided: 01 (digital silence); "
         "model: CDDA 80%\n"},
    };
    for (const Case& c : cases) {
        AlbumTally tally;
        tally.album = "B";
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            TrackRecord t;
            t.name = std::to_string(i + 1);
            t.name.insert(0, 1, '0');
            t.assessment = c.tracks[i].first;
            t.reason = c.tracks[i].second;
            t.verdict = t.assessment == Assessment::lossy   ? Verdict::lossy
                        : t.assessment == Assessment::error ? Verdict::error
                                                            : Verdict::cdda;
            t.evidence = t.verdict == Verdict::cdda ? SetEvidence{0.2, 0.8} : SetEvidence{1, 1};
            // Only the first checked track weighs in, so the model reads 80%.
            if (i > 0)
                t.evidence = {1, 1};
            add_track(tally, t);
        }
        EXPECT_EQ(album_text_line(tally, false), c.line);
    }
}

}  // namespace
}  // namespace tonarium
