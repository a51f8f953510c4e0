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
#include "scan/plain_words.h"
#include "scan/text_format.h"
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
         "content to 21.9 kHz, no codec trace"},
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
        {"lossy stream under a lossless name",
         [](TrackRecord& r) {
             r.verdict = Verdict::lossy;
             r.source->codec = "mp3";
             r.path = "Album/01.Flac";
         },
         Assessment::transcode, "mp3 stream in a .flac file"},
        {"a lossy mode is no lie",
         [](TrackRecord& r) {
             r.verdict = Verdict::lossy;
             r.source->codec = "wavpack";
             r.lossy_mode = "wavpack hybrid (lossy) without its correction file";
             r.path = "Album/01.wv";
         },
         Assessment::lossy, "wavpack hybrid (lossy) without its correction file"},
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
        {"no samples", [](TrackRecord& r) { r.content = ContentProfile{}; }, Assessment::undecided,
         "no audio"},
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
         Assessment::suspect, "wall at 16.0 kHz, no codec trace"},
        {"model MPEG, no wall: a gentle roll-off is the music's own",
         [](TrackRecord& r) { r.verdict = Verdict::mpeg; }, Assessment::genuine,
         "content to 21.9 kHz, no codec trace"},
        {"model MPEG, no content measured: its boundary",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz.reset();
         },
         Assessment::suspect, "boundary at 19.4 kHz, no codec trace"},
        {"model not qualified, a wall where Opus cuts",
         [](TrackRecord& r) {
             r.verdict = Verdict::unknown;
             r.content->bandwidth_hz = 20600.0;
             r.content->wall = true;
         },
         Assessment::suspect, "Opus-like wall at 20.6 kHz, no codec trace"},
        {"model CDDA, a wall where Opus cuts",
         [](TrackRecord& r) {
             r.content->bandwidth_hz = 20500.0;
             r.content->wall = true;
         },
         Assessment::suspect, "Opus-like wall at 20.5 kHz, no codec trace"},
        {"model CDDA, a wall below where Opus cuts",
         [](TrackRecord& r) {
             r.content->bandwidth_hz = 20300.0;
             r.content->wall = true;
         },
         Assessment::genuine, "content to 20.3 kHz, no codec trace"},
        {"model not qualified, another wall",
         [](TrackRecord& r) {
             r.verdict = Verdict::unknown;
             r.content->bandwidth_hz = 16000.0;
             r.content->wall = true;
         },
         Assessment::undecided, "the model could not qualify it"},
        {"model CDDA, a wall with only rounding above it",
         [](TrackRecord& r) {
             r.content->bandwidth_hz = 20200.0;
             r.content->wall = true;
             r.content->rounding_above = true;
         },
         Assessment::suspect, "wall at 20.2 kHz, only rounding above it, no codec trace"},
        {"model not qualified, a wall with only rounding above it",
         [](TrackRecord& r) {
             r.verdict = Verdict::unknown;
             r.content->bandwidth_hz = 16000.0;
             r.content->wall = true;
             r.content->rounding_above = true;
         },
         Assessment::suspect, "wall at 16.0 kHz, only rounding above it, no codec trace"},
        {"model MPEG, a wall with only rounding above it: the model's words",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 16000.0;
             r.content->wall = true;
             r.content->rounding_above = true;
         },
         Assessment::suspect, "wall at 16.0 kHz, no codec trace"},
        {"24 bits: the rounding above a wall is the scanner's own",
         [](TrackRecord& r) {
             r.source->bits = 24;
             r.content->bandwidth_hz = 20200.0;
             r.content->wall = true;
             r.content->rounding_above = true;
         },
         Assessment::genuine, "content to 20.2 kHz, no codec trace"},
        {"48 kHz, a wall at the CD band edge with only rounding above it",
         [](TrackRecord& r) {
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 21680.0;
             r.content->wall = true;
             r.content->rounding_above = true;
         },
         Assessment::genuine,
         "a CD source resampled to 48 kHz, content to 21.7 kHz, no codec trace"},
        {"model MPEG, a wall where Opus cuts",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 20650.0;
             r.content->wall = true;
         },
         Assessment::suspect, "Opus-like wall at 20.6 kHz, no codec trace"},
        {"48 kHz, a wall at the CD band edge",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 21680.0;
             r.content->wall = true;
         },
         Assessment::genuine,
         "a CD source resampled to 48 kHz, content to 21.7 kHz, no codec trace"},
        {"96 kHz, a wall at the CD band edge",
         [](TrackRecord& r) {
             r.source->sample_rate = 96000;
             r.content->bandwidth_hz = 21700.0;
             r.content->wall = true;
         },
         Assessment::genuine,
         "a CD source resampled to 96 kHz, content to 21.7 kHz, no codec trace"},
        {"48 kHz, the model's CDDA unused: a codec's wall",
         [](TrackRecord& r) {
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 17000.0;
             r.content->wall = true;
         },
         Assessment::suspect, "wall at 17.0 kHz, no codec trace"},
        {"48 kHz, the model's MPEG unused: the full band",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 24000.0;
         },
         Assessment::genuine, "content to 24.0 kHz, no codec trace"},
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
         Assessment::transcode,
         "mp3, high bitrate, then resampled from 44.1 to 48 kHz, grid at 528"},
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
        {"01 Genuine", "genuine", "content to "}, {"02 Aac", "transcode", "aac, "},
        {"03 Lowpass", "suspect", "wall at 16."}, {"04 Silence", "undecided", "digital silence"},
        {"05 Empty", "undecided", "no audio"},    {"06 Half rate", "undecided", "content ends at "},
    };

    // A transcode (1) and a suspect (4), nothing unreadable.
    const ScanToolRun json_run = run_scan_tool({"-m0", "-q", "--format", "json", a.album});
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
    EXPECT_EQ(album.at("assessments"), json({{"transcode", 1},
                                             {"suspect", 1},
                                             {"damaged", 0},
                                             {"error", 0},
                                             {"undecided", 3},
                                             {"lossy", 0},
                                             {"genuine", 1}}));
    EXPECT_EQ(album.at("assessed_tracks").at("transcode").at(0).at("name"), "02 Aac");
    EXPECT_EQ(records.back().at("assessments").at("undecided"), 3);

    // Text: a legend, then the assessment and the track first on every story
    // (ScanWords below pins the words).
    const ScanToolRun text_run = run_scan_tool({"-m0", a.album});
    EXPECT_EQ(text_run.status, 5);
    std::vector<std::string> stories;
    for (const std::string& line : lines_of(text_run.out))
        if (!line.empty() && line[0] != ' ' && line[0] != '#')
            stories.push_back(line);
    ASSERT_EQ(stories.size(), expected.size() + 3) << text_run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = stories[i];
        const Expected& e = expected[i];
        EXPECT_EQ(line.rfind(e.assessment + " ", 0), 0u) << line;
        EXPECT_EQ(line.find(e.name + ".wav  "), 11u) << line;
    }

    // CSV: assessment and reason lead each row.
    const ScanToolRun csv_run = run_scan_tool({"-m0", "-q", "--format", "csv", a.album});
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
        return std::abs(static_cast<int>(drawn & 0xffu) - static_cast<int>(wanted * 255.0 + 0.5)) <=
               1;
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
// The same noise behind the same 20 kHz low-pass, written once with plain
// rounding (as a decoder writes) and once dithered (as a master is): the
// first is suspect whatever the model says, the second is left to the model,
// at the dense and the sparse detect mode alike.
TEST(ScanAssessment, AWallOverBareRoundingIsSuspectAndOverDitherIsNot)
{
    TempDir dir;
    const std::string sox = "sox -R -n -r 44100 -b 16 -c 2 ";
    const std::string noise = " synth 3 whitenoise vol 0.2 sinc -20000 -t 100";
    shell("sox -D -R -n -r 44100 -b 16 -c 2 " + quoted(dir.file("01 rounded.wav")) + noise);
    shell(sox + quoted(dir.file("02 dithered.wav")) + noise);
    for (const char* mode : {"0", "8"}) {
        SCOPED_TRACE(mode);
        const ScanToolRun run =
            run_scan_tool({"--no-store", "-q", "--format", "json", "-m", mode, dir.path});
        EXPECT_EQ(run.status, 4) << run.out << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_GE(lines.size(), 2u) << run.out;
        const json rounded = json::parse(lines[0]);
        const json dithered = json::parse(lines[1]);
        EXPECT_TRUE(rounded.at("content").at("rounding_above").get<bool>()) << rounded;
        EXPECT_EQ(rounded.at("assessment"), "suspect") << rounded;
        EXPECT_EQ(rounded.at("reason").get<std::string>().rfind(
                      "wall at 20.1 kHz, only rounding above it, ", 0),
                  0u)
            << rounded;
        EXPECT_TRUE(dithered.at("content").at("wall").get<bool>()) << dithered;
        EXPECT_FALSE(dithered.at("content").at("rounding_above").get<bool>()) << dithered;
        EXPECT_EQ(dithered.at("assessment"), "undecided") << dithered;
    }
}

