#include "wave_image.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tonarium {

namespace {

constexpr std::uint64_t header_size = 44;
// The RIFF size counts everything after its own field: 36 header bytes and the data.
constexpr std::uint64_t max_data_size = 0xFFFFFFFFull - (header_size - 8);

void put(std::vector<unsigned char>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put_id(std::vector<unsigned char>& out, const char (&id)[5])
{
    out.insert(out.end(), id, id + 4);
}

std::optional<int> write_all(int fd, const unsigned char* bytes, std::uint64_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::uint64_t>(written);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> wave_layout_failure(const WaveLayout& layout, std::uint64_t frames,
                                               std::uint64_t channels)
{
    if (channels == 0)
        return "samples have no channel (shape (frames, 0))";
    if (layout.sample_rate == 0)
        return "the sample rate must be at least 1 Hz";
    const std::uint64_t block = channels * (layout.bits / 8u);
    if (block > 0xFFFF)
        return "too many channels: " + std::to_string(channels) + " samples of " +
               std::to_string(layout.bits / 8u) +
               " bytes make a frame wider than a WAV image's 65535 bytes";
    if (frames > max_data_size / block)
        return "too many samples: at most " + std::to_string(max_data_size / block) +
               " frames of " + std::to_string(channels) + " channels fit a WAV image";
    return std::nullopt;
}

std::optional<int> write_wave_image(int fd, const WaveLayout& layout, const unsigned char* samples,
                                    std::uint64_t size)
{
    const std::uint32_t block = layout.channels * (layout.bits / 8u);
    std::vector<unsigned char> header;
    put_id(header, "RIFF");
    put(header, header_size - 8 + size, 4);
    put_id(header, "WAVE");
    put_id(header, "fmt ");
    put(header, 16, 4);
    put(header, layout.format_tag, 2);
    put(header, layout.channels, 2);
    put(header, layout.sample_rate, 4);
    // A wrapped byte rate is only a hint the decoder does not use for PCM.
    put(header, static_cast<std::uint32_t>(std::uint64_t{layout.sample_rate} * block), 4);
    put(header, block, 2);
    put(header, layout.bits, 2);
    put_id(header, "data");
    put(header, size, 4);
    if (auto failure = write_all(fd, header.data(), header.size()))
        return failure;
    return write_all(fd, samples, size);
}

}  // namespace tonarium
