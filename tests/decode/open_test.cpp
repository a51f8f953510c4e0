// What cannot be decoded is refused at the door with a one-line reason that
// names no file (the scanner adds the name), and odd but valid names open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace tonarium::test {
namespace {

struct RefusedCase {
    const char* label;
    const char* file;
    const char* reason_start;
    FailureKind kind;
};

const RefusedCase refused_cases[] = {
    {"missing_file", "missing.flac", "cannot open: No such file or directory", FailureKind::io},
    {"empty_file", "empty.flac", "the file is empty", FailureKind::damaged},
    {"text_file", "notes.txt", "cannot open: ", FailureKind::damaged},
    {"folder", "folder.flac", "cannot open: ", FailureKind::refused},
    {"picture", "cover.png", "cannot open: not an audio container", FailureKind::refused},
    {"header_only", "header.wav", "cannot ", FailureKind::damaged},
    {"playlist_to_the_network", "list.m3u8", "cannot open: ", FailureKind::refused},
};

// Makes the file a case names, in `dir`.
void make_refused(const TempDir& dir, const std::string& file)
{
    const std::string path = dir.file(file);
    if (file == "empty.flac")
        write_file(path, {});
    else if (file == "notes.txt")
        write_file(path, Bytes{'r', 'i', 'p', 'p', 'e', 'd', '\n'});
    else if (file == "folder.flac")
        std::filesystem::create_directory(path);
    else if (file == "cover.png")
        run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 " +
            shell_quoted(path));
    else if (file == "header.wav")
        write_file(path, Bytes{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'});
    else if (file == "list.m3u8") {
        const std::string playlist =
            "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
            "http://127.0.0.1:9/part.ts\n#EXT-X-ENDLIST\n";
        write_file(path, Bytes(playlist.begin(), playlist.end()));
    }
}

class RefusedFile : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFile, GetsAOneLineReasonThatNamesNoFile)
{
    const RefusedCase& c = GetParam();
    TempDir dir;
    make_refused(dir, c.file);

    const auto opened = open_decoded(dir.file(c.file));

    ASSERT_FALSE(opened);
    const std::string& reason = opened.error().reason;
    EXPECT_EQ(reason.rfind(c.reason_start, 0), 0u) << reason;
    EXPECT_EQ(opened.error().kind, c.kind) << reason;
    EXPECT_GT(reason.size(), std::string(c.reason_start).size() - 1);
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_EQ(reason.find(c.file), std::string::npos) << reason;
    EXPECT_EQ(reason.find(dir.path), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFile, testing::ValuesIn(refused_cases), NameByLabel());

// Names are file names, never URLs or patterns: a colon that looks like a
// protocol, a percent sign that looks like a frame number, a leading dash.
TEST(OddName, OpensAsAPlainFile)
{
    TempDir dir;
    const auto samples = white_noise(2, 5000, 10000.0, 5);
    const std::string wav = dir.file("source.wav");
    write_file(wav, pcm_wav(PcmFormat{}, integer_samples(widen(samples), 2)));
    const std::string flac = dir.file("source.flac");
    run("flac -s -f -o " + shell_quoted(flac) + " " + shell_quoted(wav));
    for (const std::string name :
         {"live:set.flac", "http:x.flac", "%03d.flac", "-dash.flac",
          "Sigur R\xc3\xb3s \xe2\x80\x94 01 'Track'.flac", "no extension"}) {
        const std::string path = dir.file(name);
        std::filesystem::copy_file(flac, path);
        const Decoded decoded = decode_file(path);
        EXPECT_EQ(decoded.info.codec, "flac") << name;
        EXPECT_EQ(decoded.samples, samples) << name;
    }
}

}  // namespace
}  // namespace tonarium::test
