// The detector finds the frame grid of streams made and decoded by the
// packaged encoders, at the offset their delays put it.
//
// Measured grid positions (decoded sample index of a frame's first sample,
// modulo the hop), the same for any padding of the input because the
// decoders drop the encoder's delay and padding: lame's granules at 528 mod
// 576 whether ffmpeg or lame itself decodes; ffmpeg's AAC frames at 0 mod
// 1024, in MP4 (priming removed by the edit list) as in ADTS (1024 priming
// samples kept); twolame's layer II frames at 481 mod 1152 decoded by
// ffmpeg. Vorbis's long blocks lie on a hop of 1024 only between short
// blocks, each of which moves the grid by 128: its position is fixed modulo
// 128 (oggenc's decoded by ffmpeg at 64). Dropping the first T decoded
// samples moves the grid to (position - T) mod hop.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "trace_fixtures.h"

namespace tonarium {
namespace {

struct StreamCase {
    const char* name;
    const char* encoded;  // file name, its extension tells the encoder's container
    const char* encode;   // command; {in} and {out} are replaced
    const char* decode;
    TraceCodec codec;
    int grid;  // measured position of the grid, see above
    int hop;
    int fixed;  // the grid's position is fixed modulo this: the hop, or 128 for Vorbis
};

std::string fill(std::string command, const std::string& in, const std::string& out)
{
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        const auto at = command.find(key);
        if (at != std::string::npos)
            command.replace(at, key.size(), value);
    }
    return command;
}

TEST(GridRecovery, FindsTheGridOfEachCodecAtTheKnownOffset)
{
    const StreamCase cases[] = {
        {"MP3 320 kbit/s, decoded by ffmpeg", "a.mp3", "lame --quiet -b 320 {in} {out}",
         "ffmpeg -v error -y -i {in} -c:a pcm_s16le {out}", TraceCodec::mp3, 528, 576, 576},
        {"MP3 VBR V0, decoded by lame", "b.mp3", "lame --quiet -V 0 {in} {out}",
         "lame --quiet --decode {in} {out}", TraceCodec::mp3, 528, 576, 576},
        {"AAC 256 kbit/s in MP4", "c.m4a", "ffmpeg -v error -y -i {in} -c:a aac -b:a 256k {out}",
         "ffmpeg -v error -y -i {in} -c:a pcm_s16le {out}", TraceCodec::aac, 0, 1024, 1024},
        {"AAC 128 kbit/s in ADTS", "d.aac", "ffmpeg -v error -y -i {in} -c:a aac -b:a 128k {out}",
         "ffmpeg -v error -y -i {in} -c:a pcm_s16le {out}", TraceCodec::aac, 0, 1024, 1024},
        {"MPEG layer II 192 kbit/s", "e.mp2", "twolame --quiet -b 192 {in} {out}",
         "ffmpeg -v error -y -i {in} -c:a pcm_s16le {out}", TraceCodec::mp2, 481, 1152, 1152},
        {"Vorbis q5", "f.ogg", "oggenc --quiet -s 1 -q 5 -o {out} {in}",
         "ffmpeg -v error -y -i {in} -c:a pcm_s16le {out}", TraceCodec::vorbis, 64, 1024, 128},
    };
    test::TempDir dir;
    const std::string source = dir.file("source.wav");
    test::write_pcm(source, test::synthetic_music(2, 5.0, 21));
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string encoded = dir.file(c.encoded);
        const std::string decoded = dir.file(std::string(c.encoded) + ".wav");
        ASSERT_TRUE(test::run_quietly(fill(c.encode, source, encoded)));
        ASSERT_TRUE(test::run_quietly(fill(c.decode, encoded, decoded)));
        const test::Pcm pcm = test::read_pcm(decoded);
        ASSERT_GT(pcm.frames(), 200000u);
        for (int trimmed : {0, 300}) {
            SCOPED_TRACE(trimmed);
            const TraceReport r = test::detect(pcm, 4608, static_cast<std::size_t>(trimmed));
            EXPECT_TRUE(r.detected) << "score " << r.score;
            ASSERT_TRUE(r.grid);
            EXPECT_EQ(r.grid->codec, c.codec);
            EXPECT_TRUE(r.grid->offset >= 0 && r.grid->offset < c.hop) << r.grid->offset;
            EXPECT_EQ(r.grid->offset % c.fixed, ((c.grid - trimmed) % c.fixed + c.fixed) % c.fixed);
            EXPECT_EQ(r.grid->window.has_value(), c.codec == TraceCodec::aac);
            EXPECT_GE(r.score, r.threshold);
            EXPECT_GT(r.grid_zero_share, r.reference_zero_share);
            // Bitrate classes are measured for MP3 and AAC only.
            EXPECT_EQ(r.bitrate_class != BitrateClass::none,
                      c.codec == TraceCodec::mp3 || c.codec == TraceCodec::aac);
            EXPECT_TRUE(c.codec != TraceCodec::aac || r.bitrate_class != BitrateClass::medium)
                << "AAC has no medium class";
        }
    }
}

TEST(GridRecovery, ReportDoesNotDependOnChunkingOrOnOtherTracksSearchedAtOnce)
{
    test::TempDir dir;
    test::write_pcm(dir.file("in.wav"), test::synthetic_music(2, 4.0, 22));
    ASSERT_TRUE(
        test::run_quietly("lame --quiet -b 256 " + dir.file("in.wav") + " " + dir.file("a.mp3")));
    ASSERT_TRUE(
        test::run_quietly("lame --quiet --decode " + dir.file("a.mp3") + " " + dir.file("a.wav")));
    const test::Pcm pcm = test::read_pcm(dir.file("a.wav"));
    const TraceReport whole = test::detect(pcm, pcm.frames());
    EXPECT_TRUE(whole.detected);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{333}, std::size_t{4608}}) {
        SCOPED_TRACE(chunk);
        const TraceReport r = test::detect(pcm, chunk);
        EXPECT_EQ(detected_codec(r), detected_codec(whole));
        EXPECT_EQ(detected_offset(r), detected_offset(whole));
        EXPECT_EQ(r.score, whole.score);
        EXPECT_EQ(r.grid_zero_share, whole.grid_zero_share);
    }
    // A scanner searches several tracks at once, on threads of its own.
    std::vector<TraceReport> reports(3);
    {
        std::vector<std::jthread> threads;
        for (TraceReport& r : reports)
            threads.emplace_back([&r, &pcm] { r = test::detect(pcm); });
    }
    for (const TraceReport& r : reports) {
        EXPECT_EQ(detected_offset(r), detected_offset(whole));
        EXPECT_EQ(r.score, whole.score);
    }
}

}  // namespace
}  // namespace tonarium
