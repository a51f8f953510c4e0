#include "scan/run_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/error_record.h"
#include "scan/exit_status.h"
#include "scan/input_list.h"
#include "scan/interrupt.h"
#include "scan/ordered_jobs.h"
#include "scan/output_guard.h"
#include "scan/progress_bar.h"
#include "scan/record_writer.h"
#include "scan/report_records.h"
#include "scan/reporter.h"
#include "scan/scan_options.h"
#include "scan/scan_paths.h"
#include "scan/scan_pictures.h"
#include "scan/run_query.h"
#include "scan/scan_store.h"
#include "scan/scan_track.h"
#include "scan/scan_workers.h"
#include "report_page/report_command.h"
#include "report_page/report_page.h"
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
    if (!options.report.empty()) {
        if (auto failure = make_output_folder(options.report)) {
            std::fprintf(stderr, "tonarium-scan: --report: %s\n", failure->c_str());
            return false;
        }
    }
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

// Forgets the records of files that are gone, at or below `paths`
// (everywhere when empty); says how many on standard error.
void prune_store(ResultsStore& store, const std::vector<std::string>& paths)
{
    std::vector<std::string> under;
    for (const std::string& path : paths)
        under.push_back(store_path(path));
    const auto pruned = prune_rows(store, under);
    if (const auto* forgotten = std::get_if<std::size_t>(&pruned))
        std::fprintf(stderr, "tonarium-scan: forgot %zu %s of files that no longer exist\n",
                     *forgotten, *forgotten == 1 ? "record" : "records");
    else
        std::fprintf(stderr, "tonarium-scan: results store: %s\n",
                     std::get<StoreFailure>(pruned).reason.c_str());
}

// The settings the HTML report shows, which the records do not carry.
nlohmann::ordered_json report_run(const ScanOptions& options)
{
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    for (const std::string& path : options.paths)
        paths.push_back(escaped_path(path));
    return {{"type", "run"},
            {"scanner", scan_version_text},
            {"detect_mode", options.detect_mode},
            {"jobs", options.jobs},
            {"paths", paths},
            {"files_from", options.files_from.empty() ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(options.files_from)},
            {"spectrogram", escaped_path(options.spectrogram)},
            {"started", utc_time_text()}};
}

