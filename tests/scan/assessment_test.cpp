// The assessment: each rule and the order they are tried in, on records
// built here; then through the built scanner on an album made by the test,
// in every format and the exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <cairo.h>
#include <nlohmann/json.hpp>

#include "scan/assess_track.h"
#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

// A fully read 44.1 kHz track the model calls CDDA, with content to 21.9 kHz
// and no traces: genuine. Each case changes what it needs.
TrackRecord checked_track()
{
    TrackRecord r;
    r.verdict = Verdict::cdda;
    r.percent = 100;
    r.measurements = Measurements{};
    r.measurements->max_probable_boundary_freq = 19400.0;
    r.source = SourceSummary{"pcm_s16le", 44100, 2, 16, 5.0};
    r.content = ContentProfile{5.0, false, -3.0, 21900.0, false};
    r.traces = TraceReport{};
    return r;
}

void found(TrackRecord& r, TraceCodec codec, int offset, BitrateClass bitrate)
{
    r.traces->detected = true;
    r.traces->grid = TraceGrid{codec, offset, std::nullopt};
    r.traces->bitrate_class = bitrate;
}

struct Rule {
    std::string name;
    std::function<void(TrackRecord&)> change;
    Assessment assessment;
    std::string reason;
};

TEST(AssessTrack, EachRuleAndWhichComesFirst)
{
    const std::vector<Rule> rules{
        {"model CDDA, nothing else", [](TrackRecord&) {}, Assessment::genuine,
         "content to 21.9 kHz, no codec grid"},
        {"unreadable",
         [](TrackRecord& r) {
             r.verdict = Verdict::error;
             r.error = "not a media file";
             r.complete = false;
         },
         Assessment::error, "could not be read"},
        {"lossy file",
         [](TrackRecord& r) {
             r.verdict = Verdict::lossy;
             r.source->codec = "mp3";
         },
         Assessment::lossy, "mp3"},
        {"traces under a CDDA verdict",
         [](TrackRecord& r) { found(r, TraceCodec::mp3, 528, BitrateClass::high); },
         Assessment::transcode, "mp3, high bitrate, grid at 528"},
        {"traces without a bitrate class",
         [](TrackRecord& r) { found(r, TraceCodec::aac, 0, BitrateClass::none); },
         Assessment::transcode, "aac, grid at 0"},
        {"traces in a file read in part",
         [](TrackRecord& r) {
             found(r, TraceCodec::aac, 0, BitrateClass::low);
             r.complete = false;
             r.read_problem = "read 1.00 of 5.00 seconds; the file ends early";
         },
         Assessment::transcode, "aac, low bitrate, grid at 0, read in part"},
        {"traces beat a narrow band",
         [](TrackRecord& r) {
             found(r, TraceCodec::mp3, 10, BitrateClass::low);
             r.content->bandwidth_hz = 10700.0;
         },
         Assessment::transcode, "mp3, low bitrate, grid at 10"},
        {"read in part, no traces",
         [](TrackRecord& r) {
             r.complete = false;
             r.read_problem = "read 0.25 of 1.00 seconds; decoder error: bad packet";
         },
         Assessment::damaged, "read 0.25 of 1.00 seconds; decoder error: bad packet"},
        {"damage beats silence",
         [](TrackRecord& r) {
             r.complete = false;
             r.content->silent = true;
         },
         Assessment::damaged, "read in part"},
        {"no samples",
         [](TrackRecord& r) {
             r.content = ContentProfile{};
         },
         Assessment::undecided, "no audio"},
        {"digital silence",
         [](TrackRecord& r) {
             r.content->silent = true;
             r.content->bandwidth_hz.reset();
         },
         Assessment::undecided, "digital silence"},
        {"shorter than either line of evidence needs",
         [](TrackRecord& r) { r.content->seconds = 0.1; }, Assessment::undecided,
         "too short: 0.10 s"},
        {"content ends below 11 kHz, model MPEG",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 10700.0;
             r.content->wall = true;
         },
         Assessment::undecided, "content ends at 10.7 kHz"},
        {"model not qualified",
         [](TrackRecord& r) {
             r.verdict = Verdict::unknown;
             r.percent.reset();
         },
         Assessment::undecided, "the model could not qualify it"},
        {"model MPEG, a wall",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 16000.0;
             r.content->wall = true;
         },
         Assessment::suspect, "wall at 16.0 kHz, no codec grid"},
        {"model MPEG, no wall: a gentle roll-off is the music's own",
         [](TrackRecord& r) { r.verdict = Verdict::mpeg; }, Assessment::genuine,
         "content to 21.9 kHz, no codec grid"},
        {"model MPEG, no content measured: its boundary",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz.reset();
         },
         Assessment::suspect, "boundary at 19.4 kHz, no codec grid"},
        {"model not qualified, a wall where Opus cuts",
         [](TrackRecord& r) {
             r.verdict = Verdict::unknown;
             r.content->bandwidth_hz = 20600.0;
             r.content->wall = true;
         },
         Assessment::suspect, "Opus-like wall at 20.6 kHz, no codec grid"},
        {"model CDDA, a wall where Opus cuts",
         [](TrackRecord& r) {
             r.content->bandwidth_hz = 20500.0;
             r.content->wall = true;
         },
         Assessment::suspect, "Opus-like wall at 20.5 kHz, no codec grid"},
        {"model CDDA, a wall below where Opus cuts",
         [](TrackRecord& r) {
             r.content->bandwidth_hz = 20300.0;
             r.content->wall = true;
         },
         Assessment::genuine, "content to 20.3 kHz, no codec grid"},
        {"model not qualified, another wall",
         [](TrackRecord& r) {
             r.verdict = Verdict::unknown;
             r.content->bandwidth_hz = 16000.0;
             r.content->wall = true;
         },
         Assessment::undecided, "the model could not qualify it"},
        {"model MPEG, a wall where Opus cuts",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 20650.0;
             r.content->wall = true;
         },
         Assessment::suspect, "Opus-like wall at 20.6 kHz, no codec grid"},
        {"48 kHz, a wall at the CD band edge",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 21680.0;
             r.content->wall = true;
         },
         Assessment::genuine, "a CD source resampled to 48 kHz, content to 21.7 kHz, no codec grid"},
        {"96 kHz, a wall at the CD band edge",
         [](TrackRecord& r) {
             r.source->sample_rate = 96000;
             r.content->bandwidth_hz = 21700.0;
             r.content->wall = true;
         },
         Assessment::genuine, "a CD source resampled to 96 kHz, content to 21.7 kHz, no codec grid"},
        {"48 kHz, the model's CDDA unused: a codec's wall",
         [](TrackRecord& r) {
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 17000.0;
             r.content->wall = true;
         },
         Assessment::suspect, "wall at 17.0 kHz, no codec grid"},
        {"48 kHz, the model's MPEG unused: the full band",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 24000.0;
         },
         Assessment::genuine, "content to 24.0 kHz, no codec grid"},
        {"48 kHz, nothing measured",
         [](TrackRecord& r) {
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz.reset();
         },
         Assessment::undecided, "the model knows 44.1 kHz only"},
        {"traces found on audio brought back to its decoding rate",
         [](TrackRecord& r) {
             r.source->sample_rate = 48000;
             found(r, TraceCodec::mp3, 528, BitrateClass::high);
             r.traces->source_rate = 44100;
         },
         Assessment::transcode, "mp3, high bitrate, then resampled from 44.1 to 48 kHz, grid at 528"},
    };
    for (const Rule& rule : rules) {
        TrackRecord record = checked_track();
        rule.change(record);
        const AssessmentResult result = assess_track(record);
        EXPECT_EQ(assessment_name(result.assessment), std::string(assessment_name(rule.assessment)))
            << rule.name;
        EXPECT_EQ(result.reason, rule.reason) << rule.name;
    }
}

