// The file as the scanner opens it for FFmpeg: only regular files by name,
// tags at the head hidden (whatever the size of each read), a stretch
// without audio cut off at its bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/input_file.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

std::unique_ptr<InputFile> opened(const std::string& path, bool stream = false)
{
    auto file = open_input_file(path, stream, nullptr);
    if (!file)
        throw std::runtime_error(file.error().reason);
    return std::move(*file);
}

// Everything the file delivers, in reads of `chunk` bytes.
Bytes read_all(InputFile& file, int chunk)
{
    Bytes all;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
    for (int got; (got = read_input(&file, buffer.data(), chunk)) > 0;)
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    return all;
}

void put_block(Bytes& out, std::uint8_t type, std::size_t size)
{
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(size >> 16));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size));
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(i * 7 + 1));
}

TEST(InputFile, HidesAnId3TagAndFlacCommentsFromFFmpegWhateverTheReadsAre)
{
    // An ID3v2.4 tag of 300 bytes (syncsafe 0x02 0x2C), then a FLAC stream
    // whose comment block is neither first nor last, then frames.
    Bytes image{'I', 'D', '3', 4, 0, 0, 0, 0, 0x02, 0x2C};
    image.resize(10 + 300, 'T');
    const std::size_t flac_at = image.size();
    for (char c : {'f', 'L', 'a', 'C'})
        image.push_back(static_cast<std::uint8_t>(c));
    put_block(image, 0, 34);  // STREAMINFO
    const std::size_t comments_at = image.size();
    put_block(image, 4, 70000);       // VORBIS_COMMENT
    put_block(image, 0x80 | 6, 500);  // PICTURE, the last
    const std::size_t frames_at = image.size();
    for (int i = 0; i < 5000; ++i)
        image.push_back(static_cast<std::uint8_t>(i == 0 ? 0xFF : i * 13));

    Bytes expected = image;
    expected[3] = 0;            // a version FFmpeg passes over, tag and all
    expected[comments_at] = 1;  // padding
    ASSERT_EQ(expected[flac_at], 'f');
    TempDir dir;
    const std::string path = dir.file("tagged.flac");
    write_file(path, image);
    for (int chunk : {1, 3, 7, 4096, 32768}) {
        SCOPED_TRACE(chunk);
        auto file = opened(path);
        EXPECT_EQ(read_all(*file, chunk), expected);
        // Read again from the start, the same bytes.
        ASSERT_EQ(seek_input(file.get(), 0, SEEK_SET), 0);
        EXPECT_EQ(read_all(*file, chunk), expected);
    }
    // Frames after a last comment block; a file that is not FLAC is left alone.
    Bytes last_comments{'f', 'L', 'a', 'C'};
    put_block(last_comments, 0x80 | 4, 40);
    last_comments.insert(last_comments.end(), image.begin() + static_cast<long>(frames_at),
                         image.end());
    Bytes hidden = last_comments;
    hidden[4] = 0x81;
    const Bytes wav = make_wav({}, white_noise(2, 1000, 9000.0, 1));
    for (const auto& [bytes, want] : {std::pair{last_comments, hidden}, std::pair{wav, wav}}) {
        write_file(path, bytes);
        auto file = opened(path);
        EXPECT_EQ(read_all(*file, 4096), want);
    }
}

TEST(InputFile, OnlyARegularFileIsOpenedByNameAndAStreamIsReadAsIs)
{
    TempDir dir;
    const std::string pipe_path = dir.file("pipe.flac");
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    const std::string link = dir.file("link.flac");
    std::filesystem::create_symlink(pipe_path, link);
    const std::string folder = dir.file("folder.flac");
    std::filesystem::create_directory(folder);
    const std::string socket_path = dir.file("socket.flac");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string path;
        const char* reason;
    } refused[] = {
        {pipe_path, "a named pipe, not a regular file: only regular files are read by name"},
        {link, "a named pipe, not a regular file: only regular files are read by name"},
        {folder, "a folder, not a regular file: only regular files are read by name"},
        {"/dev/null",
         "a character device, not a regular file: only regular files are read by name"},
        {socket_path, "a socket, not a regular file: only regular files are read by name"},
        {dir.file("missing.flac"), "No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const auto file = open_input_file(c.path, false, nullptr);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().reason, c.reason);
    }
    close(listening);

    // Handed over as a stream, the pipe is read; opening it waits for nothing.
    auto stream = opened(pipe_path, true);
    EXPECT_FALSE(stream->seekable);
    const int writer = open(pipe_path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const Bytes bytes{'w', 'v', 'p', 'k', 1, 2, 3};
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(writer);
    EXPECT_EQ(read_all(*stream, 4096), bytes);
    EXPECT_EQ(first_bytes(*stream, 4), (Bytes{'w', 'v', 'p', 'k'}));
}

TEST(InputFile, StopsReadingAfterAStretchWithoutAPacket)
{
    TempDir dir;
    const std::string path = dir.file("zeros.flac");
    write_file(path, Bytes{'f', 'L', 'a', 'C'});
    const std::uint64_t size = header_without_audio_limit + stretch_without_audio_limit;
    std::filesystem::resize_file(path, size);  // sparse

    // While the header is read, and once the packets are.
    for (const bool header_read : {false, true}) {
        SCOPED_TRACE(header_read);
        auto file = opened(path);
        if (header_read)
            restart_stretch(*file);
        const std::uint64_t limit =
            header_read ? stretch_without_audio_limit : header_without_audio_limit;
        const Bytes read = read_all(*file, 32768);
        EXPECT_TRUE(file->overran);
        EXPECT_GT(read.size(), limit);
        EXPECT_LE(read.size(), limit + 32768);
        EXPECT_EQ(overrun_reason(*file), "no audio in " + std::to_string(limit >> 20) +
                                             " MiB of zero bytes; the rest is not read");
        // The bound met while the header was read is kept, and stops nothing more.
        restart_stretch(*file);
        EXPECT_TRUE(file->ever_overran);
        std::vector<std::uint8_t> byte(1);
        EXPECT_EQ(read_input(file.get(), byte.data(), 1), 1);
    }

    // A packet now and then keeps the read going to the end.
    auto marked = opened(path);
    restart_stretch(*marked);
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    for (int got; (got = read_input(marked.get(), buffer.data(), 1 << 20)) > 0;) {
        total += static_cast<std::uint64_t>(got);
        mark_audio(*marked);
    }
    EXPECT_FALSE(marked->ever_overran);
    EXPECT_EQ(total, size);
}

}  // namespace
}  // namespace tonarium::test
