// What the reader returns when a track cannot be opened or its header is
// refused: the kind of failure and the file as it was named, for the caller
// to report. The messages the tool prints for them are checked end to end in
// reader_e2e_test.cpp.
#include "wav/wav_stream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reader_fixture.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

void expect_error(const std::optional<ReadError>& error, ReadErrorKind kind,
                  const std::string& file)
{
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, kind);
    EXPECT_EQ(error->file, file);
}

// The header of the named file, read after opening it.
std::optional<ReadError> open_and_read_header(const std::string& name)
{
    WavStream wav;
    if (std::optional<ReadError> error = open_wav(name.c_str(), wav))
        return error;
    BlockBuffer buffer;
    WavFormat format{};
    return read_wav_header(wav, name.c_str(), buffer.samples.data(), format);
}

TEST(ReadError, FilesThatCannotBeOpenedNameTheFileAsGiven)
{
    TempDir dir;
    const std::string plain = dir.file("plain.wav");
    write_file(plain, make_wav(WavLayout{}, pattern(100)));
    // A regular file used as a folder fails with ENOTDIR, for root as well.
    const std::vector<std::string> names = {dir.file("missing.wav"), "surely-not-here.wav",
                                            plain + "/inner.wav", ""};
    for (const std::string& name : names) {
        SCOPED_TRACE("\"" + name + "\"");
        WavStream wav;
        expect_error(open_wav(name.c_str(), wav), ReadErrorKind::cannot_open, name);
        EXPECT_EQ(wav.stream, nullptr);
    }
}

TEST(ReadError, AFileWithoutReadPermissionCannotBeOpened)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    TempDir dir;
    const std::string path = dir.file("locked.wav");
    write_file(path, make_wav(WavLayout{}, pattern(100)));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    WavStream wav;
    expect_error(open_wav(path.c_str(), wav), ReadErrorKind::cannot_open, path);
}

// A folder opens for reading, but no byte of a header can be read from it.
TEST(ReadError, AFolderHasNoReadableHeader)
{
    TempDir dir;
    expect_error(open_and_read_header(dir.path), ReadErrorKind::header_unreadable, dir.path);
}

TEST(ReadError, RefusedHeadersSayWhy)
{
    struct Case {
        const char* name;
        Bytes image;
        ReadErrorKind kind;
    };
    const std::vector<std::int16_t> audio = pattern(200);
    auto changed = [&](void (*change)(WavLayout&)) {
        WavLayout layout;
        change(layout);
        return make_wav(layout, audio);
    };
    const Bytes valid = make_wav(WavLayout{}, audio);
    const Case cases[] = {
        {"no bytes", Bytes{}, ReadErrorKind::header_unreadable},
        {"35 bytes", Bytes(valid.begin(), valid.begin() + 35), ReadErrorKind::header_unreadable},
        {"RIFX", changed([](WavLayout& l) { l.riff_id = "RIFX"; }),
         ReadErrorKind::format_unsupported},
        {"not WAVE", changed([](WavLayout& l) { l.form_type = "AVI "; }),
         ReadErrorKind::format_unsupported},
        {"LIST before fmt", changed([](WavLayout& l) { l.fmt_id = "LIST"; }),
         ReadErrorKind::format_unsupported},
        {"fmt size above the RIFF size", changed([](WavLayout& l) { l.riff_size = 15; }),
         ReadErrorKind::format_unsupported},
        {"0 channels", changed([](WavLayout& l) { l.channels = 0; }),
         ReadErrorKind::format_unsupported},
        {"8193 channels", changed([](WavLayout& l) { l.channels = 8193; }),
         ReadErrorKind::format_unsupported},
        {"24 bits", changed([](WavLayout& l) { l.bits_per_sample = 24; }),
         ReadErrorKind::format_unsupported},
    };
    TempDir dir;
    const std::string path = dir.file("track.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.image);
        expect_error(open_and_read_header(path), c.kind, path);

        // Standard input has no name to give.
        if (std::freopen(path.c_str(), "rb", stdin) == nullptr)
            throw std::runtime_error("cannot put the track on standard input");
        WavStream wav;
        ASSERT_FALSE(open_wav(nullptr, wav));
        BlockBuffer buffer;
        WavFormat format{};
        expect_error(read_wav_header(wav, nullptr, buffer.samples.data(), format), c.kind, "");
        std::freopen("/dev/null", "rb", stdin);
    }
}

TEST(ReadError, AnAcceptedHeaderGivesTheFormat)
{
    struct Case {
        std::uint16_t channels;
        std::uint32_t sample_rate;
        std::int64_t data_size;  // stated
        std::uint32_t expected_size;
    };
    const Case cases[] = {
        {1, 44100, -1, 400},
        {2, 0, 0, 0},
        {8192, 0xFFFFFFFFu, 0xFFFFFFFF, 0xFFFFFFFFu},
    };
    TempDir dir;
    const std::string path = dir.file("track.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        WavLayout layout;
        layout.channels = c.channels;
        layout.sample_rate = c.sample_rate;
        layout.data_size = c.data_size;
        write_file(path, make_wav(layout, pattern(200)));
        WavStream wav;
        ASSERT_FALSE(open_wav(path.c_str(), wav));
        EXPECT_TRUE(wav.seekable);
        BlockBuffer buffer;
        WavFormat format{};
        ASSERT_FALSE(read_wav_header(wav, path.c_str(), buffer.samples.data(), format));
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.sample_rate, c.sample_rate);
        EXPECT_EQ(format.data_size, c.expected_size);
    }
}

}  // namespace
}  // namespace tonarium::test
