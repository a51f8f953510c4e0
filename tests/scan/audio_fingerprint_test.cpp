// The audio fingerprint the results store knows a file by: the same whatever
// is done to the file's tags, its name or its folder; different once one
// byte of its audio, or of what says what the audio is, changes; and for a
// hostile file a value or nothing, never a crash or a read out of bounds
// (the suite also runs under AddressSanitizer and UBSan).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "scan/audio_fingerprint.h"
#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test::fingerprint {
namespace {

// The fingerprint as text, for readable failures: "none", or the container,
// the number of bytes hashed and the hash.
std::string printed_fingerprint(const std::optional<std::string>& blob)
{
    if (!blob)
        return "none";
    // Guards the fixed offsets read below: byte 0 is the container, byte 1 the version, bytes 2 to
    // 9 the count and the rest the hash.
    if (blob->size() != audio_fingerprint_size)
        return "wrong size " + std::to_string(blob->size());
    std::uint64_t hashed = 0;
    // The count is stored low byte first, so byte 2 + i is shifted up by 8 * i bits: bytes 0x10
    // 0x27 and six zeros give 10000. The cast to an unsigned byte comes first because char may be
    // signed, and a byte of 0x80 or more would then be negative.
    for (std::size_t i = 0; i < 8; ++i)
        hashed |= std::uint64_t{static_cast<std::uint8_t>((*blob)[2 + i])} << (8 * i);
    std::string text = "container " + std::to_string(static_cast<std::uint8_t>((*blob)[0])) + " v" +
                       std::to_string(static_cast<std::uint8_t>((*blob)[1])) + ", " +
                       std::to_string(hashed) + " bytes, ";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 10; i < blob->size(); ++i) {
        const auto byte = static_cast<std::uint8_t>((*blob)[i]);
        // High half first, so a byte of 0xAF is written "af".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Comparing this text compares container, version, byte count and hash at once. Two files that
// both yield no fingerprint also compare equal, as "none", so a test of equality needs another
// check that there is a value at all.
std::string fingerprint_of(const std::string& path)
{
    return printed_fingerprint(audio_fingerprint(path));
}

AudioContainer container_of(const std::string& path)
{
    const auto blob = audio_fingerprint(path);
    // A missing fingerprint is reported as whole_file too. A test that expects whole_file must
    // therefore first check that there is a blob, as the hostile file test does.
    return blob ? static_cast<AudioContainer>((*blob)[0]) : AudioContainer::whole_file;
}

std::uint64_t hashed_bytes(const std::string& path)
{
    const auto blob = audio_fingerprint(path);
    std::uint64_t hashed = 0;
    // With no blob the loop does not run and the result is 0, the same as for an empty file. The
    // size of the blob is not checked here, unlike in printed_fingerprint.
    for (std::size_t i = 0; blob && i < 8; ++i)
        hashed |= std::uint64_t{static_cast<std::uint8_t>((*blob)[2 + i])} << (8 * i);
    return hashed;
}

std::string expanded(std::string command,
                     const std::vector<std::pair<std::string, std::string>>& keys)
{
    // Keys are replaced in list order, each until no occurrence is left. The search restarts at
    // the beginning after a replacement, so a value that contained its own key would loop forever,
    // and a value that contained a later key would be expanded again.
    for (const auto& [key, value] : keys)
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), value);
    return command;
}

// ---------------------------------------------------------------------------
// Tags written by hand, as taggers put them before and after the audio

void append(Bytes& out, std::string_view text)
{
    const std::size_t at = out.size();
    // Grows the buffer first, then copies into the new space. The position is kept as an index
    // because resize may move the storage.
    out.resize(at + text.size());
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_syncsafe(Bytes& out, std::uint32_t value)
{
    // Writes the low 28 bits as four groups of seven, highest first, with the top bit of every
    // byte clear. The 338 byte frame area built in id3v2_tag comes out as 0, 0, 2, 82, since 2 *
    // 128 + 82 = 338. Larger values lose their upper bits.
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0x7F));
}

// An ID3v2 tag with one text frame (v2.4 with a footer when asked).
Bytes id3v2_tag(int version, bool footer)
{
    Bytes frame;
    append(frame, "TIT2");
    // A text frame starts with an encoding byte; 3 is UTF-8 in ID3v2.4. It counts towards the
    // frame's size, which makes the title 28 bytes.
    const std::string title = std::string(1, '\3') + "A title written by a tagger";
    // ID3v2.4 stores frame sizes syncsafe, ID3v2.3 as plain big-endian numbers. The plain branch
    // fills in just the low byte, so the title must stay under 256 bytes.
    if (version == 4)
        put_syncsafe(frame, static_cast<std::uint32_t>(title.size()));
    else
        frame.insert(frame.end(), {0, 0, 0, static_cast<std::uint8_t>(title.size())});
    frame.insert(frame.end(), {0, 0});
    append(frame, title);
    frame.resize(frame.size() + 300);  // padding
    Bytes tag;
    // Bit 0x10 of the tag's flags announces a footer, which exists from ID3v2.4 on; callers ask
    // for one with version 4.
    const auto flags = static_cast<std::uint8_t>(footer ? 0x10 : 0);
    append(tag, "ID3");
    tag.insert(tag.end(), {static_cast<std::uint8_t>(version), 0, flags});
    // The size covers the frame and its padding but neither the 10 byte header nor the footer: 4 +
    // 4 + 2 + 28 + 300 = 338.
    put_syncsafe(tag, static_cast<std::uint32_t>(frame.size()));
    tag.insert(tag.end(), frame.begin(), frame.end());
    // The footer repeats the header with its letters reversed. It is what lets a reader that
    // starts at the end of the file recognise the tag and work out where it begins, so the tags
    // put after the audio are made with it.
    if (footer) {
        append(tag, "3DI");
        tag.insert(tag.end(), {static_cast<std::uint8_t>(version), 0, flags});
        put_syncsafe(tag, static_cast<std::uint32_t>(frame.size()));
    }
    return tag;
}

