// The three output formats of a record: CSV quoting, JSON numbers that read
// back as the same double, and the album line naming what needs a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/album_tally.h"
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
    t.measurements = Measurements{
        0.1, 1e-300, 5e-324, 1.7976931348623157e308, 16100.0, 2.0908961134557495, ratio, 0.0};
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
        EXPECT_NE(row.find(",0.1,1e-300,5e-324,1.7976931348623157e+308,16100.0,"),
                  std::string::npos)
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

// What a terminal or a reader's eye would take for something else: a byte
// below 0x20 (line ends aside), DEL, a C1 control and the bidirectional
// controls, as UTF-8.
bool holds_raw_control(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\r') || byte == 0x7F)
            return true;
    }
    for (const char* sequence :
         {"\xC2\x80", "\xC2\x9B", "\xC2\x9F", "\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F",
          "\xE2\x80\xAA", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9"})
        if (text.find(sequence) != std::string_view::npos)
            return true;
    return false;
}

// Every string in a JSON value, one per line.
std::string strings_of(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>() + "\n";
    std::string all;
    if (value.is_structured())
        for (const auto& member : value)
            all += strings_of(member);
    return all;
}

// Every member set, or none: the JSON keys and the CSV columns keep their
// order, and a row has one cell per column either way.
TEST(ScanRecordFormats, EveryMemberKeepsItsPlaceWhetherSetOrNot)
{
    TrackRecord full = checked_track(0.5);
    full.notes = {"a note"};
    full.error = "an error";
    full.picture = "pictures/01.png";
    full.traces = TraceReport{TraceGrid{TraceCodec::mp3, 528, std::nullopt},
                              40.0,
                              8.0,
                              true,
                              0.5,
                              0.25,
                              BitrateClass::low,
                              48000};
    full.content = ContentProfile{2.9, false, -3.0, 16000.0, true};
    full.md5 = Md5Check{"00", "01", false};
    full.lossy_mode = "hybrid";
    full.hires = HiresFindings{24, 16, 96000, 21000.0, 44100, -60.0};
    full.claim = LossyClaim{"mp3", 320.0, 16000.0, 128};
    full.image_track = ImageTrack{"A/album.cue", 1, "One", "Band", 0, 588};
    full.image_tracks = 2;
    full.cached = true;

    const std::vector<std::string> top = {
        "type",     "assessment",   "reason",       "path",     "album",      "verdict",
        "percent",  "measurements", "source",       "complete", "notes",      "error",
        "traces",   "content",      "picture",      "md5",      "lossy_mode", "hires",
        "claim",    "image_track",  "image_tracks", "story",    "says",       "todo",
        "strength", "strength_word"};
    const std::string header =
        "assessment,reason,path,album,verdict,percent,hi_boundary_freq,lo_boundary_freq,"
        "hi_cut_freq,lo_cut_freq,max_probable_boundary_freq,phase_nonlinearity,"
        "boundary_total_ratio,cut_total_ratio,codec,sample_rate,channels,bits,seconds,complete,"
        "notes,error,picture,traces_codec,traces_offset,traces_score,traces_detected,"
        "traces_bitrate_class,md5,lossy_mode,bits_used,container_bits,hires_content_to_hz,"
        "source_rate,image_db,declared_kbps,claim_content_to_hz,source_kbps,track_number,"
        "track_title,track_performer,track_start,track_length,image_tracks,cached,story,says,"
        "todo,strength,strength_word\r\n";
    EXPECT_EQ(csv_header(), header);
    const auto cells = [](const std::string& row) {
        return std::count(row.begin(), row.end(), ',');
    };

    for (const TrackRecord& t : {full, TrackRecord{}}) {
        SCOPED_TRACE(t.path.empty() ? "bare" : "full");
        const auto object = nlohmann::ordered_json::parse(json_line(track_json(t)));
        std::vector<std::string> keys;
        for (const auto& item : object.items())
            keys.push_back(item.key());
        std::vector<std::string> expected = top;
        if (t.cached)
            expected.push_back("cached");  // last, and only when read from the store
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(cells(csv_row(t)), cells(header));
    }
    const auto object = nlohmann::ordered_json::parse(json_line(track_json(full)));
    EXPECT_EQ(object.at("hires").dump(),
              "{\"container_bits\":24,\"bits_used\":16,\"padded\":true,\"content_to_hz\":21000.0,"
              "\"upsampled\":true,\"source_rate\":44100,\"image_db\":-60.0}");
    EXPECT_EQ(object.at("md5").dump(), "{\"stored\":\"00\",\"decoded\":\"01\",\"matches\":false}");
    EXPECT_EQ(object.at("traces").at("resampled_from"), 48000);
    const std::string row = csv_row(full);
    EXPECT_NE(row.find(",pictures/01.png,mp3,528,40.0,true,low,mismatch,hybrid,16,24,21000.0,"
                       "44100,-60.0,320.0,16000.0,128,1,One,Band,0,588,2,true,"),
              std::string::npos)
        << row;
}

TEST(ScanRecordFormats, EveryTextFromAFileIsEscapedAsPathsAreInEveryFormat)
{
    // FFmpeg quotes what a file says (a name in a playlist, a tag), so its
    // message, and every note or reason made from one, is the file's text.
    const std::string osc = "\x1b]0;owned\x07\x1b[2J";
    TrackRecord t;
    t.path = "A\xE2\x80\xAE/calf\xE2\x80\xAEgnp.flac";
    t.album = "A\xE2\x80\xAE";
    t.name = "calf\\xE2\\x80\\xAEgnp";  // escaped when listed
    t.assessment = Assessment::undecided;
    t.verdict = Verdict::unknown;
    t.reason = "undecided " + osc +
               "\xC2\x9B"
               "31m";
    t.error = "cannot open: Invalid data (Unsafe file name '" + osc + "')";
    t.notes = {"read 1.00 of 2.00 seconds; decoder error: \x07\x7F\xD8\x9C bad \xFF", "ok \\ note"};
    t.lossy_mode = "mode \xE2\x81\xA6x\xE2\x81\xA9";
    t.source = SourceSummary{
        "co\x1b"
        "dec",
        44100, 2, 16, 1.0};
    AlbumTally album;
    album.album = t.album;
    add_track(album, t);

    const std::string escaped_osc = "\\x1B]0;owned\\x07\\x1B[2J";
    struct Output {
        const char* format;
        std::string written;
        std::string read;    // the JSON's strings as a reader gets them
        bool reason = true;  // holds the track's reason (album text names the track only)
    };
    const TextStyle verbose{false, true, 100};
    const std::string json_track = json_line(track_json(t));
    const std::string json_album = json_line(album_json(album));
    const Output outputs[] = {
        {"text", track_text_line(t, verbose), track_text_line(t, verbose)},
        {"album text", album_text_line(album, {}), album_text_line(album, {}), false},
        {"csv", csv_row(t), csv_row(t)},
        {"json", json_track, strings_of(nlohmann::json::parse(json_track))},
        {"album json", json_album, strings_of(nlohmann::json::parse(json_album))},
    };
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.format);
        EXPECT_FALSE(holds_raw_control(output.written)) << output.written;
        EXPECT_FALSE(holds_raw_control(output.read)) << output.read;
        EXPECT_NE(output.read.find("A\\xE2\\x80\\xAE"), std::string::npos) << output.read;
        EXPECT_EQ(output.read.find(escaped_osc + "\\xC2\\x9B31m") != std::string::npos,
                  output.reason)
            << output.read;
    }
    const std::string text = track_text_line(t, verbose);
    EXPECT_NE(text.find("(Unsafe file name '" + escaped_osc + "')"), std::string::npos) << text;
    EXPECT_NE(text.find("\n           note: read 1.00 of 2.00 seconds; decoder error: "
                        "\\x07\\x7F\\xD8\\x9C bad \\xFF\n           note: ok \\\\ note\n"),
              std::string::npos)
        << text;
    const auto back = nlohmann::json::parse(json_line(track_json(t)));
    EXPECT_EQ(back.at("notes").at(1), "ok \\\\ note");
    EXPECT_EQ(back.at("lossy_mode"), "mode \\xE2\\x81\\xA6x\\xE2\\x81\\xA9");
    EXPECT_EQ(back.at("source").at("codec"), "co\\x1Bdec");
}