TEST(ScanAssessment, PicturesAndTheSheetSayTranscode)
{
    const MixedAlbum a;
    const std::string pictures = a.dir.file("pictures");
    const ScanToolRun run =
        run_scan_tool({"-m0", "-q", "--format", "json", "--spectrogram", pictures, a.album});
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

// The plain words of each row of the table, with the numbers each takes
// from the evidence, what to do, and the strength.
TEST(PlainWords, EachStoryWithItsNumbers)
{
    struct Case {
        std::string name;
        std::function<void(TrackRecord&)> change;
        Story story;
        std::string says;
        std::string todo;
        std::string strength;  // the word; empty for none
    };
    const std::string replace = "replace it from a lossless source";
    const std::string look = "look at its spectrogram (--report)";
    const auto trace = [](TrackRecord& r, TraceCodec codec, BitrateClass bitrate, double score) {
        found(r, codec, 0, bitrate);
        r.traces->score = score;
        r.traces->threshold = 8.0;
    };
    const std::vector<Case> cases{
        {"genuine", [](TrackRecord&) {}, Story::genuine, "full band to 21.9 kHz, no codec trace",
         "", "strong"},
        {"genuine, the model less sure", [](TrackRecord& r) { r.percent = 62; }, Story::genuine,
         "full band to 21.9 kHz, no codec trace", "", "weak"},
        {"MP3 with its low-pass: the rate whose low-pass reaches it",
         [&](TrackRecord& r) {
             trace(r, TraceCodec::mp3, BitrateClass::high, 40.0);
             r.content->bandwidth_hz = 17200.0;
             r.content->wall = true;
         },
         Story::transcode, "decoded from an MP3 (about 128 kbit/s, by its low-pass)", replace,
         "strong"},
        {"AAC keeping the band: the trace's class, a guess; a score under twice the threshold",
         [&](TrackRecord& r) { trace(r, TraceCodec::aac, BitrateClass::low, 12.0); },
         Story::transcode, "decoded from an AAC stream (about 128 kbit/s, a rough guess)", replace,
         "weak"},
        {"layer II: no rate",
         [&](TrackRecord& r) { trace(r, TraceCodec::mp2, BitrateClass::none, 30.0); },
         Story::transcode, "decoded from an MPEG layer II stream", replace, "strong"},
        // The grid's rate, not the band edge's guess, says what a hi-res
        // file was upsampled from.
        {"an Opus decode upsampled to 96 kHz",
         [&](TrackRecord& r) {
             trace(r, TraceCodec::opus, BitrateClass::none, 30.0);
             r.traces->source_rate = 48000;
             r.source->sample_rate = 96000;
             r.hires = HiresFindings{};
             r.hires->sample_rate = 96000;
             r.hires->content_to_hz = 21000.0;
             r.hires->source_rate = 44100;
         },
         Story::transcode,
         "upsampled: content stops at 21.0 kHz in a 96 kHz file, probably from 48 kHz; decoded "
         "from an Opus stream, then resampled from 48 to 96 kHz",
         replace, "strong"},
        {"a transcode read in part",
         [&](TrackRecord& r) {
             trace(r, TraceCodec::vorbis, BitrateClass::none, 30.0);
             r.complete = false;
         },
         Story::transcode, "decoded from a Vorbis stream, and only part of the file could be read",
         replace, "strong"},
        {"a wall where a 128 kbit/s MP3 stops",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 16000.0;
             r.content->wall = true;
         },
         Story::suspect_wall,
         "the spectrum stops at 16.0 kHz like a 128 kbit/s MP3, but no codec trace was found", look,
         "weak"},
        {"a wall above every MP3's",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 21600.0;
             r.content->wall = true;
         },
         Story::suspect_wall, "the spectrum stops at 21.6 kHz, but no codec trace was found", look,
         "weak"},
        {"a wall where Opus cuts, whatever the model says",
         [](TrackRecord& r) {
             r.content->bandwidth_hz = 20900.0;
             r.content->wall = true;
         },
         Story::suspect_wall,
         "the spectrum stops at 20.9 kHz where Opus cuts, but no codec trace was found", look,
         "weak"},
        {"the model alone, nothing measured of the content",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content.reset();
         },
         Story::suspect_model,
         "the spectral model reads a lossy source near the top of the band, but no codec trace was "
         "found",
         look, "weak"},
        {"the model says MPEG, the spectrum falls gently",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.percent = 90;
             r.content->bandwidth_hz = 17500.0;
         },
         Story::genuine,
         "the spectrum falls gently to 17.5 kHz (no encoder's wall), no codec trace", "", "weak"},
        {"a CD resampled to 48 kHz",
         [](TrackRecord& r) {
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz = 21700.0;
             r.content->wall = true;
         },
         Story::genuine, "a CD source resampled to 48 kHz, content to 21.7 kHz, no codec trace", "",
         "strong"},
        {"another rate, nothing measured of the band",
         [](TrackRecord& r) {
             r.source->sample_rate = 48000;
             r.content->bandwidth_hz.reset();
         },
         Story::other_rate, "the spectral model knows 44.1 kHz only, and no codec trace was found",
         "", ""},
        {"damaged",
         [](TrackRecord& r) {
             r.complete = false;
             r.read_problem = "read 0.25 of 1.00 seconds; decoder error: bad packet";
         },
         Story::damaged, "only 0.25 of 1.00 seconds could be read (decoder error: bad packet)",
         "replace it or rip it again", ""},
        {"an MD5 mismatch",
         [](TrackRecord& r) {
             r.complete = false;
             r.md5 = Md5Check{};
             r.read_problem = "MD5 signature mismatch";
         },
         Story::md5_mismatch, "the audio read is not what was written (MD5 signature mismatch)",
         "replace it or rip it again", ""},
        {"unreadable",
         [](TrackRecord& r) {
             r.verdict = Verdict::error;
             r.error = "not a media file";
         },
         Story::unreadable, "could not be read: not a media file", "check the file", ""},
        {"no samples", [](TrackRecord& r) { r.content = ContentProfile{}; }, Story::no_audio,
         "the file holds no audio", "", ""},
        {"silence",
         [](TrackRecord& r) {
             r.content->silent = true;
             r.content->bandwidth_hz.reset();
         },
         Story::silence, "digital silence: nothing to judge", "", ""},
        {"too short", [](TrackRecord& r) { r.content->seconds = 0.1; }, Story::too_short,
         "too short to judge (0.10 s)", "", ""},
        {"a narrow band",
         [](TrackRecord& r) {
             r.verdict = Verdict::mpeg;
             r.content->bandwidth_hz = 10700.0;
         },
         Story::narrow_band, "nothing above 10.7 kHz: too little to judge", "", ""},
        {"the model cannot tell", [](TrackRecord& r) { r.verdict = Verdict::unknown; },
         Story::not_qualified, "the spectral model cannot tell, and no codec trace was found", "",
         ""},
        {"a lossy file",
         [](TrackRecord& r) {
             r.verdict = Verdict::lossy;
             r.source->codec = "mp3";
         },
         Story::lossy, "a lossy file (mp3): nothing to check", "", ""},
        {"a lossy stream under a lossless name",
         [](TrackRecord& r) {
             r.path = "music/Fake.flac";
             r.verdict = Verdict::lossy;
             r.source->codec = "mp3";
         },
         Story::lossy_in_lossless_name, "a lossy mp3 stream in a .flac file", replace, ""},
        {"a padded file says so first",
         [](TrackRecord& r) {
             r.hires = HiresFindings{};
             r.hires->container_bits = 24;
             r.hires->bits_used = 16;
         },
         Story::genuine,
         "padded: 24-bit container, 16 bits used; full band to 21.9 kHz, no codec trace", "",
         "strong"},
    };
    for (const Case& c : cases) {
        TrackRecord record = checked_track();
        c.change(record);
        assess(record);
        const PlainStory story = plain_story(record);
        EXPECT_EQ(static_cast<int>(story.story), static_cast<int>(c.story)) << c.name;
        EXPECT_EQ(story.says, c.says) << c.name;
        EXPECT_EQ(story.todo, c.todo) << c.name;
        EXPECT_EQ(story.strength_word, c.strength) << c.name;
        EXPECT_EQ(story.strength.has_value(), !c.strength.empty()) << c.name;
    }
    // The rates between the encoders' low-passes.
    EXPECT_EQ(rate_of_lowpass("mp3", 15500.0), 96);
    EXPECT_EQ(rate_of_lowpass("mp3", 20700.0), 320);
    EXPECT_EQ(rate_of_lowpass("mp3", 21000.0), std::nullopt);
    EXPECT_EQ(rate_of_lowpass("aac", 22000.0), 256);
    EXPECT_EQ(rate_of_lowpass("mp2", 16000.0), std::nullopt);
}

