#include "decode/declared_data_length.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dsp/byte_order.h"
#include "dsp/file_closer.h"

namespace tonarium {

namespace {

// A header is a few chunks at most; a long walk means a damaged file.
constexpr int max_chunks = 1000;

bool read_exactly(std::FILE* file, unsigned char* out, std::size_t count)
{
    return std::fread(out, 1, count, file) == count;
}

bool skip(std::FILE* file, std::uint64_t count)
{
    if (count > INT64_MAX)
        return false;
    return fseeko(file, static_cast<off_t>(count), SEEK_CUR) == 0;
}

// RIFF: 8-byte chunk headers, 32-bit sizes, bodies padded to an even length.
std::uint64_t riff_data_bytes(std::FILE* file)
{
    std::array<unsigned char, 12> head{};
    if (!read_exactly(file, head.data(), head.size()) || std::memcmp(&head[0], "RIFF", 4) != 0 ||
        std::memcmp(&head[8], "WAVE", 4) != 0)
        return 0;
    for (int i = 0; i < max_chunks; ++i) {
        std::array<unsigned char, 8> chunk{};
        if (!read_exactly(file, chunk.data(), chunk.size()))
            return 0;
        const std::uint64_t size = little_endian(&chunk[4], 4);
        if (std::memcmp(&chunk[0], "data", 4) == 0)
            return size == 0xFFFFFFFF ? 0 : size;
        if (!skip(file, size + (size & 1)))
            return 0;
    }
    return 0;
}

// Wave64: chunks named by GUIDs whose first four bytes spell the RIFF name,
// with 64-bit sizes that count their own 24-byte header, aligned to 8 bytes.
constexpr std::array<unsigned char, 12> wave64_guid_tail{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                         0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<unsigned char, 12> wave64_riff_tail{0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                         0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::uint64_t wave64_header = 24;

bool is_guid(const unsigned char* guid, const char* name, const std::array<unsigned char, 12>& tail)
{
    return std::memcmp(guid, name, 4) == 0 && std::memcmp(guid + 4, tail.data(), tail.size()) == 0;
}

std::uint64_t wave64_data_bytes(std::FILE* file)
{
    std::array<unsigned char, 40> head{};
    if (!read_exactly(file, head.data(), head.size()) ||
        !is_guid(&head[0], "riff", wave64_riff_tail) ||
        !is_guid(&head[24], "wave", wave64_guid_tail))
        return 0;
    for (int i = 0; i < max_chunks; ++i) {
        std::array<unsigned char, wave64_header> chunk{};
        if (!read_exactly(file, chunk.data(), chunk.size()))
            return 0;
        const std::uint64_t size = little_endian(&chunk[16], 8);
        if (size < wave64_header)
            return 0;
        if (is_guid(&chunk[0], "data", wave64_guid_tail))
            return size - wave64_header;
        const std::uint64_t body = size - wave64_header;
        if (!skip(file, body + ((8 - size % 8) % 8)))
            return 0;
    }
    return 0;
}

}  // namespace

std::uint64_t declared_data_bytes(const std::string& path, WaveKind kind)
{
    const OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return 0;
    return kind == WaveKind::riff ? riff_data_bytes(file.get()) : wave64_data_bytes(file.get());
}

}  // namespace tonarium
