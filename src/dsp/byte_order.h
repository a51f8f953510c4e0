// Unsigned integers read from bytes in a file's order: little-endian (RIFF,
// WavPack, Wave64, FLAC's Ogg pages) and big-endian (FLAC, AIFF, MP4).
#pragma once

#include <cstdint>

namespace tonarium {

// The first `bytes` bytes at `p` (at most 8), least significant first.
inline std::uint64_t little_endian(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

inline std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline std::uint64_t le64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(le32(p + 4)) << 32 | le32(p);
}

inline std::uint32_t be16(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

inline std::uint32_t be24(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 16 | be16(p + 1);
}

inline std::uint32_t be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | be24(p + 1);
}

inline std::uint64_t be64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4);
}

}  // namespace tonarium
