// The MD5 signature of decoded samples as FLAC defines it: every sample at
// its coded depth, sign-extended to whole bytes (8, 16, 24, 32 bits: 1 to 4
// bytes), little-endian, channels interleaved. Made once per track; adding
// samples allocates nothing once the byte buffer has grown to the largest
// frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVMD5;

namespace tonarium {

struct Md5Release {
    void operator()(AVMD5* md5) const;
};

struct SampleMd5 {
    std::unique_ptr<AVMD5, Md5Release> state;  // null when out of memory
    int bits = 0;                              // the depth the samples must keep
    bool depth_changed = false;  // a frame came at another depth: no signature can match
    std::vector<std::uint8_t> bytes;
};

SampleMd5 make_sample_md5(int bits);

// `count` interleaved samples of `bits` bits.
void add_samples(SampleMd5& md5, const std::int32_t* samples, std::size_t count, int bits);

// The digest; empty when the state could not be made or the depth changed.
std::optional<std::array<std::uint8_t, 16>> finish_md5(SampleMd5& md5);

std::string md5_hex(const std::array<std::uint8_t, 16>& digest);

}  // namespace tonarium
