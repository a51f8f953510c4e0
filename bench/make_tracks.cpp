// Writes the tracks of the whole-run benchmark: 44.1 kHz stereo 16-bit WAV
// files of music-like audio, full-band noise and 16 kHz low-passed noise.
//
//     tonarium_make_tracks DIR SECONDS

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signals.h"

namespace {

void put(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples)
{
    constexpr std::uint32_t rate = 44100;
    constexpr std::uint32_t channels = 2;
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<unsigned char> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    put(header, 36 + data_bytes, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(header, 16, 4);
    put(header, 1, 2);  // PCM
    put(header, channels, 2);
    put(header, rate, 4);
    put(header, rate * channels * 2, 4);
    put(header, channels * 2, 2);
    put(header, 16, 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put(header, data_bytes, 4);

    std::vector<unsigned char> data;
    data.reserve(data_bytes);
    for (const std::int16_t s : samples)
        put(data, static_cast<std::uint16_t>(s), 2);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                    std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR SECONDS\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int frames = std::atoi(argv[2]) * 44100;
    using namespace tonarium::bench;
    const bool ok =
        write_wav(dir + "/music.wav", music_like(2, frames, 44100.0)) &&
        write_wav(dir + "/noise.wav", white_noise(2, frames, 10000.0)) &&
        write_wav(dir + "/lowpass-16k.wav", lowpassed_noise(2, frames, 20000.0, 16000.0, 44100.0));
    if (!ok) {
        std::fprintf(stderr, "cannot write the tracks into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
