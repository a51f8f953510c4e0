// Reads one WAV track, from a named file or from standard input, and feeds
// its samples block by block into the analysis.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "analysis/analysis_context.h"
#include "analysis/block_analysis.h"

namespace tonarium {

// What receives each block: analyse_block in the tool; tests observe the
// blocks through a sink of their own.
using BlockSink = void (*)(AnalysisContext& context, const std::int16_t* samples, int length,
                           std::uint32_t sample_rate, unsigned channels);

// Reads the track (standard input when file_name is null) to the end of its
// input, analysing one block of 8192 samples and then skipping
// detect_mode * 4096 frames, again and again. A file that cannot be opened
// or a header that cannot be read or is not 16-bit PCM WAV ends the process
// through fatal_error.
void read_wav_track(const char* file_name, int detect_mode, AnalysisContext& context,
                    BlockSink sink = analyse_block);

// The same on a stream that is already open; `name` is only for messages.
void read_wav_stream(std::FILE* stream, const char* name, int detect_mode,
                     AnalysisContext& context, BlockSink sink = analyse_block);

// Moves count bytes forward: a seek on a seekable stream, otherwise reading
// and discarding through the block buffer. Returns 0 on success, non-zero
// when the seek or a read failed. Reaching the end of the input is no error.
int skip_bytes(std::FILE* stream, std::uint32_t count, bool seekable);

// The name shown in messages: "stdin" for no name, else the part after the
// last '/', cut to 1023 characters.
std::string_view display_name(const char* file_name);

}  // namespace tonarium