Bytes id3v1_tag()
{
    Bytes tag;
    append(tag, "TAG");
    std::string fields = "A title";
    // ID3v1 has a fixed length of 128 bytes: "TAG" and 125 bytes of fields. The zeros fill the
    // rest of the title and leave the other fields empty.
    fields.resize(125, '\0');
    append(tag, fields);
    return tag;
}

// An APEv2 tag with a header and one item.
Bytes apev2_tag()
{
    Bytes item;
    // An item is its value's length, its flags, the key, a zero byte and the value. The 8 is the
    // length of "Somebody" and has to change with it.
    put_u32(item, 8);
    put_u32(item, 0);
    append(item, "Artist");
    item.push_back(0);
    append(item, "Somebody");
    // Builds the 32 byte block used at both ends of the tag; the two differ just in their flags.
    // It reads the finished item for its size, so it must be called after the item is complete.
    auto header = [&](std::uint32_t flags) {
        Bytes h;
        append(h, "APETAGEX");
        put_u32(h, 2000);
        // The size counts the items and the footer but not the header: 23 + 32 = 55, while the
        // whole tag takes 87 bytes.
        put_u32(h, static_cast<std::uint32_t>(item.size() + 32));
        put_u32(h, 1);
        put_u32(h, flags);
        h.resize(h.size() + 8);
        return h;
    };
    Bytes tag = header(0xA0000000);  // has a header, this is it
    tag.insert(tag.end(), item.begin(), item.end());
    // The same block without bit 29, which marks a header. Bit 31 stays set to say that the tag
    // has a header, so the 32 bytes in front of the items belong to it as well.
    const Bytes footer = header(0x80000000);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

Bytes lyrics3_tag()
{
    const std::string fields = "LYRICSBEGININD0000210";
    std::string size = std::to_string(fields.size());
    // The size is six decimal digits, padded with zeros, and counts from "LYRICSBEGIN" up to the
    // digits themselves: 21 bytes give "000021". Fields whose length needed more than six digits
    // would make the subtraction wrap around.
    size.insert(0, 6 - size.size(), '0');
    Bytes tag;
    append(tag, fields + size + "LYRICS200");
    return tag;
}

Bytes concatenated(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// ---------------------------------------------------------------------------
// Each container, made by the installed tools and retagged by them

struct Retag {
    // Names the retag in the failure messages.
    const char* what;
    const char* command;  // makes {out} from {file} ({in}: the source WAV)
};

struct FormatCase {
    const char* name;
    const char* extension;
    // May write helper files into {dir} on the way, as the entries that encode first and then copy
    // with ffmpeg do.
    const char* make;  // makes {out} from {in}
    AudioContainer container;
    // Every entry must give a file that differs from the original yet has its fingerprint. The
    // list may be empty, and then the retag loop has nothing to check.
    std::vector<Retag> retags;
    bool takes_tags_around;       // ID3v2 before and APEv2, Lyrics3v2, ID3v1 after are its tags
    // Null for formats without such a check; the test then skips both the changed descriptor byte
    // and the comparison of the hashed count with the file's size.
    const char* descriptor;       // bytes that start what says what the audio is
    // Counted from the marker's first letter. For FLAC, 8 + 20 skips the 4 byte magic and the 4
    // byte block header, then lands in the MD5 sum, which starts 18 bytes into STREAMINFO. For
    // "stts", 4 + 11 skips the type, the version and flags, the entry count and three bytes of a
    // big-endian sample count.
    std::size_t descriptor_byte;  // the byte in it changed, from the start of those bytes
};

// {ffmpeg}: the encoder as the tests run it.
const FormatCase format_cases[] = {
    {"Flac",
     "flac",
     "flac -s -o {out} {in}",
     AudioContainer::flac,
     {{"tags set",
       "cp {file} {out} && metaflac --set-tag=ARTIST=Someone --set-tag=TITLE=Thing {out}"},
      {"a picture added", "cp {file} {out} && metaflac --import-picture-from={png} {out}"},
      {"tags and padding removed",
       "cp {file} {out} && metaflac --dont-use-padding --remove-all-tags {out} && "
       "metaflac --dont-use-padding --remove --block-type=PADDING {out}"},
      {"a seek table added", "cp {file} {out} && metaflac --add-seekpoint=4x {out}"},
      {"copied by ffmpeg with a title", "{ffmpeg} -i {file} -c copy -metadata title=Thing {out}"}},
     true,
     "fLaC",
     8 + 20},  // the MD5 sum in STREAMINFO
    {"Wav",
     "wav",
     "cp {in} {out}",
     AudioContainer::wav,
     {{"copied by ffmpeg with a title", "{ffmpeg} -i {file} -c copy -metadata title=Thing {out}"},
      {"copied by ffmpeg as RF64",
       "{ffmpeg} -i {file} -c copy -rf64 always -metadata artist=Someone {out}"}},
     false,
     "fmt ",
     8 + 4},  // the sample rate
    {"Wave64", "w64", "sox {in} {out}", AudioContainer::wave64, {}, false, "fmt ", 24 + 4},
    {"Aiff",
     "aiff",
     "sox {in} {out}",
     AudioContainer::aiff,
     {{"copied by ffmpeg with a title", "{ffmpeg} -i {file} -c copy -metadata title=Thing {out}"},
      {"copied by ffmpeg with an ID3 chunk",
       "{ffmpeg} -i {file} -c copy -write_id3v2 1 -metadata title=Thing {out}"}},
     false,
     "COMM",
     8 + 5},  // the low byte of the frame count
    {"Aifc", "aifc", "sox {in} -t aifc {out}", AudioContainer::aiff, {}, false, "COMM", 8 + 5},
    {"Mp3ByLame",
     "mp3",
     "lame --quiet -b 192 {in} {out}",
     AudioContainer::mpeg,
     {{"tagged by lame", "lame --quiet -b 192 --tt Thing --ta Someone --add-id3v2 {in} {out}"}},
     true,
     nullptr,
     0},
    {"Mp3ByFfmpeg",
     "mp3",
     "lame --quiet -b 192 {in} {dir}/lame.mp3 && {ffmpeg} -i {dir}/lame.mp3 -c copy {out}",
     AudioContainer::mpeg,
     {{"copied by ffmpeg with a title", "{ffmpeg} -i {file} -c copy -metadata title=Thing {out}"},
      {"copied by ffmpeg with ID3v2.3 and ID3v1",
       "{ffmpeg} -i {file} -c copy -id3v2_version 3 -write_id3v1 1 -metadata artist=Someone "
       "{out}"}},
     true,
     nullptr,
     0},
    {"WavPack",
     "wv",
     "wavpack -q -y {in} -o {out}",
     AudioContainer::wavpack,
     {{"tagged by wvtag", "cp {file} {out} && wvtag -q -w Artist=Someone -w Title=Thing {out}"},
      {"copied by ffmpeg with a title", "{ffmpeg} -i {file} -c copy -metadata title=Thing {out}"}},
     true,
     nullptr,
     0},
    // A file ffmpeg has copied once: its encoder writes other bit rates into
    // the sample description than a copy does.
    {"M4aAac",
     "m4a",
     "{ffmpeg} -i {in} -c:a aac {dir}/aac.m4a && {ffmpeg} -i {dir}/aac.m4a -c copy {out}",
     AudioContainer::mp4,
     {{"copied by ffmpeg with a title", "{ffmpeg} -i {file} -c copy -metadata title=Thing {out}"},
      {"moov moved to the front",
       "{ffmpeg} -i {file} -c copy -movflags +faststart -metadata artist=Someone {out}"}},
     false,
     "stts",
     4 + 11},  // the low byte of the first run's sample count
    {"M4aAlac",
     "m4a",
     "{ffmpeg} -i {in} -c:a alac {out}",
     AudioContainer::mp4,
     {{"copied by ffmpeg with a title", "{ffmpeg} -i {file} -c copy -metadata title=Thing {out}"},
      {"moov moved to the front",
       "{ffmpeg} -i {file} -c copy -movflags +faststart -metadata artist=Someone {out}"}},
     false,
     "stts",
     4 + 11},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& format, std::ostream* out)
{
    *out << format.name;
}

class FingerprintOfFormat : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        // The -R option makes sox use the same random numbers on each run, so the noise does not
        // vary between runs. The result is one second of 16-bit stereo at 44100 Hz.
        shell("sox -R -n -r 44100 -b 16 -c 2 " + test::quoted(source) +
              " synth 1 whitenoise vol 0.3");
    }
    // Fills in the placeholders, runs the command and hands back the output path so that calls can
    // be chained. Paths are quoted before they go in, so the command templates must not put quotes
    // around them. The -y lets ffmpeg overwrite a file, and -nostdin keeps it from waiting for
    // input.
    std::string run(const char* command, const std::string& file, const std::string& out)
    {
        shell(expanded(command, {{"{ffmpeg}", "ffmpeg -nostdin -v error -y"},
                                 {"{in}", test::quoted(source)},
                                 {"{file}", test::quoted(file)},
                                 {"{out}", test::quoted(out)},
                                 {"{png}", test::quoted(picture())},
                                 {"{dir}", test::quoted(dir.path)}}));
        return out;
    }
    std::string picture()
    {
        const std::string png = dir.file("cover.png");
        // Made once for each fixture; later commands reuse the file.
        if (!std::filesystem::exists(png))
            shell("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=16x16 -frames:v 1 " +
                  test::quoted(png));
        return png;
    }
    std::string file(const std::string& stem) const
    {
        // Takes the extension from the current format, since the tools choose the output format by
        // it.
        return dir.file(stem + "." + GetParam().extension);
    }

    TempDir dir;
    // Must stay declared after dir, because members are initialised in that order and this one
    // uses it.
    std::string source = dir.file("source.wav");
};

