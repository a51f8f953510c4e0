// How fast the decoder hands a track to the analysis, per format, reading
// every sample (detect mode 0) and reading one block in nine (mode 8, whose
// skips are decoded all the same), and what the store's audio fingerprint of
// the same file costs beside a decode (both in MB of the file per second,
// the file in the page cache). The tracks are made here with the packaged
// encoders. Not a test: it prints a table.
//
//   tonarium_decode_bench [seconds of audio, default 300]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/decoded_input.h"
#include "scan/audio_fingerprint.h"

namespace {

using tonarium::SampleSource;

constexpr std::size_t block = 8192;
constexpr int repeats = 3;

struct Format {
    const char* label;
    const char* file;
    const char* command;  // {wav16}, {wav24} and {out}
};

const Format formats[] = {
    {"WAV 16-bit", "a.wav", "cp {wav16} {out}"},
    {"WAV float", "f.wav", "ffmpeg -nostdin -v error -y -i {wav16} -c:a pcm_f32le {out}"},
    {"FLAC 16-bit", "a.flac", "flac -s -f -o {out} {wav16}"},
    {"FLAC 24-bit", "b.flac", "flac -s -f -o {out} {wav24}"},
    {"ALAC 16-bit", "a.m4a", "ffmpeg -nostdin -v error -y -i {wav16} -c:a alac {out}"},
    {"WavPack 16-bit", "a.wv",
     "ffmpeg -nostdin -v error -y -i {wav16} -c:a wavpack -frame_size 4096 {out}"},
    {"MP3 (lossy)", "a.mp3", "lame --quiet -b 192 {wav16} {out}"},
};

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

std::string substitute(std::string line, const std::string& key, const std::string& value)
{
    for (auto at = line.find(key); at != std::string::npos; at = line.find(key))
        line.replace(at, key.size(), value);
    return line;
}

// Seconds to read the whole file, skipping `skip_frames` frames after each block.
double decode_seconds(const std::string& path, std::uint32_t skip_frames)
{
    const auto start = std::chrono::steady_clock::now();
    auto opened = tonarium::open_decoded(path);
    if (!opened) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), opened.error().reason.c_str());
        std::exit(1);
    }
    auto& [input, info] = *opened;
    SampleSource source = tonarium::decoded_source(*input);
    std::vector<std::int16_t> buffer(block);
    const std::uint32_t skip_bytes = skip_frames * info.channels * 2;
    while (source.read(source.state, buffer.data(), block) == block)
        if (skip_bytes > 0)
            source.skip(source.state, skip_bytes, buffer.data());
    if (source.failed(source.state)) {
        std::fprintf(stderr, "%s: decode failed\n", path.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds to take the file's audio fingerprint.
double fingerprint_seconds(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    if (!tonarium::audio_fingerprint(path)) {
        std::fprintf(stderr, "%s: no fingerprint\n", path.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Run>
double best_of(Run run)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, run());
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds of audio]\n", argv[0]);
        return 2;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tonarium-decode-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::string dir = pattern;
    const std::string wav16 = dir + "/source16.wav";
    const std::string wav24 = dir + "/source24.wav";
    // Pink noise: compresses about as badly as dense music, so the lossless
    // decoders work as hard as on a real album.
    const std::string length = std::to_string(seconds);
    if (std::system(("sox -q -n -r 44100 -c 2 -b 16 " + quoted(wav16) + " synth " + length +
                     " pinknoise gain -3")
                        .c_str()) != 0 ||
        std::system(("sox -q -n -r 44100 -c 2 -b 24 " + quoted(wav24) + " synth " + length +
                     " pinknoise gain -3")
                        .c_str()) != 0)
        return 1;

    std::printf("%d s of stereo 44.1 kHz pink noise, best of %d runs\n\n", seconds, repeats);
    std::printf("%-16s %10s %12s %12s %12s %12s %12s %10s\n", "format", "MB", "mode 0 s",
                "x realtime", "mode 8 s", "decode MB/s", "hash MB/s", "hash/dec");
    for (const Format& format : formats) {
        const std::string out = dir + "/" + format.file;
        std::string line = substitute(format.command, "{wav16}", quoted(wav16));
        line = substitute(line, "{wav24}", quoted(wav24));
        line = substitute(line, "{out}", quoted(out));
        if (std::system(line.c_str()) != 0)
            return 1;
        const double all = best_of([&] { return decode_seconds(out, 0); });
        const double skipping = best_of([&] { return decode_seconds(out, 8 * 4096); });
        const double hashing = best_of([&] { return fingerprint_seconds(out); });
        const double megabytes = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
        std::printf("%-16s %10.1f %12.3f %12.0f %12.3f %12.0f %12.0f %9.1f%%\n", format.label,
                    megabytes, all, seconds / all, skipping, megabytes / all, megabytes / hashing,
                    100.0 * hashing / all);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak resident memory of the whole run: %.1f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::filesystem::remove_all(dir);
    return 0;
}
