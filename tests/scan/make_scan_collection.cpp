// Makes the small collection that tests/scan/collection_test.cpp scans end to
// end: genuine tracks in FLAC and WAV (16-bit, 24-bit, 48 kHz, three channels),
// tracks decoded from MP3 and AAC, a lossy file, a corrupt file and a truncated
// FLAC. Each test runs in a process of its own, so ctest makes it once per
// run (the scan_collection fixture) and every test reads what it left, instead
// of every test running the encoders again: usage
// `make_scan_collection <folder>`, which it empties first.
// <folder>/collection.json, written last, lists the folders and, for every
// track in the order a scan reports them, the 16-bit WAV holding the same
// samples (empty when the track is not checked against tonarium).
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

// A whole number of 8192-sample blocks for one to four channels, so that no
// track ends in a short block and the tail the tool's last block shows cannot
// differ between a run over one track and a run over a set. The test reads it
// back from the manifest.
constexpr int frames = 32 * 4096;

void shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string quoted(const std::string& path)
{
    std::string result = "'";
    for (const char c : path)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// A 24-bit WAV whose top 16 bits are `samples` and whose low byte is not zero.
Bytes wav_24_bits(const std::vector<std::int16_t>& samples, int channels)
{
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 3);
    Bytes out{'R', 'I', 'F', 'F'};
    put_u32(out, 36 + data_size);
    for (const char c : std::string("WAVEfmt "))
        out.push_back(static_cast<std::uint8_t>(c));
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, static_cast<std::uint32_t>(channels));
    put_u32(out, 44100);
    put_u32(out, 44100u * 3u * static_cast<std::uint32_t>(channels));
    put_u16(out, 3u * static_cast<std::uint32_t>(channels));
    put_u16(out, 24);
    for (const char c : std::string("data"))
        out.push_back(static_cast<std::uint8_t>(c));
    put_u32(out, data_size);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        out.push_back(static_cast<std::uint8_t>(i * 37 % 251));
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return out;
}

struct Maker {
    std::string refs;

    std::string noise_wav(const std::string& name, int channels, std::uint32_t seed,
                          std::uint32_t rate = 44100) const
    {
        WavLayout layout;
        layout.channels = static_cast<std::uint16_t>(channels);
        layout.sample_rate = rate;
        const std::string path = refs + "/" + name;
        write_file(path, make_wav(layout, white_noise(channels, frames, 9000.0, seed)));
        return path;
    }

    // Full-band noise at -14 dB, a little longer than a track so that the
    // decoded audio still fills one: at 128 kbit/s both MP3 and AAC leave a
    // wall and a phase that the analysis calls MPEG. (-R: the same noise on
    // every run.)
    std::string lossy_source(const std::string& name) const
    {
        const std::string path = refs + "/" + name;
        shell("sox -R -r 44100 -c 2 -n -b 16 " + quoted(path) + " synth " +
              std::to_string(frames + 8192) + "s whitenoise vol 0.2");
        return path;
    }

    // Decodes a lossy file back to 16-bit WAV, cut to the collection's track length.
    std::string decoded(const std::string& lossy, const std::string& name) const
    {
        const std::string full = refs + "/full-" + name;
        const std::string cut = refs + "/" + name;
        shell("ffmpeg -nostdin -v error -i " + quoted(lossy) + " -c:a pcm_s16le " + quoted(full));
        shell("sox " + quoted(full) + " " + quoted(cut) + " trim 0 " + std::to_string(frames) +
              "s");
        return cut;
    }
};