std::vector<std::string> lines_of(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One album of every kind of track: genuine noise, the same kind of noise
// through ffmpeg's AAC encoder at 256 kbit/s and back, noise behind a steep
// 16 kHz low-pass, three seconds of digital silence, an empty WAV, and noise
// that went through 22.05 kHz.
struct MixedAlbum {
    TempDir dir;
    std::string album = dir.file("Album");
    std::string track(const std::string& name) const { return album + "/" + name + ".wav"; }

    MixedAlbum()
    {
        std::filesystem::create_directories(album);
        const std::string wav = dir.file("source.wav");
        const std::string aac = dir.file("source.m4a");
        const std::string half = dir.file("half.wav");
        // -R: the same noise on every run.
        const std::string sox = "sox -R -n -r 44100 -b 16 -c 2 ";
        shell(sox + quoted(track("01 Genuine")) + " synth 5 whitenoise vol 0.2");
        shell(sox + quoted(wav) + " synth 5 pinknoise vol 0.3");
        shell("ffmpeg -nostdin -v error -i " + quoted(wav) + " -c:a aac -b:a 256k " + quoted(aac));
        shell("ffmpeg -nostdin -v error -i " + quoted(aac) + " -c:a pcm_s16le " +
              quoted(track("02 Aac")));
        shell(sox + quoted(track("03 Lowpass")) + " synth 5 whitenoise vol 0.2 sinc -16000 -t 100");
        shell(sox + quoted(track("04 Silence")) + " trim 0 3");
        shell(sox + quoted(track("05 Empty")) + " trim 0 0");
        shell("sox " + quoted(wav) + " -r 22050 " + quoted(half));
        shell("sox " + quoted(half) + " -r 44100 " + quoted(track("06 Half rate")));
    }
};

TEST(ScanAssessment, EveryFormatLeadsWithTheAssessment)
{
    const MixedAlbum a;
    struct Expected {
        std::string name;
        std::string assessment;
        std::string reason_start;
    };
    const std::vector<Expected> expected{
        {"01 Genuine", "genuine", "content to "},
        {"02 Aac", "transcode", "aac, "},
        {"03 Lowpass", "suspect", "wall at 16."},
        {"04 Silence", "undecided", "digital silence"},
        {"05 Empty", "undecided", "no audio"},
        {"06 Half rate", "undecided", "content ends at "},
    };

    // A transcode (1) and a suspect (4), nothing unreadable.
    const ScanToolRun json_run = run_scan_tool({"-q", "--format", "json", a.album});
    EXPECT_EQ(json_run.status, 5) << json_run.out;
    std::vector<json> records;
    for (const std::string& line : lines_of(json_run.out))
        records.push_back(json::parse(line));
    ASSERT_EQ(records.size(), expected.size() + 2) << json_run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& r = records[i];
        const Expected& e = expected[i];
        EXPECT_EQ(r.at("assessment"), e.assessment) << e.name << ": " << r.dump();
        EXPECT_EQ(r.at("reason").get<std::string>().rfind(e.reason_start, 0), 0u)
            << e.name << ": " << r.dump();
        // The model's output stays beside it.
        EXPECT_TRUE(r.at("verdict").is_string()) << e.name;
        EXPECT_TRUE(r.at("measurements").is_object()) << e.name;
        EXPECT_TRUE(r.at("content").is_object()) << e.name;
    }
    // Through 22.05 kHz is never a transcode; the AAC transcode is whatever
    // the model says.
    EXPECT_EQ(records[1].at("traces").at("codec"), "aac");
    EXPECT_FALSE(records[5].at("content").at("bandwidth_hz").get<double>() > 11000.0);
    EXPECT_TRUE(records[3].at("content").at("silent").get<bool>());
    EXPECT_TRUE(records[2].at("content").at("wall").get<bool>());
    const json& album = records[expected.size()];
    EXPECT_EQ(album.at("assessments"),
              json({{"transcode", 1}, {"suspect", 1}, {"damaged", 0}, {"error", 0},
                    {"undecided", 3}, {"lossy", 0}, {"genuine", 1}}));
    EXPECT_EQ(album.at("assessed_tracks").at("transcode").at(0).at("name"), "02 Aac");
    EXPECT_EQ(records.back().at("assessments").at("undecided"), 3);

    // Text: a legend, then the assessment and its reason first on every line.
    const ScanToolRun text_run = run_scan_tool({a.album});
    EXPECT_EQ(text_run.status, 5);
    const std::vector<std::string> lines = lines_of(text_run.out);
    ASSERT_EQ(lines.size(), expected.size() + 3) << text_run.out;
    EXPECT_EQ(lines[0].rfind("# assessment reason", 0), 0u) << lines[0];
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = lines[i + 1];
        const Expected& e = expected[i];
        EXPECT_EQ(line.rfind(e.assessment + " ", 0), 0u) << line;
        EXPECT_EQ(line.find(e.reason_start), 11u) << line;
        EXPECT_NE(line.find(a.track(e.name)), std::string::npos) << line;
    }
    const std::string& album_line = lines[expected.size() + 1];
    EXPECT_EQ(album_line.rfind("album " + a.album + ": 1 of 6 transcode: 02 Aac (aac", 0), 0u)
        << album_line;
    EXPECT_NE(album_line.find("; 1 suspect: 03 Lowpass (wall at 16."), std::string::npos)
        << album_line;
    EXPECT_NE(album_line.find("; 3 undecided: 04 Silence (digital silence), 05 Empty (no audio), "
                              "06 Half rate (content ends at "),
              std::string::npos)
        << album_line;
    EXPECT_NE(album_line.find("; 1 genuine; model: "), std::string::npos) << album_line;
    EXPECT_EQ(lines.back().rfind("summary: 6 tracks in 1 album: 1 of 6 transcode; 1 suspect; "
                                 "3 undecided; 1 genuine; model: ",
                                 0),
              0u)
        << lines.back();

    // CSV: assessment and reason lead each row.
    const ScanToolRun csv_run = run_scan_tool({"-q", "--format", "csv", a.album});
    const std::vector<std::string> rows = lines_of(csv_run.out);
    ASSERT_EQ(rows.size(), expected.size() + 1) << csv_run.out;
    EXPECT_EQ(rows[0].rfind("assessment,reason,path,album,verdict,", 0), 0u) << rows[0];
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& row = rows[i + 1];
        const std::string& word = expected[i].assessment;
        EXPECT_EQ(row.rfind(word + ",", 0), 0u) << row;
        // A reason with a comma is quoted.
        const std::size_t reason_at = row.find(expected[i].reason_start);
        EXPECT_TRUE(reason_at == word.size() + 1 || reason_at == word.size() + 2) << row;
    }
}

