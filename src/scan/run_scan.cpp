#include "scan/run_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/error_record.h"
#include "scan/exit_status.h"
#include "scan/input_list.h"
#include "scan/interrupt.h"
#include "scan/ordered_jobs.h"
#include "scan/progress_bar.h"
#include "scan/record_writer.h"
#include "scan/reporter.h"
#include "scan/scan_options.h"
#include "scan/scan_paths.h"
#include "scan/scan_pictures.h"
#include "scan/scan_track.h"
#include "scan/scan_workers.h"
#include "traces/trace_detector.h"

namespace tonarium {

namespace {

bool colour_wanted(const ScanOptions& options)
{
    const char* no_color = std::getenv("NO_COLOR");
    return options.format == OutputFormat::text && options.output.empty() &&
           isatty(STDOUT_FILENO) != 0 && (no_color == nullptr || no_color[0] == '\0');
}

// Where the results and pictures go, checked before the collection is even
// listed: a scan that could not keep what it finds should not start.
bool outputs_can_be_written(const ScanOptions& options)
{
    if (!options.spectrogram.empty()) {
        if (auto failure = make_output_folder(options.spectrogram)) {
            std::fprintf(stderr, "tonarium-scan: --spectrogram: %s\n", failure->c_str());
            return false;
        }
    }
    if (!options.output.empty()) {
        if (auto missing = missing_folder_of(options.output)) {
            std::fprintf(stderr, "tonarium-scan: cannot write %s: %s\n",
                         escaped_path(options.output).c_str(), missing->c_str());
            return false;
        }
    }
    return true;
}

// Folders that could not be listed: on standard error in every format, and
// in JSON as records of their own before the first track (they are found
// while the collection is listed, before any track is checked).
void report_input_errors(const std::vector<InputError>& errors, std::FILE* out,
                         OutputFormat format)
{
    for (const InputError& error : errors) {
        const std::string path = escaped_path(error.path);
        std::fprintf(stderr, "tonarium-scan: %s: %s\n", path.c_str(), error.reason.c_str());
        if (format == OutputFormat::json) {
            nlohmann::ordered_json record{{"type", "input_error"}, {"path", path},
                                          {"error", error.reason}};
            std::fprintf(out, "%s\n",
                         record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                             .c_str());
        }
    }
}

// Into `given_out` when set, else into options.output or standard output;
// stopped by `given_stop` when set, else by Ctrl-C.
int scan(const ScanOptions& options, std::FILE* given_out, const std::atomic<bool>* given_stop)
{
    if (!outputs_can_be_written(options))
        return exit_output_failed;
    auto collected_or_failure = collect_inputs(options.paths, options.files_from);
    if (auto* failure = std::get_if<ListReadFailure>(&collected_or_failure)) {
        std::fprintf(stderr, "tonarium-scan: cannot read the list %s: %s\n",
                     options.files_from.c_str(), failure->reason.c_str());
        return exit_unreadable;
    }
    CollectedInputs& collected = std::get<CollectedInputs>(collected_or_failure);
    std::vector<ScanInput>& inputs = collected.inputs;
    if (collected.repeated > 0)
        std::fprintf(stderr,
                     "tonarium-scan: %zu %s a file already listed; each file is checked once\n",
                     collected.repeated, collected.repeated == 1 ? "path names" : "paths name");
    if (!options.spectrogram.empty())
        plan_pictures(options.spectrogram, inputs);

    std::FILE* out = given_out != nullptr ? given_out : stdout;
    if (given_out == nullptr && !options.output.empty()) {
        out = std::fopen(options.output.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "tonarium-scan: cannot write %s: %s\n", options.output.c_str(),
                         std::strerror(errno));
            return exit_output_failed;
        }
    }

    ScanWorkers workers = make_scan_workers(options.jobs, inputs.size());
    if (workers.workspaces.empty()) {
        std::fputs("tonarium-scan: not enough memory for the analysis\n", stderr);
        return exit_no_memory;
    }

    if (given_stop == nullptr)
        catch_interrupts();
    const std::atomic<bool>& stop = given_stop != nullptr ? *given_stop : interrupt_flag();
    const ScanSettings settings{options.detect_mode, &stop};

    report_input_errors(collected.errors, out, options.format);
    Reporter reporter = start_report(out, record_writer(options.format, options.quiet), colour_wanted(options),
                                     options.detect_mode, inputs.size());
    // A folder that could not be listed hides files that were not checked.
    if (!collected.errors.empty())
        reporter.unreadable = true;
    ProgressBar progress = progress_bar_on_stderr(options.quiet);
    std::atomic<std::size_t> last_started{0};
    std::size_t done = 0;
    auto current = [&] {
        return inputs.empty() ? std::string() : escaped_path(inputs[last_started.load()].path);
    };

    auto work = [&](std::size_t index, std::size_t worker) -> std::optional<ScannedTrack> {
        last_started.store(index);
        try {
            return scan_input(inputs[index], *workers.workspaces[worker], settings,
                              workers.pipelines[worker].get());
        } catch (const std::exception& failure) {
            // Whatever is thrown on the way ends this file's check only: its
            // record says why.
            return ScannedTrack{error_record(inputs[index], failure_reason(failure))};
        }
    };
    auto emit = [&](std::size_t index, ScannedTrack&& track) {
        erase_progress(progress);
        report_track(reporter, track.record, std::move(track.thumbnail), inputs[index].sheet);
        ++done;
        draw_progress(progress, done, inputs.size(), current(), true);
    };
    auto idle = [&] { draw_progress(progress, done, inputs.size(), current(), false); };

    // The trace detector's filterbanks and plans, once before the jobs start.
    prepare_trace_detector();
    const unsigned jobs = static_cast<unsigned>(workers.workspaces.size());
    const std::size_t emitted =
        run_in_order<ScannedTrack>(inputs.size(), jobs, stop, work, emit, idle);
    erase_progress(progress);
    const bool interrupted = emitted < inputs.size();
    finish_report(reporter, interrupted);

    const bool kept_open = out == stdout || out == given_out;
    const bool written = std::ferror(out) == 0 && (kept_open ? std::fflush(out) == 0
                                                             : std::fclose(out) == 0);
    if (!written) {
        std::fprintf(stderr, "tonarium-scan: cannot write %s\n",
                     options.output.empty() ? "standard output" : options.output.c_str());
        return exit_output_failed;
    }
    if (interrupted) {
        std::fprintf(stderr, "tonarium-scan: interrupted after %zu of %zu tracks\n", emitted,
                     inputs.size());
        return exit_interrupted;
    }
    return (reporter.transcode_found ? exit_transcode_found : 0) |
           (reporter.unreadable ? exit_unreadable : 0) |
           (reporter.suspect_found ? exit_suspect_found : 0);
}

}  // namespace

int scan_collection(const ScanOptions& options, std::FILE* out, const std::atomic<bool>& stop)
{
    return scan(options, out, &stop);
}

int run_scan(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const ParsedCommandLine parsed =
        parse_scan_command_line(args, std::thread::hardware_concurrency());
    switch (parsed.action) {
    case ParseAction::show_text:
        std::fputs(parsed.text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? exit_clean : exit_output_failed;
    case ParseAction::usage_error:
        std::fputs(parsed.text.c_str(), stderr);
        return exit_usage;
    case ParseAction::scan:
        break;
    }
    try {
        return scan(parsed.options, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        std::fputs("tonarium-scan: not enough memory\n", stderr);
        return exit_no_memory;
    }
}

}  // namespace tonarium
