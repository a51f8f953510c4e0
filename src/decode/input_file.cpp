#include "decode/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace tonarium {

namespace {

// How much of a stream's start is kept for first_bytes().
constexpr std::size_t stream_start_kept = std::size_t{1} << 20;
// How long a read of a stream waits before it looks at the stop flag again.
constexpr int stream_wait_ms = 100;

std::string kind_reason(mode_t mode)
{
    const char* kind = S_ISFIFO(mode)   ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISDIR(mode)  ? "a folder"
                                        : "not a file";
    return std::string(kind) + ", not a regular file: only regular files are read by name";
}

bool stop_raised(InputFile& file)
{
    if (file.stop == nullptr || !file.stop->load())
        return false;
    file.stopped = true;
    return true;
}

// Waits until the stream has bytes or has ended: 0, else AVERROR_EXIT when
// a stop came first or the error poll met.
int wait_for_stream(InputFile& file)
{
    for (;;) {
        if (stop_raised(file))
            return AVERROR_EXIT;
        pollfd ready{file.fd, POLLIN, 0};
        const int status = poll(&ready, 1, stream_wait_ms);
        if (status > 0)
            return 0;
        if (status < 0 && errno != EINTR)
            return AVERROR(errno);
    }
}

void change_byte(InputFile& file, std::uint8_t& byte, std::uint64_t at, std::uint8_t value)
{
    if (file.changed_count == file.changed.size())
        return;
    file.changed[file.changed_count++] = {at, value};
    byte = value;
}

std::uint64_t syncsafe(const std::uint8_t* at)
{
    return (std::uint64_t{at[0] & 0x7Fu} << 21) | (std::uint64_t{at[1] & 0x7Fu} << 14) |
           (std::uint64_t{at[2] & 0x7Fu} << 7) | (at[3] & 0x7Fu);
}

// One more byte of the header being gathered at the head of the file. An
// ID3v2 tag (10-byte header, syncsafe size) may come first, several even;
// then "fLaC" and the metadata blocks, each a type byte (bit 7: the last
// block) and a 24-bit size. A file that is neither is left alone.
void take_head_byte(InputFile& file, std::uint8_t& byte, std::uint64_t at)
{
    constexpr std::uint8_t vorbis_comment = 4;
    constexpr std::uint8_t padding = 1;
    const std::size_t index = file.gathered_size;
    file.gathered[file.gathered_size++] = byte;
    const std::uint8_t* g = file.gathered.data();
    if (file.head == InputFile::Head::flac_block) {
        if (index == 0 && (byte & 0x7F) == vorbis_comment)
            change_byte(file, byte, at, static_cast<std::uint8_t>((byte & 0x80) | padding));
        if (index == 3) {
            file.expected_at +=
                4 + ((std::uint64_t{g[1]} << 16) | (std::uint64_t{g[2]} << 8) | g[3]);
            file.gathered_size = 0;
            if ((g[0] & 0x80) != 0)
                file.head = InputFile::Head::done;
        }
        return;
    }
    const bool tag = std::memcmp(g, "ID3", std::min<std::size_t>(index + 1, 3)) == 0;
    const bool flac = std::memcmp(g, "fLaC", std::min<std::size_t>(index + 1, 4)) == 0;
    if (!tag && !flac) {
        file.head = InputFile::Head::done;
    } else if (flac && index == 3) {
        file.head = InputFile::Head::flac_block;
        file.expected_at += 4;
        file.gathered_size = 0;
    } else if (tag && index == 3) {
        // FFmpeg skips a tag of a version it does not know, frames and all.
        change_byte(file, byte, at, 0);
    } else if (tag && index == 9) {
        const bool footer = (g[5] & 0x10) != 0;
        file.expected_at += 10 + syncsafe(g + 6) + (footer ? 10 : 0);
        file.gathered_size = 0;
    }
}

// Applies what was changed before to bytes read again, then follows the head
// through the new bytes. A read that jumps over a header ends the following:
// the tags are then FFmpeg's to parse.
void watch_head(InputFile& file, std::uint8_t* data, std::size_t size)
{
    const std::uint64_t from = file.position;
    for (std::size_t i = 0; i < file.changed_count; ++i)
        if (file.changed[i].first >= from && file.changed[i].first - from < size)
            data[file.changed[i].first - from] = file.changed[i].second;
    while (file.head != InputFile::Head::done) {
        const std::uint64_t wanted = file.expected_at + file.gathered_size;
        if (wanted < from) {
            file.head = InputFile::Head::done;
            break;
        }
        if (wanted - from >= size)
            break;
        take_head_byte(file, data[wanted - from], wanted);
    }
}

void count_without_audio(InputFile& file, const std::uint8_t* data, std::size_t size)
{
    file.without_audio += size;
    std::size_t zeros = 0;
    while (zeros < size && data[size - 1 - zeros] == 0)
        ++zeros;
    file.zero_run = zeros == size ? file.zero_run + size : zeros;
    if (file.without_audio > file.limit && !file.overran) {
        file.overran = true;
        if (!file.ever_overran) {
            file.overran_limit = file.limit;
            file.overran_in_zeros = 2 * file.zero_run > file.without_audio;
        }
        file.ever_overran = true;
    }
}

}  // namespace

