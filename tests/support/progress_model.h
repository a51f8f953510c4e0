// The progress line worked out from the sizes alone, independently of the
// reader, so tests can compare standard error byte for
// byte. Header only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace tonarium::test {

// Everything the tool writes to standard error for one track whose data phase
// finds `available` bytes after the "data" chunk header (trailing chunks
// included) and whose header says `data_size`. Reads never fail, and a skip
// that runs past the end still succeeds, on a file and on standard input.
inline std::string expected_progress(std::uint64_t available, std::uint32_t data_size,
                                     int detect_mode, unsigned channels)
{
    const std::uint64_t block_bytes = 2 * 8192;
    const auto skip_count = static_cast<std::uint32_t>(static_cast<std::uint64_t>(detect_mode) *
                                                       channels * 8192);
    std::uint64_t position = 0;
    std::uint32_t progress_bytes = 0;
    std::string lines;
    while (position < available) {
        // Only whole samples count; an odd last byte is no sample.
        const std::uint64_t read = std::min(block_bytes, (available - position) / 2 * 2);
        if (read == 0)
            break;
        position += read;
        progress_bytes += static_cast<std::uint32_t>(read);
        if (detect_mode != 0) {
            position += skip_count;
            const std::uint32_t left = data_size - progress_bytes;  // an unsigned 32-bit difference: it wraps
            progress_bytes = skip_count < left ? progress_bytes + skip_count : data_size;
        }
        long long percent = 0;
        if (data_size != 0) {
            const double exact = static_cast<double>(progress_bytes) / data_size * 100.0;
            percent = exact >= 2147483647.0 ? 2147483647 : static_cast<long long>(std::trunc(exact));
        }
        lines += "Data analysis:\t\t[" + std::to_string(percent) + "%]\r";
    }
    return lines;
}

}  // namespace tonarium::test
