// What the scanner finds beside the verdict: whether the decoded samples are
// the ones the encoder signed, whether a hi-res file holds more than CD
// audio, and whether a lossy file holds what its bit rate claims. Plain
// records; the track record carries them and every writer prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tonarium {

// A FLAC stream's MD5 signature against the decoded samples. Only made
// when the stream carries a signature and was decoded whole.
struct Md5Check {
    std::string stored;   // 32 lower-case hex digits
    std::string decoded;  // the same over the decoded samples
    bool matches = false;
};

// A track above 16 bits or above 48 kHz, measured on its samples before the
// reduction to 16 bits.
struct HiresFindings {
    int container_bits = 0;  // the depth the file declares
    int bits_used = 0;       // the depth its samples really use
    std::uint32_t sample_rate = 0;
    // Where the content stops in the file's own spectrum, when it was
    // measured (88.2 kHz and above); empty for silence.
    std::optional<double> content_to_hz;
    // The rate whose Nyquist the content stops at (44100 or 48000) when the
    // file looks upsampled from it; empty otherwise.
    std::optional<std::uint32_t> source_rate;
    // Above that Nyquist, the level of the strongest mirror image of the
    // content, dB relative to the content it mirrors; empty when none stands
    // above the floor.
    std::optional<double> image_db;

    bool padded() const { return bits_used > 0 && bits_used < container_bits; }
    bool upsampled() const { return source_rate.has_value(); }
};

// A lossy file's declared bit rate against where its content stops.
struct LossyClaim {
    std::string codec;                    // FFmpeg's short name
    double declared_kbps = 0.0;           // 0 when the file declares none
    std::optional<double> content_to_hz;  // empty for silence
    // The bit rate whose encoder low-pass fits the content, when it is well
    // below the declared one: the file was made from a lossy source of about
    // that rate. Empty when the claim holds or cannot be checked.
    std::optional<int> source_kbps;
};

}  // namespace tonarium
