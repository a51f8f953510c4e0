// What a file's audio is, independent of its tags and its name: a short blob
// the results store keeps, so a retagged, moved or renamed file keeps its
// record without being decoded again.
//
// The container is told by its magic bytes. For the formats known here the
// bytes that carry or describe the audio are hashed and the tags are not:
//   FLAC            STREAMINFO, any CUESHEET and every byte after the last
//                   metadata block (ID3v2 before "fLaC" and ID3v1/APEv2 at the
//                   end left out)
//   WAV, RF64, RIFX the fmt chunk and the data chunk's contents
//   Wave64          the same, found by their GUIDs
//   AIFF, AIFC      the COMM and SSND chunks
//   MPEG audio, WavPack, Monkey's Audio
//                   everything but ID3v2 at the start and APEv2, ID3v1,
//                   Lyrics3v2 or an ID3v2 with a footer at the end
//   MP4/M4A         the mdat boxes' contents and each track's sample
//                   description, times, sizes and chunking (stsd, stts,
//                   stsz/stz2, stsc), not the chunk offsets
// Anything else, and any of these with something unexpected in it, has all
// of its bytes hashed, which still serves a move or a rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tonarium {

// The blob's first byte: how the hashed bytes were chosen.
enum class AudioContainer : std::uint8_t {
    whole_file = 0,  // every byte of the file
    flac = 1,
    wav = 2,  // RIFF, RIFX, RF64 and BW64
    wave64 = 3,
    aiff = 4,  // AIFF and AIFC
    mpeg = 5,  // MPEG audio frames and ADTS
    wavpack = 6,
    monkeys_audio = 7,
    mp4 = 8,
};

// The blob: the container byte, the scheme's version byte, the number of the
// file's bytes hashed (8 bytes, little-endian) and the 128-bit hash of them
// (murmur3, each run of bytes preceded by its length).
inline constexpr std::uint8_t audio_fingerprint_version = 1;
inline constexpr std::size_t audio_fingerprint_size = 26;

// The fingerprint of the regular file open at `fd`, read with pread from
// offset 0 (the fd's offset is not moved and it is not closed). Empty when
// it is not a regular file or cannot be read.
std::optional<std::string> audio_fingerprint(int fd);

// Opens `path` (read-only, without blocking on a FIFO) and takes the
// fingerprint of what it opened. Empty when it cannot be opened or is not a
// regular file.
std::optional<std::string> audio_fingerprint(const std::string& path);

}  // namespace tonarium
