#include "wav/wav_stream.h"

#include <array>
#include <bit>
#include <cstring>

#include "analysis/block_dimensions.h"
#include "dsp/byte_order.h"
#include "dsp/channel_limit.h"

namespace tonarium {

namespace {

constexpr std::size_t header_size = 36;
constexpr std::size_t max_display_name = 1023;
constexpr std::uint32_t skip_piece = 8192;

bool has_id(const unsigned char* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

int discard(std::FILE* stream, std::uint32_t count, std::int16_t* scratch_samples)
{
    auto* const scratch = reinterpret_cast<unsigned char*>(scratch_samples);
    while (count > skip_piece - 1 && std::ferror(stream) == 0 && std::feof(stream) == 0)
        count -= static_cast<std::uint32_t>(std::fread(scratch, 1, skip_piece, stream));
    // The rest fits the buffer only when the loop ran out of whole pieces; after
    // an error or the end of the input there is nothing more to skip.
    if (count > 0 && std::ferror(stream) == 0 && std::feof(stream) == 0)
        std::fread(scratch, 1, count, stream);
    return std::ferror(stream);
}

// Samples are read straight into the block buffer, which therefore holds
// little-endian data as it is: the byte order of the machine must match.
static_assert(std::endian::native == std::endian::little,
              "the block buffer holds little-endian samples");

std::size_t read_samples(void* state, std::int16_t* out, std::size_t count)
{
    return std::fread(out, 2, count, static_cast<WavStream*>(state)->stream);
}

int skip_samples(void* state, std::uint32_t bytes, std::int16_t* scratch)
{
    return skip_bytes(*static_cast<WavStream*>(state), bytes, scratch);
}

bool stream_ended(const void* state)
{
    return std::feof(static_cast<const WavStream*>(state)->stream) != 0;
}

bool stream_failed(const void* state)
{
    return std::ferror(static_cast<const WavStream*>(state)->stream) != 0;
}

ReadError error(ReadErrorKind kind, const char* file_name)
{
    return ReadError{kind, file_name != nullptr ? file_name : ""};
}

}  // namespace

std::string_view display_name(const char* file_name)
{
    if (file_name == nullptr)
        return "stdin";
    const char* slash = std::strrchr(file_name, '/');
    const std::string_view base = slash != nullptr ? slash + 1 : file_name;
    return base.substr(0, max_display_name);
}

int skip_bytes(WavStream& wav, std::uint32_t count, std::int16_t* scratch)
{
    if (wav.seekable)
        return std::fseek(wav.stream, static_cast<long>(count), SEEK_CUR);
    return discard(wav.stream, count, scratch);
}

std::optional<ReadError> open_wav(const char* file_name, WavStream& wav)
{
    if (file_name == nullptr) {
        // Standard input is read through even when it is a file, so that
        // skipped bytes pass through the block buffer the same way whatever
        // feeds it.
        wav.stream = stdin;
        wav.seekable = false;
        return std::nullopt;
    }
    wav.owned.reset(std::fopen(file_name, "rb"));
    if (!wav.owned)
        return error(ReadErrorKind::cannot_open, file_name);
    wav.stream = wav.owned.get();
    // A named pipe (a shell's process substitution) cannot seek either.
    wav.seekable = std::ftell(wav.stream) >= 0;
    return std::nullopt;
}

std::optional<ReadError> read_wav_header(WavStream& wav, const char* file_name,
                                         std::int16_t* scratch, WavFormat& format)
{
    std::FILE* const stream = wav.stream;
    std::array<unsigned char, header_size> header{};
    if (std::fread(header.data(), 1, header_size, stream) != header_size ||
        std::ferror(stream) != 0)
        return error(ReadErrorKind::header_unreadable, file_name);

    const std::uint32_t riff_size = le32(&header[4]);
    const std::uint32_t fmt_size = le32(&header[16]);
    const std::uint16_t channels = le16(&header[22]);
    const std::uint32_t sample_rate = le32(&header[24]);
    const std::uint16_t bits_per_sample = le16(&header[34]);
    if (!has_id(&header[0], "RIFF") || !has_id(&header[8], "WAVE") ||
        !has_id(&header[12], "fmt ") || fmt_size > riff_size || channels == 0 ||
        channels > max_channels || bits_per_sample != 16)
        return error(ReadErrorKind::format_unsupported, file_name);

    if (fmt_size > 16)
        skip_bytes(wav, fmt_size - 16, scratch);

    // Walk the chunks to "data". Bodies are skipped by exactly their size,
    // with no pad byte after an odd one.
    std::uint32_t data_size = 0;
    for (;;) {
        std::array<unsigned char, 8> chunk{};
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stream);
        if (got < chunk.size() || has_id(&chunk[0], "data")) {
            data_size = le32(&chunk[4]);
            break;
        }
        if (std::ferror(stream) != 0)
            return error(ReadErrorKind::read_failed, file_name);
        skip_bytes(wav, le32(&chunk[4]), scratch);
    }
    format = WavFormat{channels, sample_rate, data_size};
    return std::nullopt;
}

SampleSource wav_source(WavStream& wav)
{
    return SampleSource{&wav, read_samples, skip_samples, stream_ended, stream_failed};
}

}  // namespace tonarium
