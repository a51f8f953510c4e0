// Drives one fuzz input through the whole road of a track: header checks,
// chunk walk, block feeding with the detect-mode skip, block analysis, track
// evaluation, the track report and the set conclusion.
//
// The input is the byte image of the WAV file or stream, nothing more, so any
// input can be replayed through the tool itself (see fuzz/run.sh). It is
// read through a stdio stream over the bytes in memory, built as either
//   - a file (TONARIUM_FUZZ_PIPE 0): seekable, and a seek past the end succeeds
//     with the next read finding the end, as on a regular file; or
//   - a pipe (TONARIUM_FUZZ_PIPE 1): no seeking, so every skip reads and
//     discards. An input of odd length ends in a read error (EIO) instead of
//     the end of the stream, so the error paths get explored at every offset.
// The detect mode is fixed per target by TONARIUM_FUZZ_DETECT_MODE.
//
// Each channel of a block costs one 8192-point transform, so a block of 8192
// channels costs 4096 times what a stereo block does (about a second, ten
// under AddressSanitizer). To keep the fuzzer exploring instead of waiting,
// a block is analysed only while the input stays within a budget of channel
// spectra; blocks beyond it are still read, skipped and counted by the reader,
// just not analysed. The end-to-end tests analyse 8192 channels in full.
//
// Besides the sanitizers, the target checks what the tool promises:
//   - a fatal exit carries one of the reader's messages, and the read-error
//     message only when the stream did report an error;
//   - a stream that ended in a read error never yields a verdict;
//   - a verdict is one of the three classes after 0 to 2 cascade stages, and
//     each cut-off total is the sum of its histogram.

#include <errno.h>
#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "analysis/analysis_context.h"
#include "driver/set_conclusion.h"
#include "driver/track_report.h"
#include "evaluation/evaluate_track.h"
#include "wav/fatal_error.h"
#include "wav/wav_reader.h"

#ifndef TONARIUM_FUZZ_DETECT_MODE
#define TONARIUM_FUZZ_DETECT_MODE 0
#endif
#ifndef TONARIUM_FUZZ_PIPE
#define TONARIUM_FUZZ_PIPE 0
#endif

namespace {

using namespace tonarium;

constexpr int detect_mode = TONARIUM_FUZZ_DETECT_MODE;
constexpr bool as_pipe = TONARIUM_FUZZ_PIPE != 0;

struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    bool fail_at_end;  // the end of the bytes is a read error, not the end of the stream
};

ssize_t memory_read(void* cookie, char* buffer, std::size_t size)
{
    auto& in = *static_cast<MemoryInput*>(cookie);
    if (in.position >= in.size) {
        if (in.fail_at_end) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    const std::size_t n = std::min(size, in.size - in.position);
    std::memcpy(buffer, in.data + in.position, n);
    in.position += n;
    return static_cast<ssize_t>(n);
}

int memory_seek(void* cookie, off64_t* offset, int whence)
{
    auto& in = *static_cast<MemoryInput*>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<off64_t>(in.position);
    else if (whence == SEEK_END)
        base = static_cast<off64_t>(in.size);
    const off64_t target = base + *offset;
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    in.position = static_cast<std::size_t>(target);
    *offset = target;
    return 0;
}

struct CloseFile {
    void operator()(FILE* f) const { fclose(f); }
};

// The fatal path unwinds back here instead of ending the process.
struct FatalExit {
    std::string message;
};

[[noreturn]] void throw_fatal(const char* message)
{
    throw FatalExit{message};
}

constexpr const char* header_unreadable = "error:\tcan\tt read wave\theader\n";
constexpr const char* format_unsupported = "error:\tfile format\tis not supported\n";
constexpr const char* read_failed = "error:\tcan't read from\tfile\n\n";

void check(bool holds)
{
    if (!holds)
        std::abort();
}

double sum_of(const std::array<double, histogram_bins>& histogram)
{
    double sum = 0.0;
    for (double count : histogram)
        sum += count;
    return sum;
}

constexpr unsigned spectrum_budget = 512;
unsigned spectra_used = 0;

void analyse_within_budget(AnalysisContext& c, const std::int16_t* samples, int length,
                           std::uint32_t sample_rate, unsigned channels)
{
    if (spectra_used + channels > spectrum_budget)
        return;
    spectra_used += channels;
    analyse_block(c, samples, length, sample_rate, channels);
}

AnalysisContext* context = nullptr;
FILE* sink = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    context = new AnalysisContext;
    sink = fopen("/dev/null", "w");
    set_fatal_handler(throw_fatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInput input{data, size, 0, as_pipe && size % 2 == 1};
    const cookie_io_functions_t functions{memory_read, nullptr,
                                          as_pipe ? nullptr : memory_seek, nullptr};
    const std::unique_ptr<FILE, CloseFile> stream(fopencookie(&input, "rb", functions));
    check(stream != nullptr);

    init_set_scores(*context);
    reset_track(*context);
    spectra_used = 0;
    try {
        read_wav_stream(stream.get(), "fuzz.wav", detect_mode, *context, analyse_within_budget);
    } catch (const FatalExit& fatal) {
        const std::string& m = fatal.message;
        check(m == header_unreadable || m == format_unsupported || m == read_failed);
        check(m != read_failed || input.fail_at_end);
        return 0;
    }
    check(!input.fail_at_end);

    check(context->hi_boundary_total == sum_of(context->hi_boundary_hist));
    check(context->lo_boundary_total == sum_of(context->lo_boundary_hist));
    check(context->hi_cut_total == sum_of(context->hi_cut_hist));
    check(context->lo_cut_total == sum_of(context->lo_cut_hist));

    TrackResult result{};
    evaluate_track(*context, result);
    check(result.verdict == class_mpeg || result.verdict == class_cdda ||
          result.verdict == class_not_qualified);
    check(result.stage_count >= 0 && result.stage_count <= 2);
    print_track_report(sink, result, 1);
    print_set_conclusion(sink, *context);
    return 0;
}
