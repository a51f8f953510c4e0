#include "driver/run.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "driver/command_line.h"
#include "driver/set_conclusion.h"
#include "driver/track_report.h"
#include "engine/analyse_track.h"
#include "feed/block_feeder.h"
#include "record/program_version.h"
#include "wav/wav_stream.h"

namespace tonarium {

namespace {

constexpr const char* rule = "------------------------------------------------------------\n";

void print_banner()
{
    std::fputs("Tonarium: CD records authenticity detector, version " TONARIUM_VERSION
               "\n"
               "Written by the Tonarium developers.\n"
               "Tells genuine CD audio from audio decoded from a lossy MPEG stream.\n",
               stdout);
}

int print_usage()
{
    std::fputs(rule, stdout);
    std::fputs("Usage:\tTonarium [commands/options] (track.wav|*.wav)\n", stdout);
    std::fputs(rule, stdout);
    std::fputs("commands:\n", stdout);
    std::fputs(rule, stdout);
    std::fputs("\t--\tread data from stdin\n", stdout);
    std::fputs("\t-d\tsummary conclusion for set of tracks\n", stdout);
    std::fputs("\t-v\tverbose mode\n", stdout);
    std::fputs("\t-h\tthis help\n", stdout);
    std::fputs(rule, stdout);
    std::fputs("options:\n", stdout);
    std::fputs(rule, stdout);
    std::fputs("\t-mS\tdetect mode S=[0..40], default 8\n", stdout);
    std::fputs("\t\t0 - slow and most accurate\n", stdout);
    std::fputs("\t\t40 - fast, but less accurate\n", stdout);
    std::fputs(rule, stdout);
    std::fputs("Documentation and sources:\tthe Tonarium project's README\n", stdout);
    std::fputs("\n", stdout);
    return 0;
}

struct RunState {
    // One context for the whole run, its block buffer included: a short last
    // block shows the tail that the tracks before it left.
    AnalysisContext context;
    // The threads that analyse blocks, for the whole run; null for one thread.
    BlockPipelinePtr pipeline;
};

void show_progress(std::uint32_t progress_bytes, std::uint32_t data_size)
{
    std::fprintf(stderr, "Data analysis:\t\t[%d%%]\r", progress_percent(progress_bytes, data_size));
}

void print_read_error(const ReadError& error)
{
    switch (error.kind) {
    case ReadErrorKind::cannot_open: {
        // Standard input never fails to open: an empty name is an empty argument.
        const std::string_view shown = display_name(error.file.c_str());
        std::printf("error:\tcan\tnot\topen file %.*s\n", static_cast<int>(shown.size()),
                    shown.data());
        break;
    }
    case ReadErrorKind::header_unreadable:
        std::fputs("error:\tcan\tt read wave\theader\n", stdout);
        break;
    case ReadErrorKind::format_unsupported:
        std::fputs("error:\tfile format\tis not supported\n", stdout);
        break;
    case ReadErrorKind::read_failed:
        std::fputs("error:\tcan't read from\tfile\n\n", stdout);
        break;
    }
}

// Reads, evaluates and reports one track (standard input when file_name is
// null). A track that cannot be read gets no report: its error ends the run.
std::optional<ReadError> run_track(const char* file_name, const Options& options, RunState& run,
                                   TrackResult& result)
{
    AnalysisContext& context = run.context;
    WavStream wav;
    if (std::optional<ReadError> error = open_wav(file_name, wav))
        return error;
    WavFormat format{};
    if (std::optional<ReadError> error =
            read_wav_header(wav, file_name, context.buffer.samples.data(), format))
        return error;

    const std::string_view shown = display_name(file_name);
    std::printf(
        "------------------------------------------------------------\n"
        "Processing file:\t[%.*s]\n",
        static_cast<int>(shown.size()), shown.data());
    SampleSource source = wav_source(wav);
    const FeedStatus status = analyse_track(
        context, source, {format.channels, format.sample_rate}, options.detect_mode, context.set,
        result, run.pipeline.get(), BlockTail::kept, FeedProgress{format.data_size, show_progress});
    // The run ends here, so the set's evidence, which the partial track has
    // joined, is never concluded on.
    if (status == FeedStatus::read_failed)
        return ReadError{ReadErrorKind::read_failed, file_name != nullptr ? file_name : ""};
    print_track_report(stdout, result, options.verbose);
    return std::nullopt;
}

constexpr int failure_status = 1;

int insufficient_memory()
{
    std::fputs("error:\tinsufficient memory\tavailable\n\n", stdout);
    return failure_status;
}

int run_all(int argc, const char* const* argv)
{
    print_banner();

    // About 1.7 MB, allocated once: nothing on the block path allocates.
    std::unique_ptr<RunState> run(new (std::nothrow) RunState);
    if (!run)
        return insufficient_memory();
    init_set_scores(run->context.set);

    if (argc < 2)
        return print_usage();

    Options options;
    try {
        if (parse_command_line(argc, argv, options) == ParseOutcome::show_usage)
            return print_usage();
    } catch (const std::bad_alloc&) {
        return insufficient_memory();
    }

    // Blocks are analysed on every core; the output is the same on one.
    if (const unsigned threads = analysis_threads(); threads > 1)
        run->pipeline = make_block_pipeline(threads);

    TrackResult result{};
    if (options.read_from_stdin) {
        // One stream, so there is no set to conclude on.
        if (std::optional<ReadError> error = run_track(nullptr, options, *run, result)) {
            print_read_error(*error);
            return failure_status;
        }
        return 0;
    }
    // A track that cannot be read ends the run: the tracks before it have
    // been reported, the ones after it are not read, and no set conclusion
    // is printed.
    for (const std::string& track : options.tracks) {
        if (std::optional<ReadError> error = run_track(track.c_str(), options, *run, result)) {
            print_read_error(*error);
            return failure_status;
        }
    }
    if (options.summary)
        print_set_conclusion(stdout, run->context.set);
    return 0;
}

}  // namespace

int run_tonarium(int argc, const char* const* argv)
{
    const int status = run_all(argc, argv);
    // Reports that never reached their file (a full disk, a closed pipe) must
    // not end in a status that says they did; the message can only go to
    // standard error.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("error:\tcan't write\tstandard output\n", stderr);
        return 1;
    }
    return status;
}

}  // namespace tonarium