InputFile::~InputFile()
{
    if (fd >= 0)
        close(fd);
}

Result<std::unique_ptr<InputFile>> open_input_file(const std::string& path, bool stream,
                                                   const std::atomic<bool>* stop)
{
    auto file = std::make_unique<InputFile>();
    file->stop = stop;
    if (stream && path == "-") {
        // Standard input is shared with whoever started the scan: read as it
        // is, without changing its flags.
        file->fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        // Looked at before it is opened, since opening a device can act on
        // it, and again once open, since the name may lead elsewhere by then.
        struct stat named {};
        if (!stream && stat(path.c_str(), &named) != 0)
            return failure(std::strerror(errno), FailureKind::io);
        if (!stream && !S_ISREG(named.st_mode))
            return failure(kind_reason(named.st_mode), FailureKind::refused);
        // Without O_NONBLOCK, opening a pipe waits for a writer.
        file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (file->fd < 0)
        return failure(std::strerror(errno), FailureKind::io);
    struct stat opened {};
    if (fstat(file->fd, &opened) != 0)
        return failure(std::strerror(errno), FailureKind::io);
    if (!stream && !S_ISREG(opened.st_mode))
        return failure(kind_reason(opened.st_mode), FailureKind::refused);
    file->seekable = S_ISREG(opened.st_mode);
    if (file->seekable) {
        const int flags = fcntl(file->fd, F_GETFL);
        if (flags >= 0)
            fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK);
    } else {
        file->start.reserve(stream_start_kept);
    }
    return file;
}

int read_input(void* opaque, std::uint8_t* buffer, int size)
{
    auto& file = *static_cast<InputFile*>(opaque);
    if (file.overran)
        return AVERROR_EOF;
    ssize_t got = -1;
    for (;;) {
        const int waited = !file.seekable      ? wait_for_stream(file)
                           : stop_raised(file) ? AVERROR_EXIT
                                               : 0;
        if (waited < 0)
            return waited;
        got = read(file.fd, buffer, static_cast<std::size_t>(size));
        if (got >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    if (got < 0) {
        file.read_error = errno;
        return AVERROR(errno);
    }
    if (got == 0)
        return AVERROR_EOF;
    const auto bytes = static_cast<std::size_t>(got);
    watch_head(file, buffer, bytes);
    if (!file.seekable && file.start.size() < stream_start_kept)
        file.start.insert(file.start.end(), buffer,
                          buffer + std::min(bytes, stream_start_kept - file.start.size()));
    file.position += bytes;
    count_without_audio(file, buffer, bytes);
    return static_cast<int>(got);
}

std::int64_t seek_input(void* opaque, std::int64_t offset, int whence)
{
    auto& file = *static_cast<InputFile*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat now {};
        return fstat(file.fd, &now) == 0 ? static_cast<std::int64_t>(now.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(file.fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (at < 0)
        return AVERROR(errno);
    file.position = static_cast<std::uint64_t>(at);
    return at;
}

void mark_audio(InputFile& file)
{
    file.without_audio = 0;
}

void restart_stretch(InputFile& file)
{
    mark_audio(file);
    file.overran = false;
    file.limit = stretch_without_audio_limit;
}

std::string overrun_reason(const InputFile& file)
{
    return "no audio in " + std::to_string(file.overran_limit >> 20) + " MiB of " +
           (file.overran_in_zeros ? "zero bytes" : "data") + "; the rest is not read";
}

std::vector<std::uint8_t> first_bytes(const InputFile& file, std::size_t limit)
{
    if (!file.seekable)
        return {file.start.begin(),
                file.start.begin() + static_cast<long>(std::min(limit, file.start.size()))};
    std::vector<std::uint8_t> bytes(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = pread(file.fd, bytes.data() + got, limit - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace tonarium
