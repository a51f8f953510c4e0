#include "scan/run_scan.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/exit_status.h"
#include "record/program_version.h"
#include "scan/album_images.h"
#include "scan/audio_fingerprint.h"
#include "scan/disc_folders.h"
#include "scan/error_record.h"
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

// A track's outcome: its record, checked now or read back from the store,
// and what the store keeps beside it.
struct Outcome {
    ScannedTrack track;
    std::string fingerprint;                // of a file checked now; empty otherwise
    std::optional<std::int64_t> checked_at;  // of a record found by its audio
};

bool colour_wanted(const ScanOptions& options)
{
    const char* no_color = std::getenv("NO_COLOR");
    return options.format == OutputFormat::text && options.output.empty() &&
           isatty(STDOUT_FILENO) != 0 && (no_color == nullptr || no_color[0] == '\0');
}

// Lines fit a terminal up to 100 columns wide; anywhere else, 100.
TextStyle text_style(const ScanOptions& options)
{
    TextStyle style;
    style.colour = colour_wanted(options);
    style.verbose = options.verbose;
    winsize size{};
    if (options.output.empty() && isatty(STDOUT_FILENO) != 0 &&
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
        style.width = std::min(100, static_cast<int>(size.ws_col));
    return style;
}

// What was found, said again on standard error where the output itself is
// not in view: written to a file (-o), beside a page (--report), or sent
// down a pipe while a person watches the terminal.
void close_on_stderr(const ScanOptions& options, const ScanSummary& summary)
{
    const bool out_of_view = isatty(STDOUT_FILENO) == 0 && isatty(STDERR_FILENO) != 0;
    if (options.quiet || (options.output.empty() && options.report.empty() && !out_of_view))
        return;
    std::string text = "tonarium-scan: " + closing_summary(summary);
    if (!options.output.empty())
        text += "; results in " + escaped_path(options.output);
    if (!options.report.empty())
        text += "; report: " +
                escaped_path((std::filesystem::path(options.report) / "index.html").string());
    std::fputs(wrapped(text, 4, 100).c_str(), stderr);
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

// Forgets the records of files that are certainly gone, at or below `paths`
// (everywhere when empty); says how many on standard error. A PATH that is
// not there at all (a drive not mounted) forgets nothing below it.
void prune_store(ScanStore& store, const std::vector<std::string>& paths)
{
    std::vector<std::string> under;
    for (const std::string& path : paths) {
        struct stat info{};
        if (lstat(path.c_str(), &info) != 0) {
            std::fprintf(stderr,
                         "tonarium-scan: --prune: %s is not there (%s); nothing below it is "
                         "forgotten\n",
                         escaped_path(path).c_str(), std::strerror(errno));
            continue;
        }
        under.push_back(store_path(path, store.folder));
    }
    if (under.empty() && !paths.empty())
        return;
    std::lock_guard lock(store.mutex);
    const auto pruned = prune_rows(store.store, under);
    if (const auto* forgotten = std::get_if<std::size_t>(&pruned))
        std::fprintf(stderr, "tonarium-scan: forgot %zu %s of files that no longer exist\n",
                     *forgotten, *forgotten == 1 ? "record" : "records");
    else
        std::fprintf(stderr, "tonarium-scan: results store %s: %s\n", store.shown_path.c_str(),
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
    // The results store is opened before anything is listed or checked: a
    // named one that cannot be used stops the run at once, untouched; the
    // default one, a cache, costs only itself.
    std::unique_ptr<ScanStore> store;
    if (!options.no_store) {
        OpenedScanStore opened = open_scan_store(options.store);
        if (opened.refused)
            return exit_output_failed;
        store = std::move(opened.store);
    }
    if (options.paths.empty() && options.files_from.empty()) {
        // --prune alone: the whole store.
        if (!store)
            return exit_output_failed;
        prune_store(*store, {});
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
    // Album images with a cue sheet become their tracks, before the
    // pictures are planned: each track has its own.
    if (!options.no_cue) {
        // A file the store knows as checked whole by a scan that read cues
        // is looked at for a CUESHEET block no more.
        std::optional<StoreReading> reading;
        if (store && !options.rescan)
            reading.emplace(*store);
        expand_album_images(inputs, [&](const ScanInput& input) {
            return reading && has_current_record(*store, input, options.detect_mode);
        });
    }
    if (!options.spectrogram.empty())
        plan_pictures(options.spectrogram, inputs);
    // After the pictures: each disc keeps its folder of pictures.
    join_disc_folders(inputs);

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
    const bool reuse = store && !options.rescan && options.spectrogram.empty();
    ScanWorkers workers = plan_scan_workers(options.jobs, inputs.size());
    // The trace search's resources, made at the first track checked and
    // shared by every job.
    std::once_flag detector_prepared;
    std::optional<TraceResources> trace_tools;

    if (given_stop == nullptr)
        catch_interrupts();
    const std::atomic<bool>& stop = given_stop != nullptr ? *given_stop : interrupt_flag();
    const ScanSettings settings{options.detect_mode, &stop};

    report_input_errors(collected.errors, out, options.format);
    std::optional<ReportRecords> kept;
    if (!options.report.empty())
        kept = start_report_records(report_run(options), collected.errors, inputs.size());
    Reporter reporter = start_report(out, record_writer(options.format, options.quiet),
                                     text_style(options), options.detect_mode, inputs.size());
    reporter.problems_only = options.problems;
    // A folder that could not be listed hides files that were not checked.
    if (!collected.errors.empty())
        reporter.unreadable = true;
    ProgressBar progress = progress_bar_on_stderr(options.quiet);
    std::atomic<std::size_t> last_started{0};
    std::size_t done = 0;
    auto current = [&] {
        return inputs.empty() ? std::string() : escaped_path(inputs[last_started.load()].path);
    };

    // A track's identity in the store is the one the listing saw, before it
    // was checked, so a file changed during its check is checked again next
    // time.
    auto identity = [&](std::size_t index) {
        return store ? identity_of(*store, inputs[index]) : std::nullopt;
    };
    // A stretch of tracks is looked up in the store on this thread, in one
    // read transaction; a record found there is printed without a job.
    auto settle = [&](std::size_t first, std::size_t last,
                      std::vector<std::optional<Outcome>>& ready) {
        if (!store)
            return;
        const StoreReading reading(*store);
        for (std::size_t index = first; index < last; ++index) {
            const std::optional<FileIdentity> file = identity(index);
            if (reuse && file && inputs[index].error.empty())
                if (auto record =
                        current_record(*store, inputs[index], *file, options.detect_mode))
                    ready[index - first] = Outcome{ScannedTrack{std::move(*record)}, {}, {}};
        }
    };
    auto work = [&](std::size_t index, std::size_t worker) -> std::optional<Outcome> {
        last_started.store(index);
        const ScanInput& input = inputs[index];
        Outcome outcome;
        try {
            // A file of the same audio under another name or with other tags
            // keeps its record; its fingerprint is kept with the fresh one.
            if (store && input.regular && input.error.empty() &&
                !from_album_image(input)) {
                outcome.fingerprint = audio_fingerprint(input.path).value_or(std::string());
                if (reuse)
                    if (auto same = record_of_same_audio(*store, input, outcome.fingerprint,
                                                         options.detect_mode)) {
                        outcome.track.record = std::move(same->record);
                        outcome.checked_at = same->checked_at;
                        return outcome;
                    }
            }
            AnalysisContext* workspace = workspace_for(workers, worker);
            if (workspace == nullptr) {
                outcome.track.record = error_record(input, "not enough memory for the analysis");
                return outcome;
            }
            std::call_once(detector_prepared,
                           [&] { trace_tools.emplace(prepare_trace_detector()); });
            ScanSettings with_tools = settings;
            with_tools.trace_tools = &*trace_tools;
            std::optional<ScannedTrack> track =
                scan_input(input, *workspace, with_tools, workers.pipelines[worker].get());
            if (!track)
                return std::nullopt;
            outcome.track = std::move(*track);
        } catch (const std::exception& failure) {
            // Whatever is thrown on the way ends this file's check only: its
            // record says why.
            outcome.track = ScannedTrack{error_record(input, failure_reason(failure))};
        }
        return outcome;
    };
    auto emit = [&](std::size_t index, Outcome&& outcome) {
        erase_progress(progress);
        ScannedTrack& track = outcome.track;
        // Kept as it is written: a scan stopped at any point has kept every
        // record it wrote. A record read back for this very file is there
        // already; one found by its audio is kept for this path too.
        const bool fresh = !track.record.cached || outcome.checked_at;
        if (fresh && worth_keeping(track.record) &&
            (!options.no_cue || keepable_without_cues(inputs[index])))
            if (const std::optional<FileIdentity> file = identity(index))
                keep_scanned_record(*store, *file, outcome.fingerprint, track.record,
                                    options.detect_mode, outcome.checked_at);
        reporter.batching = track.record.cached && !outcome.checked_at;
        // Silence before an image's first track is checked, kept and not shown.
        if (!silent_hidden_track(track.record)) {
            report_track(reporter, track.record, std::move(track.thumbnail), inputs[index].sheet);
            if (kept)
                keep_track(*kept, track.record, inputs[index].sheet);
        }
        ++done;
        draw_progress(progress, done, inputs.size(), current(), true);
    };
    auto idle = [&] {
        flush_report(reporter);
        draw_progress(progress, done, inputs.size(), current(), false);
    };

    const unsigned jobs = static_cast<unsigned>(workers.workspaces.size());
    const std::size_t emitted =
        run_in_order<Outcome>(inputs.size(), jobs, stop, settle, work, emit, idle);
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
    close_on_stderr(options, reporter.summary);
    if (interrupted) {
        // A program that stopped the run itself (a loop left early) knows.
        if (given_stop == nullptr)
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