// How many pixels of a PNG are drawn in an assessment's colour (cairo keeps
// 16 bits a channel and draws the top 8, so a channel may be one off).
int pixels_in_colour(const std::string& png, Assessment assessment)
{
    const Colour c = assessment_style(assessment).picture_colour;
    const auto near = [](unsigned drawn, double wanted) {
        return std::abs(static_cast<int>(drawn & 0xffu) - static_cast<int>(wanted * 255.0 + 0.5)) <= 1;
    };
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    int count = 0;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = data + y * stride + x * 4;  // B, G, R, A
                if (near(p[2], c.r) && near(p[1], c.g) && near(p[0], c.b))
                    ++count;
            }
    }
    cairo_surface_destroy(surface);
    return count;
}

// The pictures say what the records say: the transcode's picture is framed
// and titled in the transcode colour, the genuine track's is not, and the
// album sheet frames a cell in it.
TEST(ScanAssessment, PicturesAndTheSheetSayTranscode)
{
    const MixedAlbum a;
    const std::string pictures = a.dir.file("pictures");
    const ScanToolRun run =
        run_scan_tool({"-q", "--format", "json", "--spectrogram", pictures, a.album});
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    const std::string aac_png = pictures + "/02 Aac.wav.png";
    const std::string genuine_png = pictures + "/01 Genuine.wav.png";
    ASSERT_TRUE(std::filesystem::exists(aac_png)) << run.out;
    // A frame all round a picture of at least 800 x 400 pixels.
    EXPECT_GT(pixels_in_colour(aac_png, Assessment::transcode), 2400);
    EXPECT_LT(pixels_in_colour(genuine_png, Assessment::transcode), 100);
    EXPECT_GT(pixels_in_colour(genuine_png, Assessment::genuine), 2400);
    EXPECT_GT(pixels_in_colour(pictures + "/album.png", Assessment::transcode), 500);
}

}  // namespace
}  // namespace tonarium::test
