// Whether a WavPack file was made in its hybrid mode: a lossy main file,
// with the difference to the original in a separate correction file (.wvc).
// FFmpeg decodes the main file alone and does not say which mode it read,
// so the first block's header is read here.
#pragma once

#include <optional>
#include <string>

namespace tonarium {

// The hybrid flag of the first WavPack block within the file's first 1 MiB
// (an ID3v2 tag or other junk may come first); empty when no block header
// is found.
std::optional<bool> wavpack_is_hybrid(const std::string& path);

}  // namespace tonarium
