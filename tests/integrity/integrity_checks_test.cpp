// The checks besides the verdict, on samples and figures made here: the MD5
// signature against the one flac itself writes, the bits a hi-res file
// really uses and where its band stops, and the lossy claim's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "integrity/hires_meter.h"
#include "integrity/lossy_claim.h"
#include "integrity/sample_md5.h"
#include "record/finding_words.h"
#include "support/child_process.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

std::vector<std::int32_t> noise(std::size_t count, int bits, std::uint32_t seed)
{
    std::vector<std::int32_t> out(count);
    std::uint32_t state = seed;
    for (auto& v : out) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>(state) >> (32 - bits);
    }
    return out;
}

void put_le(Bytes& out, std::int32_t value, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b)));
}

ToolRun run_program(const std::vector<std::string>& argv)
{
    ChildPlan plan;
    plan.argv = argv;
    return run_child(plan);
}

// The signature flac writes for these stereo samples, from the WAV made of
// them (8-bit WAV is unsigned).
std::string flac_signature(const TempDir& dir, const std::vector<std::int32_t>& samples, int bits)
{
    Bytes data;
    for (const auto v : samples)
        bits == 8 ? data.push_back(static_cast<std::uint8_t>(v + 128)) : put_le(data, v, bits / 8);
    const auto bytes_per_frame = static_cast<std::uint32_t>(2 * bits / 8);
    Bytes wav{'R', 'I', 'F', 'F'};
    put_u32(wav, static_cast<std::uint32_t>(36 + data.size()));
    for (const char c : std::string("WAVEfmt "))
        wav.push_back(static_cast<std::uint8_t>(c));
    put_u32(wav, 16);
    put_u16(wav, 1);
    put_u16(wav, 2);
    put_u32(wav, 44100);
    put_u32(wav, 44100 * bytes_per_frame);
    put_u16(wav, bytes_per_frame);
    put_u16(wav, static_cast<std::uint32_t>(bits));
    for (const char c : std::string("data"))
        wav.push_back(static_cast<std::uint8_t>(c));
    put_u32(wav, static_cast<std::uint32_t>(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());
    const std::string wav_path = dir.file("s.wav");
    const std::string flac = dir.file("s.flac");
    write_file(wav_path, wav);
    const ToolRun encode = run_program({"/usr/bin/flac", "-s", "-f", "-o", flac, wav_path});
    EXPECT_EQ(encode.status, 0) << encode.err;
    const ToolRun listing = run_program({"/usr/bin/metaflac", "--show-md5sum", flac});
    return listing.out.substr(0, 32);
}

TEST(SampleMd5, MatchesTheSignatureFlacWritesAtEachDepth)
{
    for (const int bits : {8, 16, 24}) {
        TempDir dir;
        const std::vector<std::int32_t> samples = noise(2 * 3000, bits, 5);
        SampleMd5 md5 = make_sample_md5(bits);
        // In uneven pieces, as a decoder's frames come.
        add_samples(md5, samples.data(), 1000, bits);
        add_samples(md5, samples.data() + 1000, samples.size() - 1000, bits);
        const auto digest = finish_md5(md5);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(md5_hex(*digest), flac_signature(dir, samples, bits)) << bits << " bits";
    }
}

TEST(SampleMd5, ADepthThatChangesMidStreamGivesNoDigest)
{
    const std::vector<std::int32_t> samples = noise(100, 16, 1);
    SampleMd5 md5 = make_sample_md5(16);
    add_samples(md5, samples.data(), samples.size(), 16);
    add_samples(md5, samples.data(), samples.size(), 24);
    EXPECT_FALSE(finish_md5(md5).has_value());
}

// Seconds of stereo at `rate`: tones at `tones` Hz (amplitude each) plus
// noise of `noise_bits` bits, all at `bits` bits.
std::vector<std::int32_t> tones(std::uint32_t rate, int bits, double seconds,
                                const std::vector<std::pair<double, double>>& parts, int noise_bits)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int32_t> out(2 * frames);
    const std::vector<std::int32_t> dither = noise(out.size(), noise_bits > 0 ? noise_bits : 1, 9);
    const double full = std::ldexp(1.0, bits - 1) - 1;
    for (std::size_t i = 0; i < frames; ++i) {
        double x = 0.0;
        for (const auto& [hz, amplitude] : parts)
            x += amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        for (std::size_t c = 0; c < 2; ++c)
            out[2 * i + c] = static_cast<std::int32_t>(std::lround(x * full)) +
                             (noise_bits > 0 ? dither[2 * i + c] : 0);
    }
    return out;
}

