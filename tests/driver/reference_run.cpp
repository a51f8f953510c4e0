#include "reference_run.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "analysis/analysis_context.h"
#include "driver/set_conclusion.h"
#include "driver/track_report.h"
#include "evaluation/evaluate_track.h"
#include "support/captured_output.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"
#include "wav/wav_reader.h"

namespace tonarium::test {

namespace {

void ignore_block(AnalysisContext&, const std::int16_t*, int, std::uint32_t, unsigned) {}

// The block buffer of the reader lives as long as the process; a new process
// starts with zeros in it. A full block of zeros puts them back.
void zero_block_buffer(AnalysisContext& context)
{
    TempDir dir;
    WavLayout layout;
    layout.channels = 1;
    const std::string path = dir.file("zeros.wav");
    write_file(path, make_wav(layout, std::vector<std::int16_t>(block_length, 0)));
    CapturedOutput discarded;
    read_wav_track(path.c_str(), 0, context, ignore_block);
}

ReferenceRun run_tracks(const std::vector<const char*>& tracks, const ReferenceOptions& options)
{
    auto context = std::make_unique<AnalysisContext>();
    zero_block_buffer(*context);
    CapturedOutput capture;
    std::fputs(banner, stdout);
    init_set_scores(*context);
    TrackResult result{};
    for (const char* track : tracks) {
        reset_track(*context);
        read_wav_track(track, options.detect_mode, *context);
        evaluate_track(*context, result);
        print_track_report(stdout, result, options.verbose ? 1 : 0);
    }
    if (options.summary)
        print_set_conclusion(stdout, *context);
    return {capture.out(), capture.err()};
}

}  // namespace

ReferenceRun reference_run(const std::vector<std::string>& tracks, const ReferenceOptions& options)
{
    std::vector<const char*> names;
    for (const std::string& track : tracks)
        names.push_back(track.c_str());
    return run_tracks(names, options);
}

ReferenceRun reference_stdin_run(const std::string& stdin_path, const ReferenceOptions& options)
{
    if (std::freopen(stdin_path.c_str(), "rb", stdin) == nullptr)
        throw std::runtime_error("cannot put " + stdin_path + " on standard input");
    ReferenceOptions without_summary = options;
    without_summary.summary = false;
    const ReferenceRun run = run_tracks({nullptr}, without_summary);
    std::freopen("/dev/null", "rb", stdin);
    return run;
}

}  // namespace tonarium::test
