// What a file's name claims against the stream inside it. A lossless-sounding
// name (.flac, .wav, .aiff, .wv, .ape, .alac) around a lossy stream is the
// classic fake: the name is the claim being checked, so the record is then
// a finding of its own. The reverse (a lossless stream named .mp3) misleads
// nobody into trusting it and is only noted.
#pragma once

#include <string>

namespace tonarium {

// The file name's extension, lower case, without the dot: "flac" for
// "a/B.FLAC"; empty when the last path component has none.
std::string name_extension(const std::string& path);

// "mp3 stream in a .flac file" when `path` claims a lossless container and
// `codec` (FFmpeg's short name) is lossy; empty otherwise.
std::string lossy_in_lossless_name(const std::string& path, const std::string& codec);

// "flac stream in a .mp3 file" when `path` claims a lossy format and the
// stream is lossless; empty otherwise.
std::string lossless_in_lossy_name(const std::string& path, const std::string& codec);

}  // namespace tonarium
