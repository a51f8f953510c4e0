// Whether a WavPack file was made in its hybrid mode: a lossy main file,
// with the difference to the original in a separate correction file (.wvc).
// FFmpeg decodes the main file alone and does not say which mode it read,
// so the first block's header is read here, from the bytes FFmpeg was
// given (a pipe cannot be read a second time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tonarium {

// How much of a file's start is searched for the first block header (an
// ID3v2 tag or other junk may come first).
constexpr std::size_t wavpack_search_limit = std::size_t{1} << 20;

// The hybrid flag of the first WavPack block in `head`, the file's first
// bytes; empty when no block header is found.
std::optional<bool> wavpack_is_hybrid(const std::vector<std::uint8_t>& head);

}  // namespace tonarium
