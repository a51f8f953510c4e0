// The one file a track is read from. The scanner opens it itself and hands
// its bytes to FFmpeg through callbacks, so that nothing a file holds decides
// what is opened, how long a read waits or how much is read without audio:
// only a regular file is opened by name (a stream the caller hands over is
// read whatever it is), every read gives way to a stop, a stretch read
// without a frame of audio has a bound, and the tags FFmpeg would parse at
// a cost that grows with their square are hidden from it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "failure/result.h"

namespace tonarium {

// Bytes read since the demuxer last gave a packet beyond which the read
// ends: far more than any frame, a cover or a video stream's interleave, far
// less than the 512 MiB a parser may buffer while it hunts for a frame.
constexpr std::uint64_t stretch_without_audio_limit = std::uint64_t{16} << 20;
// The same while the header is read, which may hold a cover or attachments
// of many megabytes (a FLAC picture block alone takes up to 16 MiB).
constexpr std::uint64_t header_without_audio_limit = std::uint64_t{64} << 20;

struct InputFile {
    int fd = -1;
    // A regular file; anything else (a pipe, a terminal) is read once, in order.
    bool seekable = false;
    const std::atomic<bool>* stop = nullptr;
    std::uint64_t position = 0;  // of the next byte read
    // Read since the decoder last gave audio, and the run of zero bytes that
    // ends what was read (a hole or a preallocated tail shows as one).
    std::uint64_t without_audio = 0;
    std::uint64_t zero_run = 0;
    std::uint64_t limit = header_without_audio_limit;
    bool overran = false;  // the stretch passed its limit: every read fails from then on
    // A stretch passed its limit at some point, while the header was read or
    // the stream probed included: the limit, and whether it was zero bytes.
    bool ever_overran = false;
    std::uint64_t overran_limit = 0;
    bool overran_in_zeros = false;
    bool stopped = false;  // a read gave way to a stop
    int read_error = 0;    // errno of a read that failed; 0 when none did

    // The tags at the head of the file: an ID3v2 tag is given an unknown
    // version and a FLAC stream's VORBIS_COMMENT block the type of padding,
    // so FFmpeg passes over both. Followed byte by byte as the head is read.
    enum class Head { tag_or_magic, flac_block, done };
    Head head = Head::tag_or_magic;
    std::uint64_t expected_at = 0;  // where the header being gathered starts
    std::array<std::uint8_t, 10> gathered{};
    std::size_t gathered_size = 0;
    // Bytes changed so far (absolute offsets), changed again when read again.
    std::array<std::pair<std::uint64_t, std::uint8_t>, 8> changed{};
    std::size_t changed_count = 0;

    // A stream's first bytes as read, for a look at a header FFmpeg does not
    // report (a pipe cannot be read twice). Regular files are read again instead.
    std::vector<std::uint8_t> start;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// `path` must name a regular file, unless `stream` is set: then it is read
// whatever it is, "-" being standard input. A file that is not regular gets a
// reason ("a named pipe, not a regular file"), of kind refused, as does one
// that cannot be opened (strerror's text), of kind io.
Result<std::unique_ptr<InputFile>> open_input_file(const std::string& path, bool stream,
                                                   const std::atomic<bool>* stop);

// FFmpeg's read and seek callbacks (AVIOContext), `opaque` being the InputFile.
int read_input(void* opaque, std::uint8_t* buffer, int size);
std::int64_t seek_input(void* opaque, std::int64_t offset, int whence);

// The demuxer gave a packet: the stretch without one starts again.
void mark_audio(InputFile& file);

// The header was read, or the stream probed: the stretch starts again, with
// the bound of the packets, and a bound reached on the way no longer stops
// the reads (ever_overran keeps it).
void restart_stretch(InputFile& file);

// What the stretch that passed the bound held: "no audio in 16 MiB of zero bytes".
std::string overrun_reason(const InputFile& file);

// Up to `limit` bytes from the start of the file: read again from a regular
// file, as first read from a stream.
std::vector<std::uint8_t> first_bytes(const InputFile& file, std::size_t limit);

}  // namespace tonarium