// The text a person reads: each track's story in reading order within the
// terminal's width (80 columns; 120, where lines stop at 100), the path below
// each track that needs a look, the album lines, and a summary that ends
// with what to do. The mixed album, and a WAV cut short in a folder of its own.
TEST(ScanWords, OneStoryPerTrackAlbumAndRunWithinTheTerminal)
{
    const MixedAlbum a;
    const std::string cut = a.dir.file("Cut");
    std::filesystem::create_directories(cut);
    shell("sox -R -n -r 44100 -b 16 -c 2 " + quoted(cut + "/01 Cut.wav") +
          " synth 2 whitenoise vol 0.2");
    std::filesystem::resize_file(cut + "/01 Cut.wav", 200000);
    const std::string cut_path = "           " + cut + "/01 Cut.wav\n";
    const auto path_line = [&](const std::string& name) {
        return "           " + a.track(name) + "\n";
    };
    // A count keeps its noun on its line.
    const std::string _(1, unbroken_space);
    const std::string album_words =
        ": 1" + _ + "of" + _ + "6" + _ + "transcode: 02 Aac; 1" + _ + "suspect: 03 Lowpass; 3" + _ +
        "undecided: 04 Silence, 05 Empty, 06 Half rate; 1" + _ + "genuine";
    const std::string cut_album =
        "album " + cut + ": 1" + _ + "of" + _ + "1" + _ + "damaged: 01 Cut";
    const std::string genuine_80 =
        "genuine    01 Genuine.wav  full band to 21.9 kHz, no codec trace; strong\n"
        "           evidence\n";
    const std::string problems_80 =
        "transcode  02 Aac.wav  decoded from an AAC stream (192 kbit/s or more, a rough\n"
        "           guess); strong evidence: replace it from a lossless source\n" +
        path_line("02 Aac") +
        "suspect    03 Lowpass.wav  the spectrum stops at 16.1 kHz like a 128 kbit/s MP3,\n"
        "           but no codec trace was found; weak evidence: look at its spectrogram\n"
        "           (--report)\n" +
        path_line("03 Lowpass") + "undecided  04 Silence.wav  digital silence: nothing to judge\n" +
        path_line("04 Silence") + "undecided  05 Empty.wav  the file holds no audio\n" +
        path_line("05 Empty") +
        "undecided  06 Half rate.wav  nothing above 10.8 kHz: too little to judge\n" +
        path_line("06 Half rate") + wrapped("album " + a.album + album_words, 4, 80) +
        "damaged    01 Cut.wav  only 1.13 of 2.00 seconds could be read (the file ends\n"
        "           early): replace it or rip it again\n" +
        cut_path + wrapped(cut_album, 4, 80) +
        "summary: 7 tracks in 2 albums: 1 transcode; 1 suspect; 1 damaged; 3 undecided;\n"
        "    1 genuine\n"
        "what to do: 1 transcode: replace it; 1 suspect: look at its spectrogram\n"
        "    (--report); 1 damaged: replace it or rip it again; 3 undecided: listen to\n"
        "    them if they matter\n";
    const std::string genuine_100 =
        "genuine    01 Genuine.wav  full band to 21.9 kHz, no codec trace; strong evidence\n";
    const std::string problems_100 =
        "transcode  02 Aac.wav  decoded from an AAC stream (192 kbit/s or more, a rough guess); "
        "strong\n"
        "           evidence: replace it from a lossless source\n" +
        path_line("02 Aac") +
        "suspect    03 Lowpass.wav  the spectrum stops at 16.1 kHz like a 128 kbit/s MP3, but no "
        "codec trace\n"
        "           was found; weak evidence: look at its spectrogram (--report)\n" +
        path_line("03 Lowpass") + "undecided  04 Silence.wav  digital silence: nothing to judge\n" +
        path_line("04 Silence") + "undecided  05 Empty.wav  the file holds no audio\n" +
        path_line("05 Empty") +
        "undecided  06 Half rate.wav  nothing above 10.8 kHz: too little to judge\n" +
        path_line("06 Half rate") + wrapped("album " + a.album + album_words, 4, 100) +
        "damaged    01 Cut.wav  only 1.13 of 2.00 seconds could be read (the file ends early): "
        "replace it or\n"
        "           rip it again\n" +
        cut_path + wrapped(cut_album, 4, 100) +
        "summary: 7 tracks in 2 albums: 1 transcode; 1 suspect; 1 damaged; 3 undecided; 1 genuine\n"
        "what to do: 1 transcode: replace it; 1 suspect: look at its spectrogram (--report); 1 "
        "damaged:\n"
        "    replace it or rip it again; 3 undecided: listen to them if they matter\n";

    struct Terminal {
        unsigned short columns;
        std::size_t width;  // the lines' limit
        std::string expected;
    };
    const Terminal terminals[] = {{80, 80, genuine_80 + problems_80},
                                  {120, 100, genuine_100 + problems_100}};
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.columns);
        const ScanToolRun run = run_scan_tool({"-m0", "-q", a.album, cut},
                                              Terminals{true, false, t.columns}, {"NO_COLOR=1"});
        std::string out;
        for (const char c : run.out)
            if (c != '\r')
                out += c;
        EXPECT_EQ(run.status, 7);
        EXPECT_EQ(out, t.expected);
        for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
            end = out.find('\n', at);
            EXPECT_LE(display_width(out.substr(at, end - at)), t.width) << out.substr(at, end - at);
        }
        EXPECT_EQ(run.err, "");  // the output is in view: no closing summary
    }

    // --problems: the genuine track left out, its album and the summary still count it.
    const ScanToolRun problems = run_scan_tool({"-m0", "-q", "--problems", a.album, cut});
    EXPECT_EQ(problems.status, 7);
    EXPECT_EQ(problems.out, problems_100);
    const ScanToolRun problem_json =
        run_scan_tool({"-m0", "--problems", "--format", "json", a.album, cut});
    EXPECT_EQ(problem_json.out.find(a.track("01 Genuine")), std::string::npos);
    EXPECT_NE(problem_json.out.find("\"genuine\":1"), std::string::npos) << problem_json.out;

    // -o: the results in the file, what was found and where on standard error.
    const std::string results = a.dir.file("results.txt");
    const ScanToolRun saved = run_scan_tool({"-m0", "-o", results, a.album, cut});
    EXPECT_EQ(saved.status, 7);
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(
        saved.err,
        "tonarium-scan: 7 tracks in 2 albums: 1 transcode; 1 suspect; 1 damaged; 3 undecided; "
        "1 genuine;\n"
        "    what to do: 1 transcode: replace it; 1 suspect: look at its spectrogram (--report); "
        "1 damaged:\n"
        "    replace it or rip it again; 3 undecided: listen to them if they matter; results in\n"
        "    " +
            results + "\n");
    // and not with -q
    EXPECT_EQ(run_scan_tool({"-m0", "-q", "-o", results, a.album, cut}).err, "");
}

}  // namespace
}  // namespace tonarium::test
