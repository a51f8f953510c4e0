#include "wav/wav_reader.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "wav/fatal_error.h"

namespace tonarium {

namespace {

constexpr std::size_t header_size = 36;
constexpr std::size_t max_display_name = 1023;
constexpr std::uint32_t skip_chunk = 8192;

// Kept from block to block and track to track: a short last block is analysed
// with the tail that earlier reads (and, on standard input, skips) left here.
std::array<std::int16_t, block_length> sample_block{};

// Beyond this many channels a block would hold no sample of the last ones.
constexpr unsigned max_channels = block_length;
constexpr int max_detect_mode = 40;
// The skip count, detect_mode * channels * 8192 bytes, therefore fits 32 bits.
static_assert(std::uint64_t{max_detect_mode} * max_channels * block_length <= UINT32_MAX);

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool has_id(const unsigned char* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

int discard(std::FILE* stream, std::uint32_t count)
{
    auto* const scratch = reinterpret_cast<unsigned char*>(sample_block.data());
    while (count > skip_chunk - 1 && std::ferror(stream) == 0 && std::feof(stream) == 0)
        count -= static_cast<std::uint32_t>(std::fread(scratch, 1, skip_chunk, stream));
    // The rest fits the buffer only when the loop ran out of whole pieces; after
    // an error or the end of the input there is nothing more to skip.
    if (count > 0 && std::ferror(stream) == 0 && std::feof(stream) == 0)
        std::fread(scratch, 1, count, stream);
    return std::ferror(stream);
}

// Samples are read straight into the block buffer, which therefore holds
// little-endian data as it is: the byte order of the machine must match.
static_assert(std::endian::native == std::endian::little, "the block buffer holds little-endian samples");

std::size_t read_block(std::FILE* stream)
{
    return std::fread(sample_block.data(), 2, block_length, stream);
}

int percentage(std::uint32_t progress_bytes, std::uint32_t data_size)
{
    // Streaming writers put 0 (or 0xFFFFFFFF) in the size field; with 0 there
    // is no meaningful percentage and 0 is shown.
    if (data_size == 0)
        return 0;
    const double percent = static_cast<double>(progress_bytes) / data_size * 100.0;
    return percent >= 2147483647.0 ? 2147483647 : static_cast<int>(percent);
}

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string_view display_name(const char* file_name)
{
    if (file_name == nullptr)
        return "stdin";
    const char* slash = std::strrchr(file_name, '/');
    const std::string_view base = slash != nullptr ? slash + 1 : file_name;
    return base.substr(0, max_display_name);
}

int skip_bytes(std::FILE* stream, std::uint32_t count, bool seekable)
{
    if (seekable)
        return std::fseek(stream, static_cast<long>(count), SEEK_CUR);
    return discard(stream, count);
}

void read_wav_stream(std::FILE* stream, const char* name, int detect_mode,
                     AnalysisContext& context, BlockSink sink)
{
    // Standard input is read through even when it is a file, so that skipped
    // bytes pass through the block buffer the same way whatever feeds it.
    // A named pipe (a shell's process substitution) cannot seek either.
    const bool seekable = stream != stdin && std::ftell(stream) >= 0;

    std::array<unsigned char, header_size> header{};
    if (std::fread(header.data(), 1, header_size, stream) != header_size ||
        std::ferror(stream) != 0)
        fatal_error("error:\tcan\tt read wave\theader\n");

    const std::uint32_t riff_size = le32(&header[4]);
    const std::uint32_t fmt_size = le32(&header[16]);
    const std::uint16_t channels = le16(&header[22]);
    const std::uint32_t sample_rate = le32(&header[24]);
    const std::uint16_t bits_per_sample = le16(&header[34]);
    if (!has_id(&header[0], "RIFF") || !has_id(&header[8], "WAVE") ||
        !has_id(&header[12], "fmt ") || fmt_size > riff_size || channels == 0 ||
        channels > max_channels || bits_per_sample != 16)
        fatal_error("error:\tfile format\tis not supported\n");

    if (fmt_size > 16)
        skip_bytes(stream, fmt_size - 16, seekable);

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
            fatal_error("error:\tcan't read from\tfile\n\n");
        skip_bytes(stream, le32(&chunk[4]), seekable);
    }

    const auto skip_count = static_cast<std::uint32_t>(detect_mode) * channels * block_length;
    std::uint32_t progress_bytes = 0;
    const std::string_view shown = display_name(name);
    std::printf("------------------------------------------------------------\n"
                "Processing file:\t[%.*s]\n",
                static_cast<int>(shown.size()), shown.data());

    // Everything up to the end of the input is read as samples, chunks after
    // "data" included; the size field only scales the progress line.
    while (std::feof(stream) == 0) {
        const std::size_t samples = read_block(stream);
        if (samples == 0)
            break;
        progress_bytes += static_cast<std::uint32_t>(2 * samples);
        sink(context, sample_block.data(), block_length, sample_rate, channels);
        if (detect_mode != 0 && skip_bytes(stream, skip_count, seekable) == 0) {
            if (skip_count < data_size - progress_bytes)
                progress_bytes += skip_count;
            else
                progress_bytes = data_size;
        }
        std::fprintf(stderr, "Data analysis:\t\t[%d%%]\r", percentage(progress_bytes, data_size));
    }
    // A read error is not the end of the track: its verdict would rest on
    // part of the audio only.
    if (std::ferror(stream) != 0)
        fatal_error("error:\tcan't read from\tfile\n\n");
}

void read_wav_track(const char* file_name, int detect_mode, AnalysisContext& context,
                    BlockSink sink)
{
    if (file_name == nullptr) {
        read_wav_stream(stdin, nullptr, detect_mode, context, sink);
        return;
    }
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(file_name, "rb"));
    if (!file) {
        const std::string_view shown = display_name(file_name);
        std::array<char, 32 + max_display_name> message{};
        std::snprintf(message.data(), message.size(), "error:\tcan\tnot\topen file %.*s\n",
                      static_cast<int>(shown.size()), shown.data());
        fatal_error(message.data());
    }
    read_wav_stream(file.get(), file_name, detect_mode, context, sink);
}

}  // namespace tonarium
