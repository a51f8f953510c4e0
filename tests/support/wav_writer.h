// Builds WAV images byte by byte, so tests can craft both valid tracks and
// every kind of broken header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonarium::test {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string id;  // four characters
    Bytes body;
    // Size written in the chunk header; by default the body's size.
    std::int64_t declared_size = -1;
};

struct WavLayout {
    std::string riff_id = "RIFF";
    std::int64_t riff_size = -1;  // -1: the true size of what follows
    std::string form_type = "WAVE";
    std::string fmt_id = "fmt ";
    std::uint32_t fmt_size = 16;
    std::uint16_t format_tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 44100;
    std::uint16_t bits_per_sample = 16;
    Bytes fmt_extra;                 // written after the 16 standard fmt bytes
    std::vector<Chunk> before_data;  // chunks between "fmt " and "data"
    bool with_data_chunk = true;
    std::int64_t data_size = -1;  // -1: the true size of the samples
    std::vector<Chunk> after_data;
};

void put_u16(Bytes& out, std::uint32_t value);
void put_u32(Bytes& out, std::uint32_t value);

// The complete file image: header, chunks, samples (interleaved) and trailing chunks.
Bytes make_wav(const WavLayout& layout, const std::vector<std::int16_t>& samples);

// Interleaved 16-bit signals, deterministic for a given seed.
std::vector<std::int16_t> sine_wave(int channels, int frames, double frequency_hz, double amplitude,
                                    double sample_rate = 44100.0);
std::vector<std::int16_t> white_noise(int channels, int frames, double amplitude,
                                      std::uint32_t seed = 1);
// White noise through a steep windowed-sinc low-pass at cutoff_hz.
std::vector<std::int16_t> lowpassed_noise(int channels, int frames, double amplitude,
                                          double cutoff_hz, std::uint32_t seed = 1,
                                          double sample_rate = 44100.0);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

// A fresh, empty folder under the system's temporary directory, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace tonarium::test