json make_collection(const std::string& folder)
{
    const std::string root = folder + "/music";
    const std::string genuine = root + "/Genuine";
    const std::string mixed = root + "/Mixed";
    const std::string damaged = root + "/Damaged";
    const Maker m{folder + "/refs"};
    for (const std::string& f : {m.refs, genuine, mixed, damaged})
        std::filesystem::create_directories(f);

    json tracks = json::array();
    const auto add = [&tracks](const std::string& path, const std::string& reference) {
        tracks.push_back({{"path", path}, {"reference", reference}});
    };

    // Damaged sorts before Genuine and Mixed.
    Bytes garbage(5000);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 7919 % 256);
    write_file(damaged + "/01 - Corrupt.flac", garbage);
    add(damaged + "/01 - Corrupt.flac", "");
    const std::string whole = m.refs + "/d2.flac";
    shell("flac -s -o " + quoted(whole) + " " + quoted(m.noise_wav("d2.wav", 2, 8)));
    const Bytes flac = read_file(whole);
    write_file(
        damaged + "/02 - Truncated.flac",
        Bytes(flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(flac.size() * 2 / 5)));
    add(damaged + "/02 - Truncated.flac", "");

    const std::string g1 = m.noise_wav("g1.wav", 2, 1);
    shell("flac -s -o " + quoted(genuine + "/01 - Noise.flac") + " " + quoted(g1));
    add(genuine + "/01 - Noise.flac", g1);

    // A name a CSV field has to quote, and three channels.
    const std::string g2_path = genuine + "/02 - Noise, \"quoted\".wav";
    std::filesystem::copy_file(m.noise_wav("g2.wav", 3, 2), g2_path);
    add(g2_path, g2_path);

    const std::string g3 = m.noise_wav("g3.wav", 2, 3);
    write_file(m.refs + "/g3-24.wav", wav_24_bits(white_noise(2, frames, 9000.0, 3), 2));
    // flac warns that a plain PCM header with 24 bits is old-fashioned.
    shell("flac -s -o " + quoted(genuine + "/03 - Deep.flac") + " " +
          quoted(m.refs + "/g3-24.wav") + " 2>/dev/null");
    add(genuine + "/03 - Deep.flac", g3);

    const std::string g4 = m.noise_wav("g4.wav", 2, 4, 48000);
    shell("flac -s -o " + quoted(genuine + "/04 - Resampled.flac") + " " + quoted(g4));
    add(genuine + "/04 - Resampled.flac", g4);
    write_file(genuine + "/cover.jpg", Bytes(100, 0xFF));

    const std::string m1_path = mixed + "/01 - Noise.wav";
    std::filesystem::copy_file(m.noise_wav("m1.wav", 2, 5), m1_path);
    add(m1_path, m1_path);

    const std::string mp3 = m.refs + "/m2.mp3";
    shell("lame --quiet -b 128 " + quoted(m.lossy_source("m2-source.wav")) + " " + quoted(mp3));
    const std::string m2 = m.decoded(mp3, "m2.wav");
    shell("flac -s -o " + quoted(mixed + "/02 - Mp3.flac") + " " + quoted(m2));
    add(mixed + "/02 - Mp3.flac", m2);

    const std::string aac = m.refs + "/m3.m4a";
    shell("ffmpeg -nostdin -v error -i " + quoted(m.lossy_source("m3-source.wav")) +
          " -c:a aac -b:a 128k " + quoted(aac));
    const std::string m3_path = mixed + "/03 - Aac.wav";
    std::filesystem::copy_file(m.decoded(aac, "m3.wav"), m3_path);
    add(m3_path, m3_path);

    std::filesystem::copy_file(mp3, mixed + "/04 - Lossy.mp3");
    add(mixed + "/04 - Lossy.mp3", "");

    return {{"root", root},       {"genuine", genuine}, {"mixed", mixed},
            {"damaged", damaged}, {"frames", frames},   {"tracks", tracks}};
}

}  // namespace
}  // namespace tonarium::test

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_scan_collection <folder>\n";
        return 64;
    }
    try {
        const std::string folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
        std::filesystem::remove_all(folder);
        const nlohmann::json manifest = tonarium::test::make_collection(folder);
        std::ofstream out(folder + "/collection.json");
        out << manifest.dump(1) << '\n';
        if (!out.flush())
            throw std::runtime_error("cannot write " + folder + "/collection.json");
    } catch (const std::exception& e) {
        std::cerr << "make_scan_collection: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