TEST_P(FingerprintOfFormat, KeepsThroughRetagsAndMovesAndChangesWithTheAudio)
{
    const FormatCase& format = GetParam();
    const std::string original = run(format.make, source, file("track"));
    // Kept in memory because the original is removed further down, while the later steps still
    // need its bytes.
    const Bytes bytes = read_file(original);
    const std::string base = fingerprint_of(original);
    // Stops here if the file was not recognised as its container. A whole-file fingerprint, or
    // none, would make the comparisons below meaningless.
    ASSERT_EQ(container_of(original), format.container) << base;
    if (format.descriptor) {
        EXPECT_LT(hashed_bytes(original), bytes.size()) << "the headers are not all hashed";
    }

    for (std::size_t i = 0; i < format.retags.size(); ++i) {
        const Retag& retag = format.retags[i];
        const std::string out = run(retag.command, original, file("retagged" + std::to_string(i)));
        // Makes sure the command really altered the file; an exact copy would pass the next check
        // without testing anything.
        EXPECT_NE(read_file(out), bytes) << retag.what << " changed nothing";
        EXPECT_EQ(fingerprint_of(out), base) << retag.what;
    }
    if (format.takes_tags_around) {
        // Two tags in a row, of both versions and with and without a footer, so that skipping just
        // the first is not enough.
        const Bytes before = concatenated({id3v2_tag(3, false), id3v2_tag(4, true)});
        // Four kinds of tag are stacked, with the ID3v2 tag outermost. The hashed byte count is
        // part of the fingerprint, so a tag left in would show even before the hash is compared.
        const Bytes after =
            concatenated({apev2_tag(), lyrics3_tag(), id3v1_tag(), id3v2_tag(4, true)});
        const struct {
            const char* what;
            Bytes image;
        } tagged[] = {{"ID3v2 tags before", concatenated({before, bytes})},
                      {"tags after", concatenated({bytes, after})},
                      {"tags before and after", concatenated({before, bytes, after})},
                      {"an ID3v1 tag after", concatenated({bytes, id3v1_tag()})}};
        for (const auto& [what, image] : tagged) {
            write_file(file("hand-tagged"), image);
            EXPECT_EQ(fingerprint_of(file("hand-tagged")), base) << what;
        }
    }

    // Copying and then removing the original leaves one file, with another name and folder but the
    // same extension. From here on the original path no longer exists.
    std::filesystem::create_directory(dir.file("elsewhere"));
    const std::string moved = dir.path + "/elsewhere/another name." + format.extension;
    std::filesystem::copy_file(original, moved);
    std::filesystem::remove(original);
    EXPECT_EQ(fingerprint_of(moved), base) << "moved and renamed";

    Bytes changed = bytes;
    // The middle of the file is taken to lie in the audio data, which holds while the headers are
    // small beside one second of sound. Flipping one bit leaves the size alone.
    changed[changed.size() / 2] ^= 1;
    write_file(file("one-audio-byte"), changed);
    EXPECT_NE(fingerprint_of(file("one-audio-byte")), base) << "one byte of the audio changed";
    // The container must still be recognised. Otherwise the fingerprint could differ merely
    // because the whole file was hashed instead.
    EXPECT_EQ(container_of(file("one-audio-byte")), format.container);

    if (format.descriptor) {
        const std::string_view marker = format.descriptor;
        // Finds the first occurrence in the file, so the marker must not turn up by chance in
        // front of the real one.
        const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
        ASSERT_NE(at, bytes.end());
        Bytes described = bytes;
        // With "fmt " at byte 12 of a WAV, an offset of 8 + 4 changes byte 24, the low byte of the
        // sample rate: 44100 becomes 44101.
        described[static_cast<std::size_t>(at - bytes.begin()) + format.descriptor_byte] ^= 1;
        write_file(file("described-otherwise"), described);
        EXPECT_NE(fingerprint_of(file("described-otherwise")), base)
            << "one byte of " << format.descriptor << " changed";
        EXPECT_EQ(container_of(file("described-otherwise")), format.container);
    }
}