HiresFindings measure(std::uint32_t rate, int bits, const std::vector<std::int32_t>& samples)
{
    HiresMeter meter = make_hires_meter(rate, 2, bits);
    add_hires(meter, samples.data(), samples.size() / 2, bits);
    return finish_hires(meter);
}

TEST(HiresMeter, CountsTheBitsThatEverChange)
{
    const std::vector<std::int32_t> full = noise(2 * 4096, 24, 3);
    std::vector<std::int32_t> zero_low = full, constant_low = full;
    for (auto& v : zero_low)
        v &= ~0xFF;
    for (auto& v : constant_low)
        v = (v & ~0xFF) | 0x5A;
    struct Case {
        const char* label;
        std::vector<std::int32_t> samples;
        int bits_used;
    };
    const std::vector<Case> cases{
        {"every bit", full, 24},
        {"low byte zero", zero_low, 16},
        {"low byte constant", constant_low, 16},
        {"silence", std::vector<std::int32_t>(2 * 4096, 0), 0},
    };
    for (const Case& c : cases) {
        const HiresFindings f = measure(44100, 24, c.samples);
        EXPECT_EQ(f.bits_used, c.bits_used) << c.label;
        EXPECT_EQ(f.container_bits, 24) << c.label;
        EXPECT_EQ(f.padded(), c.bits_used == 16) << c.label;
        EXPECT_FALSE(f.content_to_hz.has_value()) << "no spectrum below 88.2 kHz";
    }
}

TEST(HiresMeter, FindsWhereTheBandStopsAndTheSourceRate)
{
    struct Case {
        const char* label;
        std::vector<std::pair<double, double>> parts;
        std::optional<std::uint32_t> source_rate;
        bool image;
    };
    const std::vector<Case> cases{
        {"tones to 20 kHz", {{1000, 0.3}, {8000, 0.1}, {20000, 0.05}}, 44100u, false},
        {"tones to 23 kHz", {{1000, 0.3}, {8000, 0.1}, {23000, 0.05}}, 48000u, false},
        {"tones to 40 kHz", {{1000, 0.3}, {20000, 0.1}, {40000, 0.05}}, std::nullopt, false},
        // Each tone below 22.05 kHz mirrored above it 20 dB down, as a
        // sample-repeating upsampler leaves them.
        {"mirrored tones",
         {{1000, 0.3},
          {16050, 0.1},
          {28050, 0.01},
          {19050, 0.02},
          {25050, 0.002},
          {21050, 0.05},
          {23050, 0.005},
          {18050, 0.004},
          {26050, 0.0004}},
         44100u,
         true},
    };
    for (const Case& c : cases) {
        const HiresFindings f = measure(96000, 24, tones(96000, 24, 2.0, c.parts, 2));
        EXPECT_EQ(f.source_rate, c.source_rate) << c.label << " " << f.content_to_hz.value_or(0);
        EXPECT_EQ(f.image_db.has_value(), c.image) << c.label;
        ASSERT_TRUE(f.content_to_hz.has_value()) << c.label;
        EXPECT_EQ(f.upsampled(), c.source_rate.has_value()) << c.label;
    }
}

