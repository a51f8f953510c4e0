// A WAV track, from a named file or from standard input: the header checks,
// the walk to the "data" chunk, and the samples after it as a SampleSource.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "dsp/file_closer.h"
#include "feed/sample_source.h"
#include "wav/read_error.h"

namespace tonarium {

struct WavStream {
    std::FILE* stream = nullptr;
    OwnedFile owned;  // the file opened by name, closed with the stream
    // Standard input, a pipe or a FIFO cannot seek: skipped bytes are read
    // and discarded through the block buffer.
    bool seekable = false;
};

// What the header says, as far as the analysis needs it.
struct WavFormat {
    unsigned channels;          // 1..8192
    std::uint32_t sample_rate;  // not checked: any value is analysed
    std::uint32_t data_size;    // the "data" chunk's size field, for the progress alone
};

// Opens the named file for reading as raw bytes, or takes standard input
// when file_name is null.
std::optional<ReadError> open_wav(const char* file_name, WavStream& wav);

// Reads and checks the 36-byte header and walks the chunks up to "data".
// The samples start where the stream is left. An input that ends before a
// "data" chunk is no error: it yields no samples. Skipped chunk bodies of a
// stream that cannot seek pass through scratch (block_length samples): the
// block buffer, whose tail a short last block then shows.
std::optional<ReadError> read_wav_header(WavStream& wav, const char* file_name,
                                         std::int16_t* scratch, WavFormat& format);

// The samples as a source: reads up to the end of the input, chunks after
// "data" included, two bytes per sample as they lie in the file.
SampleSource wav_source(WavStream& wav);

// Moves count bytes forward: a seek on a seekable stream, otherwise reading
// and discarding through scratch (block_length samples). Returns 0 on
// success, non-zero when the seek or a read failed. Reaching the end of the
// input is no error.
int skip_bytes(WavStream& wav, std::uint32_t count, std::int16_t* scratch);

// The name shown in messages: "stdin" for no name, else the part after the
// last '/', cut to 1023 characters.
std::string_view display_name(const char* file_name);

}  // namespace tonarium
