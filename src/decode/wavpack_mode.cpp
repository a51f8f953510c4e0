#include "decode/wavpack_mode.h"

#include <cstdint>
#include <cstring>

#include "dsp/byte_order.h"

namespace tonarium {

namespace {

// A block header is 32 bytes: "wvpk", the block size, the version (0x402 to
// 0x410 for the files any encoder writes), two bytes of sample-count
// extensions, the total samples, the block's first sample, its sample count,
// the flags word at offset 24 and a CRC.
constexpr std::size_t header_size = 32;
constexpr std::uint32_t hybrid_flag = 0x8;

}  // namespace

std::optional<bool> wavpack_is_hybrid(const std::vector<std::uint8_t>& head)
{
    const std::size_t got = head.size();
    for (std::size_t at = 0; at + header_size <= got; ++at) {
        if (std::memcmp(head.data() + at, "wvpk", 4) != 0)
            continue;
        const std::uint32_t version = le16(head.data() + at + 8);
        if (version < 0x402 || version > 0x410)
            continue;
        return (le32(head.data() + at + 24) & hybrid_flag) != 0;
    }
    return std::nullopt;
}

}  // namespace tonarium
