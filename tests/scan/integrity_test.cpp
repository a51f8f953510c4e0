// What tonarium-scan checks besides the verdict, through the built scanner
// on files the test makes: a FLAC whose MD5 signature was altered, a byte
// flipped, a file cut short, a WavPack hybrid file, 24-bit audio padded from
// 16 bits, CD audio upsampled to 96 kHz, genuine 24/96 material, and an MP3
// at 320 kbit/s made from one at 128. Each record's fields and the exit
// status are compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

// Every fixture is made from the same five seconds of full-band noise
// (sox -R: the same on every run), a track the model calls CDDA.
struct Fixtures {
    TempDir dir;
    std::string source = dir.file("source.wav");

    Fixtures()
    {
        shell("sox -R -n -r 44100 -b 16 -c 2 " + test::quoted(source) +
              " synth 5 whitenoise vol 0.2");
    }

    std::string make(const std::string& name, const std::string& command) const
    {
        const std::string out = dir.file(name);
        std::string line = command;
        for (std::size_t at; (at = line.find("{in}")) != std::string::npos;)
            line.replace(at, 4, test::quoted(source));
        for (std::size_t at; (at = line.find("{out}")) != std::string::npos;)
            line.replace(at, 5, test::quoted(out));
        for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;)
            line.replace(at, 5, test::quoted(dir.path));
        shell(line);
        return out;
    }
};