INSTANTIATE_TEST_SUITE_P(AudioFingerprint, FingerprintOfFormat, ::testing::ValuesIn(format_cases),
                         [](const ::testing::TestParamInfo<FormatCase>& format) {
                             // The names become part of the test names, where GoogleTest accepts
                             // only letters, digits and underscores, and they must be unique.
                             return std::string(format.param.name);
                         });

// A FLAC's cue sheet says how its audio is split into tracks: adding one
// changes the fingerprint, and tags set after it keep the new one.
TEST(AudioFingerprint, FlacCueSheetIsPartOfTheAudio)
{
    TempDir dir;
    const std::string wav = dir.file("source.wav"), flac = dir.file("a.flac");
    const std::string cued = dir.file("cued.flac"), cue = dir.file("a.cue");
    shell("sox -R -n -r 44100 -b 16 -c 2 " + test::quoted(wav) + " synth 1 whitenoise vol 0.3");
    shell("flac -s -o " + test::quoted(flac) + " " + test::quoted(wav));
    // Cue times are minutes, seconds and frames of 1/75 second. The second track starts 40 frames
    // in, at sample 40 * 588 = 23520, which lies inside the one second source.
    const std::string text =
        "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:00:40\n";
    write_file(cue, Bytes(text.begin(), text.end()));
    // The cue sheet goes into a copy, so that the plain file is still there to compare with.
    shell("cp " + test::quoted(flac) + " " + test::quoted(cued) +
          " && metaflac --import-cuesheet-from=" + test::quoted(cue) + " " + test::quoted(cued));
    const std::string with_cue = fingerprint_of(cued);
    EXPECT_NE(with_cue, fingerprint_of(flac));
    shell("metaflac --set-tag=ALBUM=Something " + test::quoted(cued));
    EXPECT_EQ(fingerprint_of(cued), with_cue);
}

// ---------------------------------------------------------------------------
// WAV chunks laid out by hand

Bytes le32_bytes(std::uint32_t value)
{
    Bytes out;
    put_u32(out, value);
    return out;
}

Bytes le64_bytes(std::uint64_t value)
{
    Bytes out;
    // Low half first, which makes the eight bytes little-endian as a whole, as the ds64 and Wave64
    // sizes need.
    put_u32(out, static_cast<std::uint32_t>(value));
    put_u32(out, static_cast<std::uint32_t>(value >> 32));
    return out;
}

// A chunk of `size` bytes, with its pad byte when the size is odd.
Chunk padded_chunk(const std::string& id, std::size_t size)
{
    // A size of 37 gives 38 bytes of body while the chunk still declares 37. RIFF chunks start at
    // even offsets, and a reader that forgot the pad byte would look for the next chunk one byte
    // early.
    Bytes body(size + size % 2, 'x');
    return {id, body, static_cast<std::int64_t>(size)};
}

// The same samples as RF64: "RF64", a ds64 chunk with the sizes, and the
// data chunk's size left to it.
Bytes as_rf64(const std::vector<std::int16_t>& samples, std::uint64_t ds64_data_size)
{
    WavLayout layout;
    // All ones in the data chunk tells an RF64 reader to take the size from ds64.
    layout.data_size = 0xFFFFFFFF;
    Bytes riff = make_wav(layout, samples);
    Bytes out;
    append(out, "RF64");
    put_u32(out, 0xFFFFFFFF);
    append(out, "WAVE");
    append(out, "ds64");
    // The ds64 body is three 64-bit numbers and a 32-bit table length: 8 + 8 + 8 + 4 = 28.
    put_u32(out, 28);
    // The RIFF size is the finished file's size less 8. The new file is 36 bytes longer than the
    // plain WAV, 8 for the chunk header and 28 for its body, which leaves + 28. The third number
    // is the count of frames, half the samples because they are stereo.
    out = concatenated({out, le64_bytes(riff.size() + 28), le64_bytes(ds64_data_size),
                        le64_bytes(samples.size() / 2), le32_bytes(0)});
    // Skips the plain file's "RIFF", size and "WAVE", which the 12 bytes written above replace.
    out.insert(out.end(), riff.begin() + 12, riff.end());
    return out;
}

