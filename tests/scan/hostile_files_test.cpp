// Hostile files end to end through the built tonarium-scan: WAV headers that
// lie about the layout or the size, tracks shorter than every window the
// scanner works in, odd depths and channel counts, and every file kept in
// tests/scan/hostile/ (the mutant that once overran the trace search, and
// every input the scanner's fuzz targets found at fault).
//
// Whatever the file, the scan gives exactly one record for it, exits with the
// status its records call for (bits 1, 2 and 4, never a signal: the suite also runs
// under AddressSanitizer and UBSan, whose reports end the program), says
// nothing on standard error, and leaves the records of the good files scanned
// with it as they are when those are scanned alone. A file's record does not
// depend on its neighbours either: alone it gets the same one.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

enum class Content {
    music,          // a chord with some noise, well inside full scale
    float_specials  // not-a-number, infinities and values far beyond full scale (float only)
};

// A WAV file whose fmt chunk says what the case says, block align included,
// followed by `frames` frames written at the sample's natural width (which the
// block align need not match), then `extra_bytes` bytes of a frame cut short.
struct WaveCase {
    const char* name;
    std::uint16_t format_tag;  // 1 integer PCM, 3 float
    std::uint16_t channels;
    std::uint32_t sample_rate;
    std::uint16_t bits;
    std::uint16_t block_align;    // 0: channels * bytes per sample
    std::uint32_t frames;         // present in the file
    std::uint32_t extra_bytes;    // of a last frame cut short
    std::int64_t declared_bytes;  // the data chunk's size field; -1: what is there
    Content content;
};

constexpr std::uint32_t excerpt = 40000;  // frames of one trace excerpt
constexpr std::uint32_t mdct_frame = 2048;
constexpr std::uint32_t granule = 576;

const WaveCase wave_cases[] = {
    // The lead's mutant, generated short: 24-bit stereo with block align 4.
    {"align4_24bit_declares_more.wav", 1, 2, 44100, 24, 4, 5000, 0, 176400, Content::music},
    {"align3_16bit_stereo.wav", 1, 2, 44100, 16, 3, 6000, 0, -1, Content::music},
    {"align1_16bit_mono.wav", 1, 1, 44100, 16, 1, 6000, 0, -1, Content::music},
    {"align5_8bit_stereo.wav", 1, 2, 44100, 8, 5, 6000, 0, -1, Content::music},
    {"align7_32bit_stereo.wav", 1, 2, 44100, 32, 7, 3000, 0, -1, Content::music},
    {"align6_float_stereo.wav", 3, 2, 44100, 32, 6, 3000, 0, -1, Content::music},
    {"align2_16bit_8ch.wav", 1, 8, 44100, 16, 2, 1000, 0, -1, Content::music},
    {"declares_a_megabyte.wav", 1, 2, 44100, 16, 0, 8000, 0, 1000000, Content::music},
    {"declares_4gib.wav", 1, 2, 44100, 16, 0, 8000, 0, 0xFFFFFFFF, Content::music},
    {"declares_nothing.wav", 1, 2, 44100, 16, 0, 8000, 0, 0, Content::music},
    {"last_frame_cut_16bit.wav", 1, 2, 44100, 16, 0, 7000, 3, -1, Content::music},
    {"last_frame_cut_24bit_8ch.wav", 1, 8, 44100, 24, 0, 1500, 17, -1, Content::music},
    {"excerpt_less_one.wav", 1, 2, 44100, 16, 0, excerpt - 1, 0, -1, Content::music},
    {"excerpt_less_one_claims_more.wav", 1, 2, 44100, 24, 0, excerpt - 1, 0, 4 * 6 * excerpt,
     Content::music},
    {"mdct_frame_less_one.wav", 1, 2, 44100, 16, 0, mdct_frame - 1, 0, -1, Content::music},
    {"mdct_frame_exactly.wav", 1, 1, 44100, 24, 0, mdct_frame, 0, -1, Content::music},
    {"granule_less_one.wav", 1, 2, 44100, 16, 0, granule - 1, 0, -1, Content::music},
    {"one_frame.wav", 1, 2, 44100, 16, 0, 1, 0, -1, Content::music},
    {"no_frame.wav", 1, 2, 44100, 16, 0, 0, 0, -1, Content::music},
    {"mono_8bit.wav", 1, 1, 44100, 8, 0, 6000, 0, -1, Content::music},
    {"mono_24bit_96k.wav", 1, 1, 96000, 24, 0, 6000, 0, -1, Content::music},
    {"stereo_32bit.wav", 1, 2, 44100, 32, 0, 6000, 0, -1, Content::music},
    {"eight_channels_16bit.wav", 1, 8, 44100, 16, 0, 3000, 0, -1, Content::music},
    {"eight_channels_float_48k.wav", 3, 8, 48000, 32, 0, 3000, 0, -1, Content::music},
    {"float_specials.wav", 3, 2, 44100, 32, 0, 6000, 0, -1, Content::float_specials},
    {"rate_1hz.wav", 1, 1, 1, 16, 0, 3000, 0, -1, Content::music},
    {"rate_0.wav", 1, 2, 0, 16, 0, 3000, 0, -1, Content::music},
};

