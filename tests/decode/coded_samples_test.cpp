// The coded tap: the samples at the depth they were coded with, before the
// reduction to 16 bits, for the signature and hi-res checks; and what the
// opening reads for them (the FLAC signature, WavPack's hybrid mode, the
// declared bit rate).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_fixture.h"
#include "feed/sample_source.h"

namespace tonarium::test {
namespace {

constexpr int channels = 2;
constexpr int frames = 20000;

struct Tapped {
    SourceInfo info;
    std::vector<std::int64_t> coded;
    int bits = 0;
    bool called = false;
};

Tapped decode_coded(const std::string& path)
{
    auto opened = open_decoded(path);
    if (!opened)
        throw std::runtime_error(opened.error().reason);
    auto& input = *opened;
    Tapped tapped;
    tapped.info = input.info;
    set_coded_tap(*input.input, [&](const std::int32_t* samples, std::size_t n, int bits) {
        tapped.called = true;
        tapped.bits = bits;
        tapped.coded.insert(tapped.coded.end(), samples, samples + n * input.info.channels);
    });
    SampleSource source = decoded_source(*input.input);
    std::vector<std::int16_t> chunk(8192);
    while (!source.ended(source.state))
        source.read(source.state, chunk.data(), chunk.size());
    return tapped;
}

std::string encode(const TempDir& dir, const Bytes& wav, const std::string& file,
                   const std::string& command)
{
    const std::string in = dir.file("source.wav");
    write_file(in, wav);
    if (command.empty())
        return in;
    const std::string out = dir.file(file);
    std::string line = command;
    line.replace(line.find("{in}"), 4, shell_quoted(in));
    line.replace(line.find("{out}"), 5, shell_quoted(out));
    run(line);
    return out;
}

struct CodedCase {
    const char* label;
    int bits;  // of the source WAV
    const char* file;
    const char* command;  // empty: the WAV itself
};

const CodedCase coded_cases[] = {
    {"wav_24", 24, "", ""},
    {"flac_24", 24, "a.flac", "flac -s -f -o {out} {in}"},
    {"flac_16", 16, "a.flac", "flac -s -f -o {out} {in}"},
    {"wavpack_24", 24, "a.wv", "wavpack -q -y {in} -o {out}"},
    {"wav_8", 8, "", ""},
};

class CodedTap : public testing::TestWithParam<CodedCase> {};

TEST_P(CodedTap, HandsOverTheSamplesAtTheirCodedDepthExactly)
{
    const CodedCase& c = GetParam();
    TempDir dir;
    std::vector<std::int64_t> values = noise_24bit(channels, frames, 7);
    for (auto& v : values)
        v >>= 24 - c.bits;
    Bytes data;
    if (c.bits == 8) {
        // 8-bit WAV is unsigned: the decoder centres it again.
        for (const auto v : values)
            data.push_back(static_cast<std::uint8_t>(v + 128));
    } else {
        data = integer_samples(values, c.bits / 8);
    }
    const std::string path = encode(
        dir, pcm_wav(PcmFormat{1, channels, 44100, static_cast<std::uint16_t>(c.bits)}, data),
        c.file, c.command);

    const Tapped tapped = decode_coded(path);

    ASSERT_TRUE(tapped.called);
    EXPECT_EQ(tapped.bits, c.bits);
    EXPECT_EQ(tapped.coded, values);
}

INSTANTIATE_TEST_SUITE_P(Formats, CodedTap, testing::ValuesIn(coded_cases), NameByLabel());

TEST(CodedTap, AFloatSourceHasNoCodedDepthAndIsNotTapped)
{
    TempDir dir;
    const std::vector<float> values(2 * 5000, 0.25f);
    const std::string path =
        encode(dir, pcm_wav(PcmFormat{3, channels, 44100, 32}, float_samples(values)), "", "");
    EXPECT_FALSE(decode_coded(path).called);
}

TEST(OpenedInfo, NamesTheFlacSignatureTheHybridModeAndTheBitRate)
{
    TempDir dir;
    const Bytes wav = pcm_wav(PcmFormat{}, integer_samples(noise_24bit(channels, frames, 3), 2));
    const std::string flac = encode(dir, wav, "a.flac", "flac -s -f -o {out} {in}");
    std::string md5_hex;
    {
        const std::string listing = dir.file("md5.txt");
        run("metaflac --show-md5sum " + shell_quoted(flac) + " > " + shell_quoted(listing));
        const Bytes text = read_file(listing);
        md5_hex.assign(text.begin(), text.begin() + 32);
    }
    const SourceInfo flac_info = decode_coded(flac).info;
    ASSERT_TRUE(flac_info.stored_md5.has_value());
    std::string stored;
    for (const std::uint8_t byte : *flac_info.stored_md5) {
        static constexpr char digits[] = "0123456789abcdef";
        stored += digits[byte >> 4];
        stored += digits[byte & 0xF];
    }
    EXPECT_EQ(stored, md5_hex);
    EXPECT_EQ(flac_info.md5_bits, 16);
    EXPECT_TRUE(flac_info.lossless);

    const std::string unsigned_flac =
        encode(dir, wav, "b.flac", "flac -s -f --no-md5-sum -o {out} {in} 2>/dev/null");
    EXPECT_FALSE(decode_coded(unsigned_flac).info.stored_md5.has_value())
        << "an all-zero signature is none";

    const std::string hybrid = encode(dir, wav, "h.wv", "wavpack -q -y -b256 {in} -o {out}");
    const SourceInfo hybrid_info = decode_coded(hybrid).info;
    EXPECT_FALSE(hybrid_info.lossless);
    EXPECT_EQ(hybrid_info.lossy_mode, "wavpack hybrid (lossy) without its correction file");
    const std::string with_correction =
        encode(dir, wav, "c.wv", "wavpack -q -y -b256 -c {in} -o {out}");
    EXPECT_EQ(decode_coded(with_correction).info.lossy_mode,
              "wavpack hybrid (lossy); its correction file is not read");
    const std::string plain = encode(dir, wav, "p.wv", "wavpack -q -y {in} -o {out}");
    EXPECT_TRUE(decode_coded(plain).info.lossless);
    EXPECT_TRUE(decode_coded(plain).info.lossy_mode.empty());

    const std::string mp3 = encode(dir, wav, "a.mp3", "lame --quiet -b 192 {in} {out}");
    EXPECT_EQ(decode_coded(mp3).info.bit_rate, 192000);
}

}  // namespace
}  // namespace tonarium::test