TEST(AudioFingerprint, WaveChunksButFmtAndDataAreLeftOutAndTheirSizesMayLie)
{
    const auto samples = white_noise(2, 3000, 0.3);
    const Bytes base_image = make_wav({}, samples);
    TempDir dir;
    const std::string path = dir.file("a.wav");
    write_file(path, base_image);
    const std::string base = fingerprint_of(path);
    ASSERT_EQ(container_of(path), AudioContainer::wav);

    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    // Starts from the default layout and applies one change, so each case differs from the base
    // image just in what it names.
    auto layout = [](auto change) {
        WavLayout l;
        change(l);
        return l;
    };
    // Each image holds the same format and samples as the base. Where the data size is zero, all
    // ones or too large, the data chunk comes last, so reading up to the end of the file gives
    // exactly the same samples.
    const struct {
        const char* what;
        Bytes image;
    } same_audio[] = {
        {"a LIST chunk of odd size before data",
         make_wav(layout([](WavLayout& l) { l.before_data = {padded_chunk("LIST", 37)}; }),
                  samples)},
        {"bext, LIST and junk before data, id3 after",
         make_wav(layout([](WavLayout& l) {
                      // The sizes 601 and 3 are odd, so a missed pad byte would throw off the
                      // search for the chunks that follow, data among them.
                      l.before_data = {padded_chunk("bext", 601), padded_chunk("LIST", 12),
                                       padded_chunk("JUNK", 3)};
                      // Here the data size is honest and has to be obeyed: reading on to the end
                      // of the file would take in this chunk.
                      l.after_data = {padded_chunk("id3 ", 255)};
                  }),
                  samples)},
        {"a RIFF size of 0", make_wav(layout([](WavLayout& l) { l.riff_size = 0; }), samples)},
        {"a streamed data size (all ones)",
         make_wav(layout([](WavLayout& l) { l.data_size = 0xFFFFFFFF; }), samples)},
        {"a streamed data size (0)",
         make_wav(layout([](WavLayout& l) { l.data_size = 0; }), samples)},
        {"a data size past the end",
         make_wav(layout([&](WavLayout& l) { l.data_size = data_bytes + 1000; }), samples)},
        {"RF64", as_rf64(samples, data_bytes)},
        {"RF64 with a ds64 data size past the end", as_rf64(samples, std::uint64_t{1} << 62)},
    };
    for (const auto& [what, image] : same_audio) {
        write_file(path, image);
        EXPECT_EQ(fingerprint_of(path), base) << what;
    }

    auto changed = samples;
    // Flips one bit of one 16-bit sample. The sizes and the format stay equal, so the hash alone
    // can tell the files apart.
    changed[1234] ^= 0x100;
    const struct {
        const char* what;
        Bytes image;
    } other_audio[] = {
        {"one sample", make_wav({}, changed)},
        {"the sample rate", make_wav(layout([](WavLayout& l) { l.sample_rate = 48000; }), samples)},
        {"a shorter data chunk", make_wav(layout([&](WavLayout& l) {
                                              // Declares 4 bytes less, one stereo frame of 16-bit
                                              // samples. The hashed range must follow a declared
                                              // size that fits in the file, not run to its end.
                                              l.data_size = data_bytes - 4;
                                              l.after_data = {padded_chunk("LIST", 3)};
                                          }),
                                          samples)},
    };
    for (const auto& [what, image] : other_audio) {
        write_file(path, image);
        EXPECT_NE(fingerprint_of(path), base) << what;
    }
}

// ---------------------------------------------------------------------------
// Hostile files

