// A RIFF WAVE image of samples already in memory, written to a file
// descriptor: how the Python module hands an array to the scanner's decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tonarium {

struct WaveLayout {
    std::uint16_t format_tag;  // 1 integer PCM, 3 IEEE float
    std::uint16_t channels;
    std::uint32_t sample_rate;
    std::uint16_t bits;  // per sample: 16 or 32 integer, 32 or 64 float
};

// Why `frames` frames of `channels` channels cannot be such an image (no
// channel, too many for the header's 16 bits, more data than its 32-bit
// sizes hold, a rate of 0); nothing when they can.
std::optional<std::string> wave_layout_failure(const WaveLayout& layout, std::uint64_t frames,
                                               std::uint64_t channels);

// Writes the 44-byte header and then `size` bytes of little-endian samples;
// the errno of a failed write otherwise.
std::optional<int> write_wave_image(int fd, const WaveLayout& layout, const unsigned char* samples,
                                    std::uint64_t size);

}  // namespace tonarium
