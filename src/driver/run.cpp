#include "driver/run.h"

#include <cstdio>
#include <memory>
#include <new>

#include "analysis/analysis_context.h"
#include "driver/command_line.h"
#include "driver/set_conclusion.h"
#include "driver/track_report.h"
#include "evaluation/evaluate_track.h"
#include "wav/fatal_error.h"
#include "wav/wav_reader.h"

namespace tonarium {

namespace {

constexpr const char* rule = "------------------------------------------------------------\n";

void print_banner()
{
    std::fputs("Tonarium: CD records authenticity detector, version 0.8\n"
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

void run_track(const char* file_name, const Options& options, AnalysisContext& context,
               TrackResult& result)
{
    reset_track(context);
    read_wav_track(file_name, options.detect_mode, context);
    evaluate_track(context, result);
    print_track_report(stdout, result, options.verbose_mode);
}

int run_all(int argc, const char* const* argv)
{
    print_banner();

    // About 1.6 MB, allocated once: nothing on the block path allocates.
    std::unique_ptr<AnalysisContext> context(new (std::nothrow) AnalysisContext);
    if (!context)
        fatal_error("error:\tinsufficient memory\tavailable\n\n");
    init_set_scores(*context);

    if (argc < 2)
        return print_usage();

    Options options;
    try {
        if (parse_command_line(argc, argv, options) == ParseOutcome::show_usage)
            return print_usage();
    } catch (const std::bad_alloc&) {
        fatal_error("error:\tinsufficient memory\tavailable\n\n");
    }

    TrackResult result{};
    if (options.read_from_stdin != 0) {
        // One stream, so there is no set to conclude on.
        run_track(nullptr, options, *context, result);
        return 0;
    }
    for (const std::string& track : options.tracks)
        run_track(track.c_str(), options, *context, result);
    if (options.summary_mode != 0)
        print_set_conclusion(stdout, *context);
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