Bytes text_bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes be32_bytes(std::uint32_t value)
{
    // Highest byte first, the order that MP4 boxes and AIFF chunks use, unlike the little-endian
    // helpers for RIFF.
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes be64_bytes(std::uint64_t value)
{
    return concatenated({be32_bytes(static_cast<std::uint32_t>(value >> 32)),
                         be32_bytes(static_cast<std::uint32_t>(value))});
}

Bytes repeated(const Bytes& part, int times)
{
    Bytes out;
    // Builds the long runs in the hostile cases, such as 6000 empty FLAC blocks and 100 empty
    // ID3v2 tags, which make a reader walk far without reaching audio.
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes flac_block(bool last, int type, std::uint32_t length, std::size_t present)
{
    // The declared length and the bytes really present are set separately, so that a block can
    // promise more than it holds. The filler has no meaning.
    Bytes out(4 + present, 0x11);
    // The top bit marks the last metadata block and the other seven are its type: a last block of
    // type 4 starts with 0x84. The length follows as 24 bits, highest byte first.
    out[0] = static_cast<std::uint8_t>((last ? 0x80 : 0) | type);
    out[1] = static_cast<std::uint8_t>(length >> 16);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    return out;
}

Bytes flac_streaminfo(bool last)
{
    // STREAMINFO is type 0 and has a fixed length of 34 bytes.
    return flac_block(last, 0, 34, 34);
}

// Starts with the FLAC frame sync, which is what has to follow the last metadata block. The rest
// need not decode.
const Bytes flac_frames = {0xFF, 0xF8, 0x69, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
// The header describes an MPEG-1 Layer III frame of 128 kbit/s at 44100 Hz without padding. Such a
// frame is 144 * 128000 / 44100 = 417 bytes, hence 4 bytes of header and 413 of filler.
const Bytes mpeg_frame = concatenated({{0xFF, 0xFB, 0x90, 0x64}, Bytes(413, 0x55)});

Bytes riff(std::initializer_list<Bytes> chunks)
{
    Bytes body = concatenated(chunks);
    return concatenated({text_bytes("RIFF"),
                         le32_bytes(static_cast<std::uint32_t>(body.size() + 4)),
                         text_bytes("WAVE"), body});
}

Bytes riff_chunk(std::string_view id, std::uint32_t declared, std::size_t present)
{
    // Writes the declared size as given, whatever is present, and adds no pad byte, so callers
    // that want a well formed neighbour must use even sizes.
    return concatenated({text_bytes(id), le32_bytes(declared), Bytes(present, 0x22)});
}

const Bytes riff_fmt = riff_chunk("fmt ", 16, 16);

Bytes box(std::string_view type, std::initializer_list<Bytes> children)
{
    Bytes body = concatenated(children);
    // The size includes the box's own 8 byte header, so an empty box declares 8. Children are
    // complete boxes joined in order, which lets calls nest.
    return concatenated(
        {be32_bytes(static_cast<std::uint32_t>(body.size() + 8)), text_bytes(type), body});
}

// Writes the size without checking it, unlike box. In MP4 a size of 0 means up to the end of the
// file and 1 means that a 64-bit size follows the type; anything else under 8 is smaller than the
// header.
Bytes raw_box(std::uint32_t size, std::string_view type, std::size_t present)
{
    return concatenated({be32_bytes(size), text_bytes(type), Bytes(present, 0x33)});
}

const Bytes ftyp = box("ftyp", {text_bytes("M4A "), be32_bytes(0), text_bytes("isomM4A ")});

Bytes stbl(std::initializer_list<Bytes> extra)
{
    // Returns the children of the sample table, not the table itself; moov_with wraps them. Their
    // contents are filler with a different value in each box, so none of the tables describes real
    // samples.
    return concatenated({box("stsd", {Bytes(16, 1)}), box("stts", {Bytes(16, 2)}),
                         box("stsc", {Bytes(20, 3)}), box("stsz", {Bytes(12, 4)}),
                         box("stco", {Bytes(12, 5)}), concatenated(extra)});
}

Bytes moov_with(const Bytes& stbl_children)
{
    // One track, with the sample table at the depth where MP4 keeps it. Passing other children
    // gives a track with tables left out.
    return box("moov", {box("trak", {box("mdia", {box("minf", {box("stbl", {stbl_children})})})})});
}

Bytes wave64(std::initializer_list<Bytes> chunks)
{
    const Bytes riff_guid = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                             0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    const Bytes wave_guid = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                             0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    Bytes body = concatenated(chunks);
    // A Wave64 size includes its own header, unlike a RIFF size: 16 bytes of GUID, 8 of size and
    // 16 of the wave GUID make the 40 added to the chunks.
    return concatenated({riff_guid, le64_bytes(body.size() + 40), wave_guid, body});
}

Bytes wave64_chunk(std::string_view id, std::uint64_t declared, std::size_t present)
{
    Bytes guid = text_bytes(id);
    // These chunk GUIDs are the four letter id followed by the same 12 bytes. The declared size
    // must count the 24 byte header to be true: 40 for 16 bytes of fmt, 424 for 400 of data.
    guid.insert(guid.end(),
                {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
    return concatenated({guid, le64_bytes(declared), Bytes(present, 0x44)});
}

Bytes aiff(std::initializer_list<Bytes> chunks)
{
    Bytes body = concatenated(chunks);
    return concatenated({text_bytes("FORM"),
                         be32_bytes(static_cast<std::uint32_t>(body.size() + 4)),
                         text_bytes("AIFF"), body});
}

Bytes aiff_chunk(std::string_view id, std::uint32_t declared, std::size_t present)
{
    return concatenated({text_bytes(id), be32_bytes(declared), Bytes(present, 0x55)});
}

Bytes id3v2_header(std::uint8_t version, std::uint32_t size, bool syncsafe = true)
{
    Bytes out = concatenated({text_bytes("ID3"), {version, 0, 0}});
    if (syncsafe)
        put_syncsafe(out, size);
    else
        out = concatenated({out, be32_bytes(size | 0x80808080)});
    return out;
}

struct HostileCase {
    const char* name;
    // Exact contents of the file, held in memory so that the test can compare the hashed count
    // with its size.
    Bytes image;
    AudioContainer expected;  // how its bytes are chosen
};

// In the WAV, Wave64 and AIFF cases, audio data that claims to run past the end still counts as
// that container. A broken size in a chunk before the audio leaves no way to find it, and the
// whole file is expected instead. A few well formed files are mixed in to show that the hand-made
// parts are accepted when nothing is wrong with them.
std::vector<HostileCase> hostile_cases()
{
    using C = AudioContainer;
    // Stands for the audio of the MP4 cases. The honest 64-bit mdat size is 16 + 4000 = 4016,
    // because it counts the short size, the type and the 64-bit size itself.
    const Bytes samples(4000, 0x66);
    return {
        {"empty", {}, C::whole_file},
        {"flac: the magic alone", text_bytes("fLaC"), C::whole_file},
        {"flac: STREAMINFO cut short",
         concatenated({text_bytes("fLaC"), flac_block(true, 0, 34, 10)}), C::whole_file},
        {"flac: a block past the end",
         concatenated(
             {text_bytes("fLaC"), flac_streaminfo(false), flac_block(true, 4, 0xFFFFFF, 30)}),
         C::whole_file},
        {"flac: blocks that never say last",
         concatenated({text_bytes("fLaC"), flac_streaminfo(false),
                       repeated(flac_block(false, 1, 0, 0), 6000)}),
         C::whole_file},
        {"flac: no STREAMINFO",
         concatenated({text_bytes("fLaC"), flac_block(true, 4, 8, 8), flac_frames}), C::whole_file},
        {"flac: a second STREAMINFO",
         concatenated(
             {text_bytes("fLaC"), flac_streaminfo(false), flac_streaminfo(true), flac_frames}),
         C::whole_file},
        {"flac: a reserved block type",
         concatenated(
             {text_bytes("fLaC"), flac_streaminfo(false), flac_block(true, 9, 4, 4), flac_frames}),
         C::whole_file},
        {"flac: no frame sync after the blocks",
         concatenated({text_bytes("fLaC"), flac_streaminfo(true), text_bytes("not a frame")}),
         C::whole_file},
        {"flac: an APEv2 footer larger than the file",
         concatenated({text_bytes("fLaC"), flac_streaminfo(true), flac_frames,
                       text_bytes("APETAGEX"), le32_bytes(2000), le32_bytes(1000000), le32_bytes(1),
                       le32_bytes(0), Bytes(8, 0)}),
         C::whole_file},
        {"flac: well formed",
         concatenated({text_bytes("fLaC"), flac_streaminfo(true), flac_frames}), C::flac},
        {"id3v2: past the end", concatenated({id3v2_header(4, 100000), text_bytes("fLaC")}),
         C::whole_file},
        {"id3v2: a size not syncsafe",
         concatenated({id3v2_header(3, 16, false), Bytes(16, 0), mpeg_frame}), C::whole_file},
        {"id3v2: a hundred in a row",
         concatenated(
             {repeated(id3v2_header(3, 0), 100), text_bytes("fLaC"), flac_streaminfo(true)}),
         C::whole_file},
        {"id3v2: and nothing after it", concatenated({id3v2_header(3, 20), Bytes(20, 0)}),
         C::whole_file},
        {"mpeg: zeros after the ID3v2 tag",
         concatenated({id3v2_header(3, 20), Bytes(60, 0), mpeg_frame}), C::mpeg},
        {"mpeg: Lyrics3v2 with a size not in digits",
         concatenated(
             {mpeg_frame, text_bytes("LYRICSBEGININD0000210"), text_bytes("00a021LYRICS200")}),
         C::whole_file},
        {"mpeg: Lyrics3v2 larger than the file",
         concatenated(
             {mpeg_frame, text_bytes("LYRICSBEGININD0000210"), text_bytes("999999LYRICS200")}),
         C::whole_file},
        {"mpeg: an ID3v2 footer without its tag",
         concatenated({mpeg_frame, text_bytes("3DI"), {4, 0, 0x10}, {0, 0, 1, 0}}), C::whole_file},
        {"mpeg: a frame header and ID3v1",
         concatenated({Bytes(mpeg_frame.begin(), mpeg_frame.begin() + 4), id3v1_tag()}), C::mpeg},
        {"wav: header cut short", concatenated({text_bytes("RIFF"), le32_bytes(4)}), C::whole_file},
        {"wav: a data size of all ones", riff({riff_fmt, riff_chunk("data", 0xFFFFFFFF, 4000)}),
         C::wav},
        {"wav: a LIST size of all ones",
         riff({riff_fmt, riff_chunk("LIST", 0xFFFFFFFF, 40), riff_chunk("data", 4000, 4000)}),
         C::whole_file},
        {"wav: a data size past the end", riff({riff_fmt, riff_chunk("data", 1000000, 4000)}),
         C::wav},
        {"wav: no fmt chunk", riff({riff_chunk("data", 4000, 4000)}), C::whole_file},
        {"wav: fmt past the end", riff({riff_chunk("fmt ", 0xFFFFFFF0, 16)}), C::whole_file},
        {"rf64: no ds64",
         concatenated({text_bytes("RF64"), le32_bytes(0xFFFFFFFF), text_bytes("WAVE"), riff_fmt,
                       riff_chunk("data", 0xFFFFFFFF, 400)}),
         C::whole_file},
        {"rf64: a ds64 chunk past the end",
         concatenated({text_bytes("RF64"), le32_bytes(0xFFFFFFFF), text_bytes("WAVE"),
                       riff_chunk("ds64", 0xFFFFFFF0, 28)}),
         C::whole_file},
        {"rf64: a ds64 data size of all ones",
         concatenated({text_bytes("RF64"), le32_bytes(0xFFFFFFFF), text_bytes("WAVE"),
                       text_bytes("ds64"), le32_bytes(28), le64_bytes(~std::uint64_t{0}),
                       le64_bytes(~std::uint64_t{0}), le64_bytes(0), le32_bytes(0), riff_fmt,
                       riff_chunk("data", 0xFFFFFFFF, 400)}),
         C::wav},
        {"wave64: a chunk smaller than its header",
         wave64({wave64_chunk("fmt ", 20, 16), wave64_chunk("data", 424, 400)}), C::whole_file},
        {"wave64: a chunk size of all ones",
         wave64({wave64_chunk("fmt ", 40, 16), wave64_chunk("JUNK", ~std::uint64_t{0}, 8),
                 wave64_chunk("data", 424, 400)}),
         C::whole_file},
        {"wave64: a data size past the end",
         wave64({wave64_chunk("fmt ", 40, 16), wave64_chunk("data", ~std::uint64_t{0}, 400)}),
         C::wave64},
        {"aiff: SSND past the end",
         aiff({aiff_chunk("COMM", 18, 18), aiff_chunk("SSND", 0x7FFFFFFF, 4008)}), C::aiff},
        {"aiff: a chunk past the end before SSND",
         aiff({aiff_chunk("COMM", 18, 18), aiff_chunk("ANNO", 0x7FFFFFFF, 10),
               aiff_chunk("SSND", 4008, 4008)}),
         C::whole_file},
        {"aiff: no COMM", aiff({aiff_chunk("SSND", 4008, 4008)}), C::whole_file},
        {"mp4: a 64-bit size past the end",
         concatenated({ftyp, moov_with(stbl({})), be32_bytes(1), text_bytes("mdat"),
                       be64_bytes(std::uint64_t{1} << 40), samples}),
         C::whole_file},
        {"mp4: a 64-bit size of all ones",
         concatenated({ftyp, moov_with(stbl({})), be32_bytes(1), text_bytes("mdat"),
                       be64_bytes(~std::uint64_t{0}), samples}),
         C::whole_file},
        {"mp4: a box smaller than its header", concatenated({ftyp, raw_box(4, "free", 0), samples}),
         C::whole_file},
        {"mp4: a child larger than its parent",
         concatenated(
             {ftyp, box("moov", {raw_box(0x7FFFFFFF, "trak", 16)}), box("mdat", {samples})}),
         C::whole_file},
        {"mp4: a size of 0 inside moov",
         concatenated({ftyp, box("moov", {raw_box(0, "trak", 16)}), box("mdat", {samples})}),
         C::whole_file},
        {"mp4: a track without its sample sizes",
         concatenated(
             {ftyp,
              moov_with(concatenated({box("stsd", {Bytes(16, 1)}), box("stts", {Bytes(16, 2)}),
                                      box("stsc", {Bytes(20, 3)})})),
              box("mdat", {samples})}),
         C::whole_file},
        {"mp4: fragmented",
         concatenated({ftyp, box("moov", {box("mvex", {}), box("trak", {})}), box("moof", {}),
                       box("mdat", {samples})}),
         C::whole_file},
        {"mp4: well formed, mdat to the end",
         concatenated({ftyp, moov_with(stbl({})), raw_box(0, "mdat", 0), samples}), C::mp4},
        {"mp4: well formed, 64-bit mdat size",
         concatenated({ftyp, moov_with(stbl({})), be32_bytes(1), text_bytes("mdat"),
                       be64_bytes(16 + samples.size()), samples}),
         C::mp4},
    };
}

TEST(AudioFingerprint, HostileFilesGiveAValueAndNeverReadOutOfBounds)
{
    TempDir dir;
    for (const HostileCase& hostile : hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        const std::string path = dir.file("hostile");
        write_file(path, hostile.image);
        const auto blob = audio_fingerprint(path);
        // Checked before container_of, which reports whole_file for a missing fingerprint and
        // would let that pass for the expected answer.
        ASSERT_TRUE(blob.has_value());
        // Compared as int so that a failure prints numbers.
        EXPECT_EQ(static_cast<int>(container_of(path)), static_cast<int>(hostile.expected));
        // A count above the file's size would mean that a declared size had been believed.
        EXPECT_LE(hashed_bytes(path), hostile.image.size());
        if (hostile.expected == AudioContainer::whole_file) {
            // Falling back must take in the full file, broken headers included. For the empty
            // image both sides are 0.
            EXPECT_EQ(hashed_bytes(path), hostile.image.size());
        }
    }
}

// A whole-file fingerprint is still the file's own: a moved copy keeps it and
// any byte changes it.
TEST(AudioFingerprint, WholeFileFingerprintKeepsThroughAMoveAndChangesWithAnyByte)
{
    TempDir dir;
    Bytes image(5000);
    // A repeating pattern that starts 3, 10, 17, 24, so it opens with none of the container
    // markers used in these tests. The assertion below confirms that it is treated as a whole
    // file.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    write_file(dir.file("a.ogg"), image);
    const std::string base = fingerprint_of(dir.file("a.ogg"));
    ASSERT_EQ(container_of(dir.file("a.ogg")), AudioContainer::whole_file);
    write_file(dir.file("b"), image);
    EXPECT_EQ(fingerprint_of(dir.file("b")), base);
    // The first, middle and last byte, here 0, 2500 and 4999, so that a range that is short at
    // either end is noticed.
    for (const std::size_t at : {std::size_t{0}, image.size() / 2, image.size() - 1}) {
        Bytes changed = image;
        changed[at] ^= 0x80;
        write_file(dir.file("b"), changed);
        EXPECT_NE(fingerprint_of(dir.file("b")), base) << "byte " << at;
    }
}

// ---------------------------------------------------------------------------
// What is not a regular file, and the descriptor form

TEST(AudioFingerprint, NothingForWhatIsNotARegularFile)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a blocking
    // open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(fingerprint_of(fifo), "none") << "a FIFO without a writer, opened without blocking";
    EXPECT_EQ(fingerprint_of(dir.path), "none") << "a folder";
    EXPECT_EQ(fingerprint_of(dir.file("missing")), "none");
    // Reading this device never reaches an end, so it has to be turned away by its kind before
    // anything tries to hash it.
    EXPECT_EQ(fingerprint_of("/dev/zero"), "none") << "a device";

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The pipe holds the FLAC magic, so "none" cannot come from finding it empty. Its write end
    // stays open during the call, and a reader that wanted more than these 4 bytes would block.
    ASSERT_EQ(write(ends[1], "fLaC", 4), 4);
    EXPECT_EQ(printed_fingerprint(audio_fingerprint(ends[0])), "none") << "a pipe";
    close(ends[0]);
    close(ends[1]);
    // An int selects the descriptor form, and -1 is what a failed open returns, so an invalid
    // descriptor must give nothing as well.
    EXPECT_EQ(printed_fingerprint(audio_fingerprint(-1)), "none");
}

TEST(AudioFingerprint, DescriptorFormLeavesTheOffsetAndTheDescriptorAsTheyWere)
{
    TempDir dir;
    const std::string path = dir.file("a.wav");
    write_file(path, make_wav({}, white_noise(2, 3000, 0.3)));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An offset other than 0 shows two mistakes: hashing from the current position instead of the
    // start, and leaving the position moved afterwards.
    ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
    EXPECT_EQ(printed_fingerprint(audio_fingerprint(fd)), fingerprint_of(path));
    // Moving by 0 from the current position just reports the offset.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 100);
    // A second call would give "none" if the first had closed the descriptor, which stays the
    // caller's to close.
    EXPECT_EQ(printed_fingerprint(audio_fingerprint(fd)), fingerprint_of(path)) << "still open";
    close(fd);
}

}  // namespace
}  // namespace tonarium::test::fingerprint