void put_sample(Bytes& out, const WaveCase& c, double value, std::uint32_t index)
{
    if (c.format_tag == 3) {
        float f = static_cast<float>(value);
        if (c.content == Content::float_specials) {
            constexpr float specials[] = {NAN, INFINITY, -INFINITY, 1e30F, -1e30F, 1.0F, -1.0F};
            if (index % 5 == 0)
                f = specials[index / 5 % std::size(specials)];
        }
        std::uint32_t bits = 0;
        static_assert(sizeof bits == sizeof f);
        std::memcpy(&bits, &f, sizeof f);
        put_u32(out, bits);
        return;
    }
    const int width = c.bits / 8;
    const auto full = static_cast<std::int64_t>(std::llround(value * std::ldexp(1.0, c.bits - 1)));
    // 8-bit WAV samples are unsigned, offset by 128.
    const std::int64_t stored = width == 1 ? full + 128 : full;
    for (int b = 0; b < width; ++b)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(stored) >> (8 * b)));
}

Bytes wave_file(const WaveCase& c)
{
    const auto width = static_cast<std::uint16_t>(c.bits / 8);
    const std::uint16_t block_align =
        c.block_align != 0 ? c.block_align : static_cast<std::uint16_t>(c.channels * width);
    Bytes samples;
    std::uint32_t noise = 12345;
    for (std::uint32_t frame = 0; frame < c.frames; ++frame) {
        for (std::uint16_t ch = 0; ch < c.channels; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            const double t = frame / 44100.0;
            const double value = 0.2 * std::sin(2 * std::numbers::pi * 440.0 * (ch + 1) * t) +
                                 0.1 * std::sin(2 * std::numbers::pi * 3100.0 * t) +
                                 0.02 * ((noise >> 8) / 16777216.0 - 0.5);
            put_sample(samples, c, value, frame * c.channels + ch);
        }
    }
    for (std::uint32_t i = 0; i < c.extra_bytes; ++i)
        samples.push_back(static_cast<std::uint8_t>(i * 37));

    Bytes body{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put_u32(body, 16);
    put_u16(body, c.format_tag);
    put_u16(body, c.channels);
    put_u32(body, c.sample_rate);
    put_u32(body, c.sample_rate * block_align);
    put_u16(body, block_align);
    put_u16(body, c.bits);
    for (char id : {'d', 'a', 't', 'a'})
        body.push_back(static_cast<std::uint8_t>(id));
    put_u32(body, static_cast<std::uint32_t>(c.declared_bytes >= 0
                                                 ? c.declared_bytes
                                                 : static_cast<std::int64_t>(samples.size())));
    body.insert(body.end(), samples.begin(), samples.end());
    Bytes file{'R', 'I', 'F', 'F'};
    put_u32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<json> lines_of(const std::string& text)
{
    std::vector<json> objects;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        objects.push_back(json::parse(line));
    return objects;
}

// The track records by path, in the order written.
struct Scan {
    ScanToolRun run;
    std::vector<json> tracks;
};

Scan scan_list(const TempDir& dir, const std::vector<std::string>& files,
               const std::vector<std::string>& extra = {})
{
    std::string list;
    for (const std::string& file : files)
        list += file + "\n";
    const std::string list_path = dir.file("list.txt");
    write_file(list_path, Bytes(list.begin(), list.end()));
    // Without the store: a copy of a good file would otherwise be found by
    // its audio and not checked after the hostile ones.
    std::vector<std::string> args{"-m",   "0",          "-j",           "2",      "--format",
                                  "json", "--no-store", "--files-from", list_path};
    args.insert(args.end(), extra.begin(), extra.end());
    Scan scan;
    scan.run = run_scan_tool(args);
    for (json& object : lines_of(scan.run.out))
        if (object["type"] == "track")
            scan.tracks.push_back(std::move(object));
    return scan;
}

// The status docs/tonarium-scan.md documents for these records: bit 1 for a transcode,
// bit 2 for a file not read in full, bit 4 for a suspect track.
int documented_status(const std::vector<json>& tracks)
{
    int status = 0;
    for (const json& track : tracks) {
        if (track["assessment"] == "transcode")
            status |= 1;
        if (track["assessment"] == "damaged" || track["assessment"] == "error" ||
            track["complete"] == false)
            status |= 2;
        if (track["assessment"] == "suspect")
            status |= 4;
    }
    return status;
}

// A track record without what --spectrogram adds to it.
json without_picture(json track)
{
    track.erase("picture");
    json notes = json::array();
    for (const json& note : track["notes"])
        if (note.get<std::string>().rfind("picture: ", 0) != 0)
            notes.push_back(note);
    track["notes"] = notes;
    return track;
}

void expect_one_record_each(const Scan& scan, const std::vector<std::string>& files)
{
    ASSERT_EQ(scan.tracks.size(), files.size()) << scan.run.out << scan.run.err;
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(scan.tracks[i]["path"], files[i]);
    EXPECT_LT(scan.run.status, 8) << scan.run.err;
    EXPECT_EQ(scan.run.status, documented_status(scan.tracks)) << scan.run.out;
    EXPECT_EQ(scan.run.err, "");
}

// `flac` with a VORBIS_COMMENT block of `count` comments put in after its
// other metadata blocks, the last of them.
Bytes with_comments(const Bytes& flac, std::uint32_t count)
{
    std::size_t at = 4;
    Bytes out(flac.begin(), flac.begin() + 4);
    for (bool last = false; !last;) {
        last = (flac[at] & 0x80) != 0;
        const std::size_t size =
            (std::size_t{flac[at + 1]} << 16) | (std::size_t{flac[at + 2]} << 8) | flac[at + 3];
        const std::uint8_t type = flac[at] & 0x7F;
        if (type != 4) {
            out.push_back(type);
            out.insert(out.end(), flac.begin() + static_cast<long>(at) + 1,
                       flac.begin() + static_cast<long>(at + 4 + size));
        }
        at += 4 + size;
    }
    Bytes block;
    put_u32(block, 1);
    block.push_back('x');
    put_u32(block, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        char comment[32];
        const int size = std::snprintf(comment, sizeof comment, "C%u=v", i);
        put_u32(block, static_cast<std::uint32_t>(size));
        block.insert(block.end(), comment, comment + size);
    }
    out.push_back(0x80 | 4);
    for (int shift : {16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(block.size() >> shift));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), flac.begin() + static_cast<long>(at), flac.end());
    return out;
}

// What the probe of the scanner from outside found, as files: each with
// what its record must say. `field` is "reason" or "error"; the text is
// the start of it. A file whose audio is whole has no assessment here: its
// record must only be complete.
struct ProbeShape {
    std::string file;
    const char* assessment;
    const char* field;
    std::string text;
};

std::vector<ProbeShape> make_probe_shapes(const TempDir& dir, const std::string& good_flac,
                                          const std::string& good_wav, const std::string& source)
{
    const Bytes flac = read_file(good_flac);
    const std::string zero_reason =
        "read 0.68 of 0.68 seconds; decoder error: no audio in 16 MiB of zero bytes";
    std::vector<ProbeShape> shapes;
    // A preallocated, unfinished download: 600 MiB of zeros after the
    // frames, and a hole of 700 MiB between them (sparse: no disk used).
    shapes.push_back({dir.file("zero_tail.flac"), "damaged", "reason", zero_reason});
    write_file(shapes.back().file, flac);
    std::filesystem::resize_file(shapes.back().file, std::uintmax_t{600} << 20);
    shapes.push_back({dir.file("zero_hole.flac"), "damaged", "reason", "read 0."});
    {
        const std::size_t half = flac.size() / 2;
        write_file(shapes.back().file, Bytes(flac.begin(), flac.begin() + static_cast<long>(half)));
        std::filesystem::resize_file(shapes.back().file, half + (std::uintmax_t{700} << 20));
        std::FILE* out = std::fopen(shapes.back().file.c_str(), "ab");
        std::fwrite(flac.data() + half, 1, flac.size() - half, out);
        std::fclose(out);
    }
    // 200,000 comments, which FFmpeg would take minutes to parse.
    shapes.push_back({dir.file("many_comments.flac"), "", "reason", ""});
    write_file(shapes.back().file, with_comments(flac, 200000));
    // Playlists disguised as audio: one naming a good file, one itself.
    const std::string playlist =
        "ffconcat version 1.0\nfile " + std::filesystem::path(good_flac).filename().string() + "\n";
    shapes.push_back({dir.file("playlist.flac"), "error", "error",
                      "cannot open: not an audio container (FFmpeg reads it as concat)"});
    write_file(shapes.back().file, Bytes(playlist.begin(), playlist.end()));
    const std::string self = "ffconcat version 1.0\nfile itself.flac\n";
    shapes.push_back({dir.file("itself.flac"), "error", "error",
                      "cannot open: not an audio container (FFmpeg reads it as concat)"});
    write_file(shapes.back().file, Bytes(self.begin(), self.end()));
    // Matroska with two audio streams, the first cut shorter.
    shapes.push_back({dir.file("two_streams.mka"), "", "reason", ""});
    shell("ffmpeg -nostdin -v error -y -t 0.3 -i " + test::quoted(good_wav) + " -i " +
          test::quoted(source) + " -map 0 -map 1 -c:a flac " + test::quoted(shapes.back().file));
    // DTS's lossy core: FFmpeg marks the codec both lossy and lossless.
    shapes.push_back({dir.file("core.dts"), "lossy", "reason", "dts"});
    shell("ffmpeg -nostdin -v error -y -i " + test::quoted(source) + " -c:a dca -strict -2 " +
          test::quoted(shapes.back().file));
    // An AIFF-C header naming a codec nobody knows.
    shapes.push_back({dir.file("unknown_codec.aiff"), "error", "error",
                      "cannot open: Invalid data found when processing input"});
    Bytes aiff{'F',  'O',  'R',  'M',  0, 0,  0, 60, 'A', 'I', 'F',  'C', 'C', 'O',
               'M',  'M',  0,    0,    0, 22, 0, 2,  0,   0,   0x10, 0,   0,   0x10,
               0x40, 0x0E, 0xAC, 0x44, 0, 0,  0, 0,  0,   0,   'A',  'B', 'C', 'D'};
    write_file(shapes.back().file, aiff);
    // A named pipe in the list (as find lists one), and a link to another.
    const std::string pipe_reason =
        "cannot open: a named pipe, not a regular file: only regular files are read by name";
    const std::string other_pipe = dir.file("other_pipe");
    shapes.push_back({dir.file("pipe.flac"), "error", "error", pipe_reason});
    shapes.push_back({dir.file("link_to_pipe.flac"), "error", "error", pipe_reason});
    if (mkfifo(shapes[shapes.size() - 2].file.c_str(), 0600) != 0 ||
        mkfifo(other_pipe.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    std::filesystem::create_symlink(other_pipe, shapes.back().file);
    return shapes;
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        good = {dir.file("good-1.wav"), dir.file("good-2.flac")};
        write_file(good[0], make_wav({}, lowpassed_noise(2, 30000, 9000.0, 19000.0, 3)));
        const std::string flac_source = dir.file("good-2-source.wav");
        write_file(flac_source, make_wav({}, lowpassed_noise(2, 30000, 9000.0, 16000.0, 4)));
        shell("flac -s -o " + test::quoted(good[1]) + " " + test::quoted(flac_source));

        for (const WaveCase& c : wave_cases) {
            hostile.push_back(dir.file(c.name));
            write_file(hostile.back(), wave_file(c));
        }
        // A FLAC file cut in the middle of a frame, and one with a byte flipped
        // inside a frame (its checksum fails).
        const Bytes flac = read_file(good[1]);
        hostile.push_back(dir.file("flac_cut.flac"));
        write_file(hostile.back(),
                   Bytes(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 2)));
        Bytes flipped = flac;
        std::uint8_t& victim = flipped[flipped.size() * 2 / 3];
        victim = static_cast<std::uint8_t>(victim ^ 0x5A);
        hostile.push_back(dir.file("flac_flipped.flac"));
        write_file(hostile.back(), flipped);

        const std::filesystem::path kept =
            std::filesystem::path(TONARIUM_SOURCE_DIR) / "tests/scan/hostile";
        std::vector<std::string> kept_files;
        for (const auto& entry : std::filesystem::directory_iterator(kept))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                kept_files.push_back(entry.path().string());
        std::sort(kept_files.begin(), kept_files.end());
        hostile.insert(hostile.end(), kept_files.begin(), kept_files.end());

        probe = make_probe_shapes(dir, good[1], good[0], flac_source);
        for (const ProbeShape& shape : probe)
            hostile.push_back(shape.file);
    }

    TempDir dir;
    std::vector<std::string> good;
    std::vector<std::string> hostile;
    std::vector<ProbeShape> probe;
};

TEST_F(HostileFiles, EachGetsOneRecordAndTheGoodFilesKeepTheirs)
{
    const Scan alone = scan_list(dir, good);
    expect_one_record_each(alone, good);

    // The good files first, between and last: a fault anywhere would show in
    // the records that follow it.
    std::vector<std::string> files{good[0]};
    files.insert(files.end(), hostile.begin(),
                 hostile.begin() + static_cast<long>(hostile.size() / 2));
    files.push_back(good[1]);
    files.insert(files.end(), hostile.begin() + static_cast<long>(hostile.size() / 2),
                 hostile.end());
    // The same bytes once more at the end, as a file of its own: a file named
    // twice would be checked once.
    const std::string again = dir.file("good-1-again.wav");
    std::filesystem::copy_file(good[0], again);
    files.push_back(again);
    const Scan mixed = scan_list(dir, files);
    expect_one_record_each(mixed, files);
    if (mixed.tracks.size() != files.size())
        return;
    std::map<std::string, json> by_path;
    for (const json& track : mixed.tracks)
        by_path[track["path"].get<std::string>()] = track;
    for (const json& track : alone.tracks)
        EXPECT_EQ(by_path[track["path"].get<std::string>()], track);
    json first = mixed.tracks.front(), last = mixed.tracks.back();
    first.erase("path");
    last.erase("path");
    EXPECT_EQ(first, last);

    // Each hostile file alone: the same record, the status it calls for.
    for (const std::string& file : hostile) {
        SCOPED_TRACE(file);
        const Scan one = scan_list(dir, {file});
        expect_one_record_each(one, {file});
        if (!one.tracks.empty()) {
            EXPECT_EQ(one.tracks[0], by_path[file]);
        }
    }
}

TEST_F(HostileFiles, PicturesTakeNothingAway)
{
    std::vector<std::string> files = hostile;
    files.insert(files.end(), good.begin(), good.end());
    const Scan plain = scan_list(dir, files);
    const Scan drawn = scan_list(dir, files, {"--spectrogram", dir.file("pictures")});
    expect_one_record_each(drawn, files);
    ASSERT_EQ(drawn.tracks.size(), plain.tracks.size());
    EXPECT_EQ(drawn.run.status, plain.run.status);
    for (std::size_t i = 0; i < drawn.tracks.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(without_picture(drawn.tracks[i]), without_picture(plain.tracks[i]));
        const json& picture = drawn.tracks[i]["picture"];
        if (!picture.is_string())
            continue;
        const Bytes png = read_file(picture.get<std::string>());
        ASSERT_GE(png.size(), 8u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    }
}

// The shapes the probe found, all in one scan: each gets the record it calls
// for (a good file's record where the file holds one), and the scan ends.
TEST_F(HostileFiles, TheProbesShapesGetTheirRecords)
{
    std::vector<std::string> files;
    for (const ProbeShape& shape : probe)
        files.push_back(shape.file);
    const Scan scan = scan_list(dir, files);
    expect_one_record_each(scan, files);
    ASSERT_EQ(scan.tracks.size(), files.size());
    for (std::size_t i = 0; i < probe.size(); ++i) {
        const ProbeShape& shape = probe[i];
        const json& track = scan.tracks[i];
        SCOPED_TRACE(shape.file);
        if (*shape.assessment == '\0') {
            EXPECT_EQ(track["complete"], true) << track;
            continue;
        }
        EXPECT_EQ(track["assessment"], shape.assessment) << track;
        const std::string text = track[shape.field].get<std::string>();
        EXPECT_EQ(text.substr(0, shape.text.size()), shape.text) << track;
    }
    // The comments change nothing the scanner reads.
    json comments = scan.tracks[2];
    json plain = scan_list(dir, {good[1]}).tracks.at(0);
    for (json* track : {&comments, &plain})
        track->erase("path");
    EXPECT_EQ(comments, plain);
}

// The mutant that overran the trace search: a 24-bit stereo file with block
// align 4 whose data chunk claims 176,400 bytes of which 65,500 are there.
TEST_F(HostileFiles, TheAlign4MutantIsReadInPart)
{
    const std::string mutant =
        std::string(TONARIUM_SOURCE_DIR) + "/tests/scan/hostile/wav-24bit-align4.wav";
    const Scan scan = scan_list(dir, {mutant});
    expect_one_record_each(scan, {mutant});
    ASSERT_EQ(scan.tracks.size(), 1u);
    const json& track = scan.tracks[0];
    EXPECT_EQ(track["complete"], false);
    EXPECT_EQ(track["source"]["codec"], "pcm_s24le");
    EXPECT_TRUE(track["traces"].is_object()) << track;
}

}  // namespace
}  // namespace tonarium::test
