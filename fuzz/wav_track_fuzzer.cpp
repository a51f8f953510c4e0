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
// spectra; blocks beyond it are still read, skipped and counted by the feeder,
// just not analysed. The end-to-end tests analyse 8192 channels in full.
//
// Besides the sanitizers, the target checks what the tool promises:
//   - a header that is refused comes back as a ReadError naming the file, a
//     read failure only when the stream did report an error;
//   - a stream that reported an error ends as a failed read, never as a
//     whole track with a verdict;
//   - the progress is never negative, and 0 when the header states no size;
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
#include <optional>

#include "analysis/block_analysis.h"
#include "decision/evaluate_track.h"
#include "driver/set_conclusion.h"
#include "driver/track_report.h"
#include "engine/analysis_context.h"
#include "feed/block_feeder.h"
#include "wav/wav_stream.h"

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

struct State {
    AnalysisContext context;
    BlockBuffer buffer;
};

State* state = nullptr;
FILE* sink = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    state = new State;
    sink = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInput input{data, size, 0, as_pipe && size % 2 == 1};
    const cookie_io_functions_t functions{memory_read, nullptr, as_pipe ? nullptr : memory_seek,
                                          nullptr};
    WavStream wav;
    wav.owned.reset(fopencookie(&input, "rb", functions));
    check(wav.owned != nullptr);
    wav.stream = wav.owned.get();
    wav.seekable = !as_pipe;

    AnalysisContext& context = state->context;
    init_set_scores(context.set);
    reset_track(context.track);
    WavFormat format{};
    if (const std::optional<ReadError> error =
            read_wav_header(wav, "fuzz.wav", state->buffer.samples.data(), format)) {
        check(error->file == "fuzz.wav");
        check(error->kind == ReadErrorKind::header_unreadable ||
              error->kind == ReadErrorKind::format_unsupported ||
              error->kind == ReadErrorKind::read_failed);
        check(error->kind != ReadErrorKind::read_failed || input.fail_at_end);
        return 0;
    }
    check(format.channels >= 1 && format.channels <= block_length);

    spectra_used = 0;
    SampleSource source = wav_source(wav);
    const FeedStatus status = feed_blocks(
        source, state->buffer, FeedPlan{detect_mode, format.channels, format.data_size},
        [&](const std::int16_t* samples) {
            // Blocks beyond the budget are read and skipped all the same.
            if (spectra_used + format.channels > spectrum_budget)
                return;
            spectra_used += format.channels;
            analyse_block(context.block, context.track, samples, block_length, format.sample_rate,
                          format.channels);
        },
        [&](std::uint32_t progress_bytes) {
            const int percent = progress_percent(progress_bytes, format.data_size);
            check(percent >= 0);
            check(format.data_size != 0 || percent == 0);
        });
    if (status == FeedStatus::read_failed) {
        check(input.fail_at_end);
        return 0;
    }
    check(!input.fail_at_end);

    const TrackAccumulators& track = context.track;
    check(track.hi_boundary_total == sum_of(track.hi_boundary_hist));
    check(track.lo_boundary_total == sum_of(track.lo_boundary_hist));
    check(track.hi_cut_total == sum_of(track.hi_cut_hist));
    check(track.lo_cut_total == sum_of(track.lo_cut_hist));

    TrackResult result{};
    evaluate_track(context.track, context.evaluation, context.set, result);
    check(result.verdict == TrackClass::mpeg || result.verdict == TrackClass::cdda ||
          result.verdict == TrackClass::not_qualified);
    check(result.stage_count >= 0 && result.stage_count <= 2);
    print_track_report(sink, result, true);
    print_set_conclusion(sink, context.set);
    return 0;
}
