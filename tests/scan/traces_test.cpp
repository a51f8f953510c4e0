// The quantisation traces in tonarium-scan: a transcode the model does not
// call MPEG is still a suspect track by its traces, in every format and in
// the exit status, and genuine noise shows none; layer II and Vorbis
// transcodes are named by their own grids.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

std::vector<std::string> lines_of(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Full-band noise, as a genuine track and decoded from MP3 at 256 kbit/s:
// at that rate the encoder's low-pass sits so high that the model does not
// call the transcode MPEG, and only its quantisation gives it away.
struct TranscodeAlbum {
    TempDir dir;
    std::string album = dir.file("Album");
    std::string genuine = album + "/01 Genuine.wav";
    std::string transcode = album + "/02 Transcode.wav";

    TranscodeAlbum()
    {
        std::filesystem::create_directories(album);
        const std::string source = dir.file("source.wav");
        const std::string mp3 = dir.file("source.mp3");
        // -R: the same noise on every run.
        const std::string noise = " synth 5 whitenoise vol 0.2";
        shell("sox -R -n -r 44100 -b 16 -c 2 " + test::quoted(genuine) + noise);
        shell("sox -R -n -r 44100 -b 16 -c 2 " + test::quoted(source) + noise);
        shell("lame --quiet -b 256 " + test::quoted(source) + " " + test::quoted(mp3));
        shell("ffmpeg -nostdin -v error -i " + test::quoted(mp3) + " -c:a pcm_s16le " +
              test::quoted(transcode));
    }
};

TEST(ScanTraces, ATranscodeTheModelMissesIsSuspectByItsTracesAndGenuineNoiseIsNot)
{
    const TranscodeAlbum a;

    const ScanToolRun json_run = run_scan_tool({"-q", "--format", "json", a.album});
    EXPECT_EQ(json_run.status, 1) << "a track with traces is a transcode";
    std::vector<json> records;
    for (const std::string& line : lines_of(json_run.out))
        records.push_back(json::parse(line));
    ASSERT_EQ(records.size(), 4u) << json_run.out;
    const json& genuine = records[0];
    const json& transcode = records[1];
    ASSERT_NE(transcode["verdict"], "mpeg") << "the fixture needs a transcode the model misses";

    EXPECT_EQ(genuine["traces"]["codec"], "none");
    EXPECT_EQ(genuine["traces"]["detected"], false);
    EXPECT_EQ(genuine["traces"]["offset"], -1);
    EXPECT_TRUE(genuine["traces"]["bitrate_class"].is_null());
    EXPECT_EQ(transcode["assessment"], "transcode");
    EXPECT_EQ(genuine["assessment"], "genuine");
    EXPECT_EQ(transcode["traces"]["codec"], "mp3");
    EXPECT_EQ(transcode["traces"]["detected"], true);
    const int offset = transcode["traces"]["offset"];
    EXPECT_TRUE(offset >= 0 && offset < 576) << offset;
    EXPECT_GT(transcode["traces"]["score"].get<double>(),
              transcode["traces"]["threshold"].get<double>());
    EXPECT_TRUE(transcode["traces"]["bitrate_class"].is_string());

    const json& album = records[2];
    EXPECT_EQ(album["traces"], 1);
    EXPECT_EQ(album["suspect"], 1);
    EXPECT_EQ(album["mpeg"], 0);
    EXPECT_EQ(album["traces_tracks"], json::array({"02 Transcode"}));
    EXPECT_EQ(records[3]["traces"], 1);

    const ScanToolRun text_run = run_scan_tool({"-q", a.album});
    EXPECT_EQ(text_run.status, 1);
    const std::vector<std::string> lines = lines_of(text_run.out);
    EXPECT_EQ(
        text_run.out,
        "genuine    01 Genuine.wav  full band to 21.9 kHz, no codec trace; strong evidence\n"
        "transcode  02 Transcode.wav  decoded from an MP3 (about 224 kbit/s, by its low-pass); "
        "strong\n"
        "           evidence: replace it from a lossless source\n"
        "           " +
            a.transcode +
            "\n"
            "album " +
            a.album +
            ": 1 of 2 transcode: 02 Transcode; 1 genuine\n"
            "summary: 2 tracks in 1 album: 1 transcode; 1 genuine\n"
            "what to do: 1 transcode: replace it\n");
    // The model's verdict (MPEG for neither) only in --verbose, labelled.
    const ScanToolRun verbose = run_scan_tool({"-q", "-v", a.album});
    EXPECT_NE(verbose.out.find("           evidence: mp3, "), std::string::npos) << verbose.out;
    EXPECT_NE(verbose.out.find("\n           spectral model: unknown, boundary "),
              std::string::npos)
        << verbose.out;

    // CSV: the traces follow the earlier columns, further checks' columns after them.
    const ScanToolRun csv_run = run_scan_tool({"-q", "--format", "csv", a.album});
    const std::vector<std::string> rows = lines_of(csv_run.out);
    ASSERT_EQ(rows.size(), 3u) << csv_run.out;
    EXPECT_NE(rows[0].find(",picture,traces_codec,traces_offset,traces_score,traces_detected,"
                           "traces_bitrate_class,"),
              std::string::npos)
        << rows[0];
    EXPECT_NE(rows[1].find(",none,-1,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(",false,,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find(",mp3," + std::to_string(offset) + ","), std::string::npos) << rows[2];
    EXPECT_NE(
        rows[2].find(",true," + transcode["traces"]["bitrate_class"].get<std::string>() + ","),
        std::string::npos)
        << rows[2];
}

// The same noise through MPEG layer II (twolame) and Vorbis (oggenc): each
// named by its own grid. Layer II's parts of 12 subband samples fix its grid
// modulo 384 (twolame's decoded by ffmpeg at 481 mod 1152); noise, the same
// in every frame, leaves the frame among the three parts less sure. Vorbis's
// grid is fixed modulo 128 (see tests/traces/grid_recovery_test.cpp).
TEST(ScanTraces, LayerTwoAndVorbisTranscodesAreNamedByTheirOwnGrids)
{
    TempDir dir;
    const std::string album = dir.file("Album");
    std::filesystem::create_directories(album);
    const std::string source = dir.file("source.wav");
    shell("sox -R -n -r 44100 -b 16 -c 2 " + test::quoted(source) + " synth 5 whitenoise vol 0.2");
    shell("twolame --quiet -b 192 " + test::quoted(source) + " " + test::quoted(dir.file("a.mp2")));
    shell("oggenc --quiet -s 1 -q 5 -o " + test::quoted(dir.file("b.ogg")) + " " +
          test::quoted(source));
    const std::string layer2 = album + "/01 Layer II.wav";
    const std::string vorbis = album + "/02 Vorbis.wav";
    for (const auto& [encoded, decoded] :
         {std::pair{dir.file("a.mp2"), layer2}, {dir.file("b.ogg"), vorbis}})
        shell("ffmpeg -nostdin -v error -i " + test::quoted(encoded) + " -c:a pcm_s16le " +
              test::quoted(decoded));

    const ScanToolRun json_run = run_scan_tool({"-q", "--format", "json", album});
    EXPECT_EQ(json_run.status, 1) << json_run.out;
    std::vector<json> records;
    for (const std::string& line : lines_of(json_run.out))
        records.push_back(json::parse(line));
    ASSERT_EQ(records.size(), 4u) << json_run.out;
    struct Expected {
        const char* codec;
        int modulus;
        int position;
    };
    const Expected expected[] = {{"mp2", 384, 481 % 384}, {"vorbis", 128, 64}};
    for (int t = 0; t < 2; ++t) {
        const json& track = records[static_cast<std::size_t>(t)];
        SCOPED_TRACE(expected[t].codec);
        EXPECT_EQ(track["assessment"], "transcode");
        EXPECT_EQ(track["traces"]["codec"], expected[t].codec);
        EXPECT_EQ(track["traces"]["detected"], true);
        EXPECT_TRUE(track["traces"]["bitrate_class"].is_null())
            << "classes are measured for MP3 and AAC";
        const int offset = track["traces"]["offset"];
        EXPECT_EQ(offset % expected[t].modulus, expected[t].position) << offset;
        EXPECT_EQ(track["reason"],
                  std::string(expected[t].codec) + ", grid at " + std::to_string(offset));
    }
    EXPECT_EQ(records[2]["traces"], 2);

    const ScanToolRun text_run = run_scan_tool({"-q", album});
    EXPECT_EQ(text_run.status, 1);
    const std::vector<std::string> lines = lines_of(text_run.out);
    EXPECT_EQ(
        text_run.out,
        "transcode  01 Layer II.wav  decoded from an MPEG layer II stream; strong evidence: "
        "replace it from a\n"
        "           lossless source\n"
        "           " +
            layer2 +
            "\n"
            "transcode  02 Vorbis.wav  decoded from a Vorbis stream (about 160 kbit/s, by its "
            "low-pass); strong\n"
            "           evidence: replace it from a lossless source\n"
            "           " +
            vorbis +
            "\n"
            "album " +
            album +
            ": 2 of 2 transcodes: 01 Layer II, 02 Vorbis\n"
            "summary: 2 tracks in 1 album: 2 transcodes\n"
            "what to do: 2 transcodes: replace them\n");
}

}  // namespace
}  // namespace tonarium::test
