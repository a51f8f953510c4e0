#include "decode/wavpack_mode.h"

#include <cstdint>
#include <cstring>

namespace tonarium {

namespace {

// A block header is 32 bytes: "wvpk", the block size, the version (0x402 to
// 0x410 for the files any encoder writes), two bytes of sample-count
// extensions, the total samples, the block's first sample, its sample count,
// the flags word at offset 24 and a CRC.
constexpr std::size_t header_size = 32;
constexpr std::uint32_t hybrid_flag = 0x8;

std::uint32_t little_endian(const unsigned char* at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

}  // namespace

std::optional<bool> wavpack_is_hybrid(const std::vector<std::uint8_t>& head)
{
    const std::size_t got = head.size();
    for (std::size_t at = 0; at + header_size <= got; ++at) {
        if (std::memcmp(head.data() + at, "wvpk", 4) != 0)
            continue;
        const std::uint32_t version = little_endian(head.data() + at + 8, 2);
        if (version < 0x402 || version > 0x410)
            continue;
        return (little_endian(head.data() + at + 24, 4) & hybrid_flag) != 0;
    }
    return std::nullopt;
}

}  // namespace tonarium
