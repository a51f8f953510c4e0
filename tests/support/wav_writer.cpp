#include "support/wav_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace tonarium::test {

void put_u16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put_u32(Bytes& out, std::uint32_t value)
{
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

static void put_id(Bytes& out, const std::string& id)
{
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(i < id.size() ? id[i] : ' '));
}

static void put_chunk(Bytes& out, const Chunk& chunk)
{
    put_id(out, chunk.id);
    put_u32(out, static_cast<std::uint32_t>(chunk.declared_size >= 0
                                                ? chunk.declared_size
                                                : static_cast<std::int64_t>(chunk.body.size())));
    out.insert(out.end(), chunk.body.begin(), chunk.body.end());
}

Bytes make_wav(const WavLayout& layout, const std::vector<std::int16_t>& samples)
{
    Bytes body;  // everything after the RIFF size field
    put_id(body, layout.form_type);
    put_id(body, layout.fmt_id);
    put_u32(body, layout.fmt_size);
    put_u16(body, layout.format_tag);
    put_u16(body, layout.channels);
    put_u32(body, layout.sample_rate);
    const std::uint32_t block_align = layout.channels * 2u;
    put_u32(body, layout.sample_rate * block_align);
    put_u16(body, block_align);
    put_u16(body, layout.bits_per_sample);
    body.insert(body.end(), layout.fmt_extra.begin(), layout.fmt_extra.end());
    for (const Chunk& chunk : layout.before_data)
        put_chunk(body, chunk);
    if (layout.with_data_chunk) {
        put_id(body, "data");
        const std::int64_t size = layout.data_size >= 0
                                      ? layout.data_size
                                      : static_cast<std::int64_t>(samples.size() * 2);
        put_u32(body, static_cast<std::uint32_t>(size));
        for (std::int16_t s : samples)
            put_u16(body, static_cast<std::uint16_t>(s));
    }
    for (const Chunk& chunk : layout.after_data)
        put_chunk(body, chunk);

    Bytes out;
    put_id(out, layout.riff_id);
    put_u32(out, static_cast<std::uint32_t>(layout.riff_size >= 0
                                                ? layout.riff_size
                                                : static_cast<std::int64_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

static std::int16_t to_sample(double value)
{
    const double r = std::round(value);
    if (r > 32767.0)
        return 32767;
    if (r < -32768.0)
        return -32768;
    return static_cast<std::int16_t>(r);
}

std::vector<std::int16_t> sine_wave(int channels, int frames, double frequency_hz, double amplitude,
                                    double sample_rate)
{
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    for (int t = 0; t < frames; ++t) {
        const double v =
            amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * t / sample_rate);
        for (int ch = 0; ch < channels; ++ch)
            out.push_back(to_sample(v));
    }
    return out;
}

// A small deterministic generator so fixtures are the same on every machine.
static double next_uniform(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0;
}

std::vector<std::int16_t> white_noise(int channels, int frames, double amplitude,
                                      std::uint32_t seed)
{
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    for (int i = 0; i < channels * frames; ++i)
        out.push_back(to_sample(amplitude * next_uniform(seed)));
    return out;
}

std::vector<std::int16_t> lowpassed_noise(int channels, int frames, double amplitude,
                                          double cutoff_hz, std::uint32_t seed, double sample_rate)
{
    // Windowed-sinc FIR, 255 taps, Blackman window: about 75 dB of stop-band
    // attenuation, which is the kind of wall an MPEG encoder's low-pass leaves.
    constexpr int taps = 255;
    constexpr int half = taps / 2;
    std::vector<double> kernel(taps);
    const double fc = cutoff_hz / sample_rate;
    for (int i = 0; i < taps; ++i) {
        const int k = i - half;
        const double sinc =
            k == 0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
        const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (taps - 1)) +
                         0.08 * std::cos(4.0 * std::numbers::pi * i / (taps - 1));
        kernel[static_cast<std::size_t>(i)] = sinc * w;
    }
    std::vector<std::int16_t> out(static_cast<std::size_t>(channels) *
                                  static_cast<std::size_t>(frames));
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<double> noise(static_cast<std::size_t>(frames + taps));
        std::uint32_t state = seed + static_cast<std::uint32_t>(ch) * 7919u;
        for (double& v : noise)
            v = next_uniform(state);
        for (int t = 0; t < frames; ++t) {
            double acc = 0.0;
            for (int i = 0; i < taps; ++i)
                acc += kernel[static_cast<std::size_t>(i)] * noise[static_cast<std::size_t>(t + i)];
            out[static_cast<std::size_t>(t * channels + ch)] = to_sample(amplitude * acc);
        }
    }
    return out;
}

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempDir::TempDir()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tonarium-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

}  // namespace tonarium::test
