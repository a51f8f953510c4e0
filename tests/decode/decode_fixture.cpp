#include "decode_fixture.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tonarium::test {

Decoded decode_file(const std::string& path, std::size_t chunk)
{
    auto opened = open_decoded(path);
    if (!opened)
        throw std::runtime_error("cannot open " + path + ": " + opened.error().reason);
    auto& [input, info] = *opened;
    Decoded decoded;
    decoded.info = info;
    SampleSource source = decoded_source(*input);
    std::vector<std::int16_t> buffer(chunk);
    for (;;) {
        const std::size_t got = source.read(source.state, buffer.data(), chunk);
        decoded.samples.insert(decoded.samples.end(), buffer.begin(),
                               buffer.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < chunk)
            break;
    }
    decoded.ended = source.ended(source.state);
    decoded.failed = source.failed(source.state);
    if (!decoded.ended)
        throw std::runtime_error("a read came back short before the end of " + path);
    if (source.read(source.state, buffer.data(), chunk) != 0)
        throw std::runtime_error("a read after the end of " + path + " gave samples");
    decoded.report = decode_report(*input);
    return decoded;
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string shell_quoted(const std::string& path)
{
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Bytes pcm_wav(const PcmFormat& format, const Bytes& data)
{
    const std::uint32_t block_align = format.channels * (format.bits / 8u);
    Bytes fmt;
    put_u16(fmt, format.extensible ? 0xFFFE : format.tag);
    put_u16(fmt, format.channels);
    put_u32(fmt, format.sample_rate);
    put_u32(fmt, format.sample_rate * block_align);
    put_u16(fmt, block_align);
    put_u16(fmt, format.bits);
    if (format.extensible) {
        put_u16(fmt, 22);
        put_u16(fmt, format.bits);                       // every bit of the container is valid
        put_u32(fmt, format.channels == 2 ? 0x3 : 0x4);  // front left and right, or centre
        put_u16(fmt, format.tag);
        // The rest of the KSDATAFORMAT_SUBTYPE GUID shared by PCM and float.
        const std::uint8_t guid_tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), std::begin(guid_tail), std::end(guid_tail));
    }
    Bytes out;
    const auto put_id = [&out](const char* id) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(id[i]));
    };
    put_id("RIFF");
    put_u32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    put_id("WAVE");
    put_id("fmt ");
    put_u32(out, static_cast<std::uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    put_id("data");
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes integer_samples(const std::vector<std::int64_t>& values, int bytes)
{
    Bytes out;
    for (std::int64_t v : values) {
        const auto bits = static_cast<std::uint64_t>(v);
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return out;
}

Bytes float_samples(const std::vector<float>& values)
{
    Bytes out;
    for (float v : values)
        put_u32(out, std::bit_cast<std::uint32_t>(v));
    return out;
}

Bytes double_samples(const std::vector<double>& values)
{
    Bytes out;
    for (double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        put_u32(out, static_cast<std::uint32_t>(bits));
        put_u32(out, static_cast<std::uint32_t>(bits >> 32));
    }
    return out;
}

std::vector<std::int64_t> widen(const std::vector<std::int16_t>& samples)
{
    return std::vector<std::int64_t>(samples.begin(), samples.end());
}

std::vector<std::int64_t> noise_24bit(int channel_count, int frame_count, std::uint32_t seed)
{
    std::vector<std::int64_t> out(static_cast<std::size_t>(channel_count) *
                                  static_cast<std::size_t>(frame_count));
    std::uint32_t state = seed;
    for (std::int64_t& v : out) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::int64_t>(state >> 8) - (1 << 23);
    }
    return out;
}

std::vector<std::int16_t> top_16_of_24(const std::vector<std::int64_t>& samples)
{
    std::vector<std::int16_t> out;
    out.reserve(samples.size());
    for (std::int64_t v : samples)
        out.push_back(static_cast<std::int16_t>(v >> 8));
    return out;
}

}  // namespace tonarium::test