void edit(const std::string& path, const std::function<void(Bytes&)>& change)
{
    Bytes bytes = read_file(path);
    change(bytes);
    write_file(path, bytes);
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The status the records call for: transcode 1, damaged or error 2, suspect 4.
int status_for(const std::string& assessment)
{
    if (assessment == "transcode")
        return 1;
    if (assessment == "damaged" || assessment == "error")
        return 2;
    return assessment == "suspect" ? 4 : 0;
}

struct Scanned {
    json track;
    int status = -1;
};

Scanned scan_one(const std::string& path)
{
    const ScanToolRun run = run_scan_tool({"-q", "--format", "json", path});
    std::istringstream lines(run.out);
    std::string first;
    std::getline(lines, first);
    Scanned scanned{json::parse(first), run.status};
    EXPECT_EQ(scanned.track["type"], "track") << run.out << run.err;
    return scanned;
}

struct Case {
    std::string label;
    std::string file;
    std::string command;
    std::function<void(Bytes&)> damage;  // applied to the made file, when set
    std::function<void(const json&, int status)> check;
};

TEST(ScanIntegrity, EachFindingShowsInTheRecordAndTheExitStatus)
{
    const Fixtures f;
    const std::string flac = "flac -s -f -o {out} {in}";
    const std::vector<Case> cases{
        {"a whole FLAC", "good.flac", flac, nullptr,
         [](const json& t, int status) {
             EXPECT_EQ(t["md5"]["matches"], true);
             EXPECT_EQ(t["md5"]["stored"], t["md5"]["decoded"]);
             EXPECT_EQ(t["complete"], true);
             EXPECT_TRUE(t["hires"].is_null());
             EXPECT_EQ(t["assessment"], "genuine");
             EXPECT_EQ(status, 0);
         }},
        {"the MD5 signature altered", "md5.flac", flac,
         // STREAMINFO follows "fLaC" and its 4-byte block header; the
         // signature is its bytes 18 to 33.
         [](Bytes& b) { b[4 + 4 + 18] ^= 0xFF; },
         [](const json& t, int status) {
             EXPECT_EQ(t["assessment"], "damaged");
             EXPECT_EQ(t["reason"], "MD5 signature mismatch");
             EXPECT_EQ(t["complete"], false);
             EXPECT_EQ(t["md5"]["matches"], false);
             EXPECT_NE(t["md5"]["stored"], t["md5"]["decoded"]);
             EXPECT_EQ(t["md5"]["stored"].get<std::string>().substr(2),
                       t["md5"]["decoded"].get<std::string>().substr(2));
             EXPECT_EQ(t["notes"].back(), "MD5 signature mismatch: stored " +
                                              t["md5"]["stored"].get<std::string>() + ", decoded " +
                                              t["md5"]["decoded"].get<std::string>());
             EXPECT_EQ(status, 2);
         }},
        {"a byte flipped", "flipped.flac", flac, [](Bytes& b) { b[b.size() / 2] ^= 0x10; },
         [](const json& t, int status) {
             EXPECT_EQ(t["assessment"], "damaged");
             EXPECT_TRUE(starts_with(t["reason"], "read ")) << t["reason"];
             EXPECT_NE(t["reason"].get<std::string>().find("CRC"), std::string::npos)
                 << t["reason"];
             EXPECT_EQ(t["complete"], false);
             EXPECT_TRUE(t["md5"].is_null()) << "no signature check on a file read in part";
             EXPECT_EQ(status, 2);
         }},
        {"the file cut short", "cut.flac", flac, [](Bytes& b) { b.resize(b.size() * 6 / 10); },
         [](const json& t, int status) {
             EXPECT_EQ(t["assessment"], "damaged");
             EXPECT_TRUE(starts_with(t["reason"], "read ")) << t["reason"];
             EXPECT_NE(t["reason"].get<std::string>().find(" of 5.00 seconds"), std::string::npos)
                 << t["reason"];
             EXPECT_EQ(t["complete"], false);
             EXPECT_EQ(status, 2);
         }},
        {"a WavPack hybrid file", "hybrid.wv", "wavpack -q -y -b256 {in} -o {out}", nullptr,
         [](const json& t, int status) {
             EXPECT_EQ(t["assessment"], "lossy");
             EXPECT_EQ(t["verdict"], "lossy");
             EXPECT_EQ(t["reason"], "wavpack hybrid (lossy) without its correction file");
             EXPECT_EQ(t["lossy_mode"], t["reason"]);
             EXPECT_EQ(t["source"]["codec"], "wavpack");
             EXPECT_EQ(status, 0);
         }},
        {"24 bits padded from 16", "padded.flac", "sox {in} -b 24 {out}", nullptr,
         [](const json& t, int status) {
             EXPECT_EQ(t["hires"]["container_bits"], 24);
             EXPECT_EQ(t["hires"]["bits_used"], 16);
             EXPECT_EQ(t["hires"]["padded"], true);
             EXPECT_EQ(t["hires"]["upsampled"], false);
             EXPECT_TRUE(starts_with(t["reason"], "padded: 24-bit container, 16 bits used, "))
                 << t["reason"];
             EXPECT_EQ(t["md5"]["matches"], true);
             EXPECT_EQ(status, status_for(t["assessment"]));
         }},
        {"CD audio upsampled to 96 kHz", "upsampled.flac", "sox {in} -r 96000 -b 24 {out}", nullptr,
         [](const json& t, int status) {
             EXPECT_EQ(t["hires"]["upsampled"], true);
             EXPECT_EQ(t["hires"]["source_rate"], 44100);
             EXPECT_EQ(t["hires"]["padded"], false) << "sox dithers the low bits";
             const double edge = t["hires"]["content_to_hz"];
             EXPECT_TRUE(edge > 20000.0 && edge < 22500.0) << edge;
             EXPECT_TRUE(starts_with(t["reason"], "upsampled: content stops at 2")) << t["reason"];
             EXPECT_NE(t["reason"].get<std::string>().find(
                           " kHz in a 96 kHz file, probably from 44.1 kHz, "),
                       std::string::npos)
                 << t["reason"];
             EXPECT_EQ(status, status_for(t["assessment"]));
         }},
        {"genuine 24/96", "genuine96.flac",
         "sox -R -r 96000 -n -b 24 -c 2 {out} synth 5 whitenoise synth 5 sine mix 3000 "
         "synth 5 sine mix 30000 vol 0.2 dither",
         nullptr,
         [](const json& t, int status) {
             EXPECT_EQ(t["hires"]["bits_used"], 24);
             EXPECT_EQ(t["hires"]["padded"], false);
             EXPECT_EQ(t["hires"]["upsampled"], false);
             EXPECT_GT(t["hires"]["content_to_hz"].get<double>(), 40000.0);
             EXPECT_EQ(t["reason"].get<std::string>().find("padded"), std::string::npos);
             EXPECT_EQ(t["reason"].get<std::string>().find("upsampled"), std::string::npos);
             EXPECT_EQ(status, status_for(t["assessment"]));
         }},
        {"an MP3 at 320 made from one at 128", "from128.mp3",
         "lame --quiet -b 128 {in} {dir}/128.mp3 && lame --quiet --decode {dir}/128.mp3 "
         "{dir}/128.wav && lame --quiet -b 320 {dir}/128.wav {out}",
         nullptr,
         [](const json& t, int status) {
             EXPECT_EQ(t["assessment"], "lossy");
             EXPECT_EQ(t["claim"]["declared_kbps"], 320);
             EXPECT_EQ(t["claim"]["source_kbps"], 128);
             const double edge = t["claim"]["content_to_hz"];
             EXPECT_TRUE(edge > 16000.0 && edge < 17300.0) << edge;
             char expected[160];
             std::snprintf(expected, sizeof expected,
                           "320 kbit/s mp3 whose content stops at %.1f kHz: made from a "
                           "source of about 128 kbit/s",
                           edge / 1000.0);
             EXPECT_EQ(t["reason"], expected);
             EXPECT_EQ(status, 0) << "a lossy file is not a finding for the status";
         }},
        {"an MP3 at 320 of the full band", "straight.mp3", "lame --quiet -b 320 {in} {out}",
         nullptr,
         [](const json& t, int status) {
             EXPECT_EQ(t["assessment"], "lossy");
             EXPECT_EQ(t["reason"], "mp3");
             EXPECT_TRUE(t["claim"]["source_kbps"].is_null());
             EXPECT_GT(t["claim"]["content_to_hz"].get<double>(), 20000.0);
             EXPECT_EQ(status, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = f.make(c.file, c.command);
        if (c.damage)
            edit(path, c.damage);
        const Scanned scanned = scan_one(path);
        c.check(scanned.track, scanned.status);
    }
}

TEST(ScanIntegrity, TextAndCsvShowTheFindings)
{
    const Fixtures f;
    const std::string album = f.dir.file("Album");
    std::filesystem::create_directories(album);
    const std::string padded = f.make("Album/01 Padded.flac", "sox {in} -b 24 {out}");
    const std::string md5 = f.make("Album/02 Signed.flac", "flac -s -f -o {out} {in}");
    edit(md5, [](Bytes& b) { b[4 + 4 + 33] ^= 0x01; });

    const ScanToolRun text = run_scan_tool({"-q", album});
    EXPECT_EQ(text.status & 2, 2);
    EXPECT_TRUE(starts_with(text.out,
                            "genuine    01 Padded.flac  padded: 24-bit container, 16 "
                            "bits used; full band to "))
        << text.out;
    EXPECT_NE(text.out.find("\ndamaged    02 Signed.flac  the audio read is not what was written "
                            "(MD5 signature mismatch): replace\n           it or rip it again\n"
                            "           " +
                            md5 + "\n           note: MD5 signature mismatch: stored "),
              std::string::npos)
        << text.out;

    const ScanToolRun csv = run_scan_tool({"-q", "--format", "csv", album});
    std::istringstream rows(csv.out);
    std::string header, padded_row, md5_row;
    std::getline(rows, header);
    std::getline(rows, padded_row);
    std::getline(rows, md5_row);
    EXPECT_NE(header.find(",md5,lossy_mode,bits_used,container_bits,hires_content_to_hz,"
                          "source_rate,image_db,declared_kbps,claim_content_to_hz,source_kbps"),
              std::string::npos)
        << header;
    EXPECT_NE(padded_row.find(",match,,16,24,,,,,,"), std::string::npos) << padded_row;
    EXPECT_NE(md5_row.find(",mismatch,,,,,,,,,"), std::string::npos) << md5_row;
}

// Streams from the public FLAC decoder test bench at depths the packaged
// encoders do not make: their signatures match, and an altered one does not.
TEST(ScanIntegrity, TheSignaturesOfBenchStreamsAtOddDepthsMatch)
{
    const std::string bench = std::string(TONARIUM_SOURCE_DIR) + "/tests/scan/flac-bench/";
    struct Stream {
        const char* file;
        int bits;
        unsigned channels;
    };
    for (const Stream s :
         {Stream{"12-bit.flac", 12, 2}, Stream{"8-bit.flac", 8, 2}, Stream{"mono.flac", 16, 1}}) {
        SCOPED_TRACE(s.file);
        const Scanned whole = scan_one(bench + s.file);
        EXPECT_EQ(whole.track["source"]["bits"], s.bits);
        EXPECT_EQ(whole.track["source"]["channels"], s.channels);
        EXPECT_EQ(whole.track["md5"]["matches"], true);
        EXPECT_EQ(whole.track["complete"], true);

        TempDir dir;
        const std::string altered = dir.file(s.file);
        write_file(altered, read_file(bench + s.file));
        edit(altered, [](Bytes& b) { b[4 + 4 + 20] ^= 0x80; });
        const Scanned damaged = scan_one(altered);
        EXPECT_EQ(damaged.track["assessment"], "damaged");
        EXPECT_EQ(damaged.track["reason"], "MD5 signature mismatch");
        EXPECT_EQ(damaged.status, 2);
    }
}

}  // namespace
}  // namespace tonarium::test