TEST(HiresWords, LeadWithWhatTheFileIsNot)
{
    HiresFindings padded{24, 16, 44100, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(hires_words(padded), "padded: 24-bit container, 16 bits used");
    HiresFindings upsampled{24, 24, 96000, 21000.0, 44100u, std::nullopt};
    EXPECT_EQ(hires_words(upsampled),
              "upsampled: content stops at 21.0 kHz in a 96 kHz file, probably from 44.1 kHz");
    HiresFindings both{24, 16, 88200, std::nullopt, 44100u, -20.4};
    EXPECT_EQ(hires_words(both),
              "padded: 24-bit container, 16 bits used, upsampled: mirror image above 22.1 kHz "
              "at -20 dB in a 88.2 kHz file, probably from 44.1 kHz");
    EXPECT_EQ(hires_words(HiresFindings{24, 24, 96000, 47000.0, std::nullopt, std::nullopt}), "");
}

TEST(LossyClaim, NamesTheBitRateWhoseLowPassFitsTheContent)
{
    struct Case {
        const char* codec;
        std::int64_t bit_rate;
        std::optional<double> content_to_hz;
        bool wall;
        std::optional<int> source_kbps;
    };
    const Case cases[] = {
        {"mp3", 320000, 16000.0, true, 128},  // made from 128 kbit/s
        {"mp3", 320000, 16900.0, true, 128},
        {"mp3", 320000, 18900.0, true, 192},
        {"mp3", 320000, 20300.0, true, std::nullopt},        // a straight encode
        {"mp3", 320000, 16000.0, false, std::nullopt},       // a gradual roll-off is the music's
        {"mp3", 128000, 16900.0, true, std::nullopt},        // what 128 kbit/s keeps
        {"mp3", 0, 16000.0, true, std::nullopt},             // no declared rate
        {"mp3", 320000, std::nullopt, false, std::nullopt},  // silence
        {"opus", 256000, 12000.0, true, std::nullopt},       // opus keeps 20 kHz at every rate
        {"aac", 256000, 17000.0, true, 96},
        {"vorbis", 320000, 19000.0, true, 128},
    };
    for (const Case& c : cases) {
        const LossyClaim claim = check_lossy_claim(c.codec, c.bit_rate, c.content_to_hz, c.wall);
        EXPECT_EQ(claim.source_kbps, c.source_kbps)
            << c.codec << " " << c.bit_rate << " " << c.content_to_hz.value_or(0);
    }
    // Where the band becomes empty: after a step, the encoder's edge, read as
    // a wall inside a cheaper rate's transition band, and a faint top that
    // faded into the meter's floor far below it is no evidence; without a
    // step, a master's noise kept to the declared rate's low-pass clears
    // the claim.
    struct Edge {
        std::optional<double> content_to_hz;
        EmptyBand empty;
        std::optional<int> source_kbps;
    };
    const Edge edges[] = {
        {18600.0, {18750.0, 20.0, 18750.0}, 192},  // a dull take's 320 from a 192
        {16400.0, {16730.0, 20.0, 16730.0}, 128},
        {17500.0, {19900.0, 16.0, 19900.0}, std::nullopt},  // a straight 320 of a dull take
        {18100.0, {18250.0, 20.0, 18250.0}, std::nullopt},  // between the bands of 160 and 192
        // A quiet track whose master's dither was kept to 20 kHz.
        {17400.0, {17500.0, 3.0, 20000.0}, std::nullopt},
        // Only the rounding of a 128's decode kept above its edge: the content decides.
        {16400.0, {16500.0, 3.0, 16500.0}, 128},
    };
    for (const Edge& e : edges) {
        const LossyClaim claim = check_lossy_claim("mp3", 320000, e.content_to_hz, false, e.empty);
        EXPECT_EQ(claim.source_kbps, e.source_kbps) << e.empty.from_hz;
    }
    EXPECT_EQ(claim_words(check_lossy_claim("mp3", 320000, 18600.0, false,
                                            EmptyBand{18750.0, 20.0, 18750.0})),
              "320 kbit/s mp3 whose content stops at 18.8 kHz: made from a source of about "
              "192 kbit/s");
    // A wall at the content's end is read as before, whatever the edge.
    EXPECT_EQ(check_lossy_claim("mp3", 320000, 16000.0, true, EmptyBand{16100.0, 30.0, 16100.0})
                  .source_kbps,
              128);

    const LossyClaim claim = check_lossy_claim("mp3", 320000, 16000.0, true);
    EXPECT_EQ(claim_words(claim),
              "320 kbit/s mp3 whose content stops at 16.0 kHz: made from a source of about "
              "128 kbit/s");
    EXPECT_EQ(claim_words(check_lossy_claim("mp3", 320000, 20300.0, true)), "");
}

}  // namespace
}  // namespace tonarium::test