// Into `given_out` when set, else into options.output or standard output;
// stopped by `given_stop` when set, else by Ctrl-C.
int scan(const ScanOptions& options, std::FILE* given_out, const std::atomic<bool>* given_stop)
{
    if (!outputs_can_be_written(options))
        return exit_output_failed;
    // The results store is opened before anything is listed or checked: one
    // that cannot be used stops the run at once, untouched.
    std::optional<ResultsStore> store;
    if (!options.no_store) {
        store = open_store_or_say_why(options.store);
        if (!store)
            return exit_output_failed;
    }
    if (options.paths.empty() && options.files_from.empty()) {
        prune_store(*store, {});  // --prune alone: the whole store
        return exit_clean;
    }
    auto collected_or_failure = collect_inputs(options.paths, options.files_from);
    if (auto* failure = std::get_if<ListReadFailure>(&collected_or_failure)) {
        std::fprintf(stderr, "tonarium-scan: cannot read the list %s: %s\n",
                     escaped_path(options.files_from).c_str(), failure->reason.c_str());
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

    // No output may land on an input: refused now, before any track is checked.
    auto opened = open_outputs(options, inputs, given_out == nullptr);
    if (const auto* refusal = std::get_if<std::string>(&opened)) {
        std::fputs(refusal->c_str(), stderr);
        return exit_output_failed;
    }
    std::FILE* out = given_out != nullptr ? given_out : stdout;
    if (std::FILE* results = std::get<std::FILE*>(opened))
        out = results;

    // Pictures are drawn from the decoded samples, and an album's sheet from
    // every track's, so with --spectrogram every file is read again.
    const StoreLookup lookup = look_up_inputs(store ? &*store : nullptr, inputs,
                                              options.detect_mode,
                                              options.rescan || !options.spectrogram.empty());
    bool keeping = store.has_value();

    ScanWorkers workers = make_scan_workers(options.jobs, lookup.to_check);
    if (workers.workspaces.empty()) {
        std::fputs("tonarium-scan: not enough memory for the analysis\n", stderr);
        return exit_no_memory;
    }

    if (given_stop == nullptr)
        catch_interrupts();
    const std::atomic<bool>& stop = given_stop != nullptr ? *given_stop : interrupt_flag();
    const ScanSettings settings{options.detect_mode, &stop};

    report_input_errors(collected.errors, out, options.format);
    std::optional<ReportRecords> kept;
    if (!options.report.empty())
        kept = start_report_records(report_run(options), collected.errors, inputs.size());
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
        if (lookup.kept[index])
            if (auto record = cached_record(*lookup.kept[index], inputs[index]))
                return ScannedTrack{std::move(*record)};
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
        // Kept as it is written: a scan stopped at any point has kept every
        // record it wrote.
        if (keeping && lookup.identities[index] && worth_keeping(track.record)) {
            if (auto failure = keep_fresh_record(*store, *lookup.identities[index], track.record,
                                                 options.detect_mode)) {
                std::fprintf(stderr,
                             "tonarium-scan: results store: cannot keep a record (%s); the scan "
                             "goes on without keeping any\n",
                             failure->c_str());
                keeping = false;
            }
        }
        report_track(reporter, track.record, std::move(track.thumbnail), inputs[index].sheet);
        if (kept)
            keep_track(*kept, track.record, inputs[index].sheet);
        ++done;
        draw_progress(progress, done, inputs.size(), current(), true);
    };
    auto idle = [&] { draw_progress(progress, done, inputs.size(), current(), false); };

    // The trace detector's filterbanks and plans, once before the jobs start
    // (not needed when every record comes from the store).
    if (lookup.to_check > 0)
        prepare_trace_detector();
    const unsigned jobs = static_cast<unsigned>(workers.workspaces.size());
    const std::size_t emitted =
        run_in_order<ScannedTrack>(inputs.size(), jobs, stop, work, emit, idle);
    erase_progress(progress);
    const bool interrupted = emitted < inputs.size();
    finish_report(reporter, interrupted);
    // After a scan, only below what it was given: the PATHs, and the files
    // of a --files-from list by name.
    if (store && options.prune && !interrupted) {
        std::vector<std::string> scanned = options.paths;
        if (!options.files_from.empty())
            for (const ScanInput& input : inputs)
                scanned.push_back(input.path);
        if (!scanned.empty())
            prune_store(*store, scanned);
    }

    const bool kept_open = out == stdout || out == given_out;
    const bool written = std::ferror(out) == 0 && (kept_open ? std::fflush(out) == 0
                                                             : std::fclose(out) == 0);
    if (!written) {
        std::fprintf(stderr, "tonarium-scan: cannot write %s\n",
                     options.output.empty() ? "standard output"
                                            : escaped_path(options.output).c_str());
        return exit_output_failed;
    }
    if (kept) {
        finish_report_records(*kept, interrupted);
        kept->page.run["finished"] = utc_time_text();
        if (auto failure = write_report_page(options.report, kept->page)) {
            std::fprintf(stderr, "tonarium-scan: --report %s: %s\n",
                         escaped_path(options.report).c_str(), failure->c_str());
            return exit_output_failed;
        }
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
    if (!args.empty() && args.front() == "query")
        return run_query(std::vector<std::string>(args.begin() + 1, args.end()));
    // `tonarium-scan report --from FILE DIR`; a folder named "report" is scanned as ./report.
    if (!args.empty() && args.front() == "report")
        return run_report_command({args.begin() + 1, args.end()}, scan_version_text);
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