TEST(ScanAlbumLine, LeadsWithTheWorstAndNamesTheTracksThatNeedALook)
{
    // 04 and 09 transcodes, 07 suspect, the rest genuine. Two MPEG verdicts
    // do not outweigh ten CDDA ones: the model's album reads as CDDA, which
    // only --verbose shows, labelled, on a line of its own: it is no verdict
    // on the album.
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
    EXPECT_EQ(album_text_line(album, {}),
              "album Artist/Album: 2 of 12 transcodes: 04, 09; 1 suspect: 07; 9 genuine\n");
    EXPECT_EQ(album_text_line(album, {false, true, 100}),
              "album Artist/Album: 2 of 12 transcodes: 04, 09; 1 suspect: 07; 9 genuine\n"
              "    spectral model, album: CDDA " +
                  std::to_string(*conclusion.percent) + "%\n");
    // The JSON keeps what makes each named track one.
    EXPECT_EQ(album_json(album).at("assessed_tracks").at("transcode").dump(),
              R"([{"name":"04","why":"mp3, high bitrate"},{"name":"09","why":"aac"}])");

    struct Case {
        std::vector<std::pair<Assessment, std::string>> tracks;  // assessment, reason
        std::string line;
    };
    const std::vector<Case> cases{
        {{{Assessment::genuine, "content to 21.9 kHz, no codec trace"}},
         "album B: 1 of 1 genuine\n"},
        {{{Assessment::lossy, "mp3"}}, "album B: 1 of 1 lossy\n"},
        // The tracks that need a look are named, their own lines say why.
        {{{Assessment::undecided, "digital silence"},
          {Assessment::error, "could not be read"},
          {Assessment::damaged, "read 0.25 of 1.00 seconds; the file ends early"},
          {Assessment::error, "could not be read"}},
         "album B: 1 of 4 damaged: 03; 2 errors: 02, 04; 1 undecided: 01\n"},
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
        EXPECT_EQ(album_text_line(tally, {}), c.line);
    }
}

}  // namespace
}  // namespace tonarium
