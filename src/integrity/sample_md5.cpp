#include "integrity/sample_md5.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace tonarium {

namespace {

// Two's complement: the low `width` bytes of the 32-bit value, least
// significant first, are the sample sign-extended to `width` bytes. With the
// width fixed at compile time the byte loop unrolls and the whole loop
// becomes a few shuffles per vector of samples.
template <std::size_t width>
void pack(const std::int32_t* samples, std::size_t count, std::uint8_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint32_t>(samples[i]);
        for (std::size_t b = 0; b < width; ++b)
            out[i * width + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
}

}  // namespace

void Md5Release::operator()(AVMD5* md5) const
{
    av_free(md5);
}

SampleMd5 make_sample_md5(int bits)
{
    SampleMd5 md5;
    md5.bits = bits;
    md5.state.reset(av_md5_alloc());
    if (md5.state)
        av_md5_init(md5.state.get());
    return md5;
}

void add_samples(SampleMd5& md5, const std::int32_t* samples, std::size_t count, int bits)
{
    if (!md5.state || md5.depth_changed)
        return;
    if (bits != md5.bits || bits < 1 || bits > 32) {
        md5.depth_changed = true;
        return;
    }
    const std::size_t width = static_cast<std::size_t>(bits + 7) / 8;
    md5.bytes.resize(count * width);
    switch (width) {
    case 1:
        pack<1>(samples, count, md5.bytes.data());
        break;
    case 2:
        pack<2>(samples, count, md5.bytes.data());
        break;
    case 3:
        pack<3>(samples, count, md5.bytes.data());
        break;
    default:
        pack<4>(samples, count, md5.bytes.data());
        break;
    }
    av_md5_update(md5.state.get(), md5.bytes.data(), md5.bytes.size());
}

std::optional<std::array<std::uint8_t, 16>> finish_md5(SampleMd5& md5)
{
    if (!md5.state || md5.depth_changed)
        return std::nullopt;
    std::array<std::uint8_t, 16> digest{};
    av_md5_final(md5.state.get(), digest.data());
    return digest;
}

std::string md5_hex(const std::array<std::uint8_t, 16>& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

}  // namespace tonarium
