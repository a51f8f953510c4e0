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
#include "report_page/report_command.h"
#include "report_page/report_page.h"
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
#include "scan/run_query.h"
#include "scan/scan_image.h"
#include "scan/scan_options.h"
#include "scan/scan_paths.h"
#include "scan/scan_pictures.h"
#include "scan/scan_store.h"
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
        if (auto made = make_output_folder(options.report); !made) {
            std::fprintf(stderr, "tonarium-scan: --report: %s\n", made.error().reason.c_str());
            return false;
        }
    }
    if (!options.spectrogram.empty()) {
        if (auto made = make_output_folder(options.spectrogram); !made) {
            std::fprintf(stderr, "tonarium-scan: --spectrogram: %s\n", made.error().reason.c_str());
            return false;
        }
    }
    if (!options.output.empty()) {
        if (auto there = missing_folder_of(options.output); !there) {
            std::fprintf(stderr, "tonarium-scan: cannot write %s: %s\n",
                         escaped_path(options.output).c_str(), there.error().reason.c_str());
            return false;
        }
    }
    return true;
}

// Folders that could not be listed: on standard error in every format, and
// in JSON as records of their own before the first track.
void report_input_errors(const std::vector<InputError>& errors, std::FILE* out, OutputFormat format)
{
    for (const InputError& error : errors) {
        say_input_errors({error});
        if (format != OutputFormat::json)
            continue;
        nlohmann::ordered_json record{
            {"type", "input_error"}, {"path", escaped_path(error.path)}, {"error", error.reason}};
        std::fprintf(out, "%s\n",
                     record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
}

// Forgets the records of files that are certainly gone, at or below `paths`
// (everywhere when empty); says how many on standard error. A PATH that is
// not there at all (a drive not mounted) forgets nothing below it.
void prune_store(ScanStore& store, const std::vector<std::string>& paths)
{
    std::vector<std::string> under;
    for (const std::string& path : paths) {
        struct stat info {};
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
    if (pruned)
        std::fprintf(stderr, "tonarium-scan: forgot %zu %s of files that no longer exist\n",
                     *pruned, *pruned == 1 ? "record" : "records");
    else
        std::fprintf(stderr, "tonarium-scan: results store %s: %s\n", store.shown_path.c_str(),
                     pruned.error().reason.c_str());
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

}  // namespace

// ---- The steps

void say_input_errors(const std::vector<InputError>& errors)
{
    for (const InputError& error : errors)
        std::fprintf(stderr, "tonarium-scan: %s: %s\n", escaped_path(error.path).c_str(),
                     error.reason.c_str());
}

namespace {

// The collection listed as the run reports it; nothing when the
// --files-from list cannot be read (said on standard error).
std::optional<CollectedInputs> listed_inputs(const ScanOptions& options, ScanStore* store)
{
    auto collected_or_failure = collect_inputs(options.paths, options.files_from);
    if (!collected_or_failure) {
        std::fprintf(stderr, "tonarium-scan: cannot read the list %s: %s\n",
                     escaped_path(options.files_from).c_str(),
                     collected_or_failure.error().reason.c_str());
        return std::nullopt;
    }
    CollectedInputs& collected = *collected_or_failure;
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
        expand_album_images(collected.inputs, [&](const ScanInput& input) {
            return reading && has_current_record(*store, input, options.detect_mode);
        });
    }
    if (!options.spectrogram.empty())
        plan_pictures(options.spectrogram, collected.inputs);
    // After the pictures: each disc keeps its folder of pictures.
    join_disc_folders(collected.inputs);
    return std::move(collected);
}

}  // namespace

std::variant<ScanPlan, int> prepare_scan(const ScanOptions& options)
{
    if (!outputs_can_be_written(options))
        return exit_output_failed;
    // The results store is opened before anything is listed or checked: a
    // named one that cannot be used stops the run at once, untouched; the
    // default one, a cache, costs only itself.
    ScanPlan plan;
    if (!options.no_store) {
        OpenedScanStore opened = open_scan_store(options.store);
        if (opened.refused)
            return exit_output_failed;
        plan.store = std::move(opened.store);
    }
    if (options.paths.empty() && options.files_from.empty()) {
        // --prune alone: the whole store.
        if (!plan.store)
            return exit_output_failed;
        prune_store(*plan.store, {});
        return exit_clean;
    }
    std::optional<CollectedInputs> listed = listed_inputs(options, plan.store.get());
    if (!listed)
        return exit_unreadable;
    plan.collected = std::move(*listed);
    // Pictures are drawn from the decoded samples, and an album's sheet from
    // every track's, so with --spectrogram every file is read again.
    plan.reuse = plan.store && !options.rescan && options.spectrogram.empty();
    return plan;
}

namespace {

// A track's outcome: its record, checked now or read back from the store,
// and what the store keeps beside it.
struct Outcome {
    ScannedTrack track;
    std::string fingerprint;                 // of a file checked now; empty otherwise
    std::optional<std::int64_t> checked_at;  // of a record found by its audio
};

// How many jobs the inputs make: an album image's tracks ride with it.
std::size_t job_count(const std::vector<ScanInput>& inputs)
{
    std::size_t riding = 0;
    for (const ScanInput& input : inputs)
        riding += static_cast<std::size_t>(std::max<int>(0, input.image_tracks));
    return inputs.size() - std::min(riding, inputs.size());
}

// An album image and those of its tracks still to check are read in one
// decode, by one job, when the collection has work enough for every job
// that way; else the spare jobs read the tracks each by itself, at once,
// which costs more in all and ends sooner.
bool images_read_once(const std::vector<ScanInput>& inputs, unsigned jobs)
{
    return job_count(inputs) >= std::max(jobs, 1u);
}

// What the run's jobs share, and what the calling thread keeps.
struct TrackRun {
    TrackRun(ScanPlan& scan_plan, const ScanOptions& scan_options, const std::atomic<bool>& stop,
             const ScanSink& scan_sink)
        : plan(scan_plan),
          inputs(scan_plan.collected.inputs),
          options(scan_options),
          sink(scan_sink),
          settings{scan_options.detect_mode, &stop},
          images_once(images_read_once(inputs, scan_options.jobs)),
          workers(
              plan_scan_workers(scan_options.jobs, images_once ? job_count(inputs) : inputs.size()))
    {
    }
    ScanPlan& plan;
    const std::vector<ScanInput>& inputs;
    const ScanOptions& options;
    const ScanSink& sink;
    ScanSettings settings;
    bool images_once = false;
    ScanWorkers workers;
    // The trace search's resources, made at the first track checked when
    // the plan has none, and shared by every job.
    std::once_flag detector_prepared;
    std::optional<TraceResources> trace_tools;
    std::atomic<std::size_t> last_started{0};
    std::size_t done = 0;
    ScanFindings findings;
};

std::string current_path(const TrackRun& run)
{
    return run.inputs.empty() ? std::string()
                              : escaped_path(run.inputs[run.last_started.load()].path);
}

// A track's identity in the store is the one the listing saw, before it was
// checked, so a file changed during its check is checked again next time.
std::optional<FileIdentity> identity(const TrackRun& run, std::size_t index)
{
    return run.plan.store ? identity_of(*run.plan.store, run.inputs[index]) : std::nullopt;
}

// A stretch of tracks is looked up in the store on the calling thread, in
// one read transaction; a record found there is handed on without a job.
void settle(TrackRun& run, std::size_t first, std::size_t last,
            std::vector<std::optional<Outcome>>& ready)
{
    if (!run.plan.store)
        return;
    ScanStore& store = *run.plan.store;
    const StoreReading reading(store);
    for (std::size_t index = first; index < last; ++index) {
        const std::optional<FileIdentity> file = identity(run, index);
        const ScanInput& input = run.inputs[index];
        if (run.plan.reuse && file && input.error.empty())
            if (auto record = current_record(store, input, *file, run.options.detect_mode))
                ready[index - first] = Outcome{ScannedTrack{std::move(*record)}, {}, {}};
    }
}

// A file of the same audio under another name or with other tags keeps its
// record; its fingerprint is kept with the fresh one. True when the record
// was found.
bool found_by_audio(TrackRun& run, const ScanInput& input, Outcome& outcome)
{
    ScanStore* store = run.plan.store.get();
    if (!store || !input.regular || !input.error.empty() || from_album_image(input))
        return false;
    outcome.fingerprint = audio_fingerprint(input.path).value_or(std::string());
    if (!run.plan.reuse)
        return false;
    auto same = record_of_same_audio(*store, input, outcome.fingerprint, run.options.detect_mode);
    if (!same)
        return false;
    outcome.track.record = std::move(same->record);
    outcome.checked_at = same->checked_at;
    return true;
}

// The run's settings with the trace search's resources.
ScanSettings settings_with_tools(TrackRun& run)
{
    ScanSettings with_tools = run.settings;
    with_tools.trace_tools = run.plan.trace_tools;
    if (with_tools.trace_tools == nullptr) {
        std::call_once(run.detector_prepared,
                       [&] { run.trace_tools.emplace(prepare_trace_detector()); });
        with_tools.trace_tools = &*run.trace_tools;
    }
    return with_tools;
}

std::optional<Outcome> work(TrackRun& run, std::size_t index, std::size_t worker)
{
    run.last_started.store(index);
    const ScanInput& input = run.inputs[index];
    Outcome outcome;
    try {
        if (found_by_audio(run, input, outcome))
            return outcome;
        AnalysisContext* workspace = workspace_for(run.workers, worker);
        if (workspace == nullptr) {
            outcome.track.record = error_record(input, "not enough memory for the analysis");
            return outcome;
        }
        const ScanSettings with_tools = settings_with_tools(run);
        std::optional<ScannedTrack> track =
            scan_input(input, *workspace, with_tools, run.workers.pipelines[worker].get());
        if (!track)
            return std::nullopt;
        outcome.track = std::move(*track);
    } catch (const std::exception& failure) {
        // Whatever is thrown on the way ends this file's check only: its
        // record says why.
        outcome.track = ScannedTrack{error_record(input, failure_reason(failure))};
    }
    return outcome;
}

// How many places from `index` on one job takes: an album image and its
// tracks, while images are read once.
std::size_t extent(const TrackRun& run, std::size_t index)
{
    const int tracks = run.inputs[index].image_tracks;
    return run.images_once && tracks > 0 ? 1 + static_cast<std::size_t>(tracks) : 1;
}

// The records of an album image and those of its tracks still to check,
// read in one decode; when stopped, none. Whatever is thrown on the way
// ends the image's check only: each record says why.
std::vector<std::optional<Outcome>> work_group(TrackRun& run, std::size_t index, std::size_t taken,
                                               std::size_t worker)
{
    std::vector<std::optional<Outcome>> results;
    if (taken == 1) {
        results.push_back(work(run, index, worker));
        return results;
    }
    run.last_started.store(index);
    std::vector<const ScanInput*> entries;
    for (std::size_t place = 0; place < taken; ++place)
        entries.push_back(&run.inputs[index + place]);
    std::vector<ScannedTrack> tracks;
    try {
        if (AnalysisContext* workspace = workspace_for(run.workers, worker)) {
            if (auto scanned = scan_image(entries, *workspace, settings_with_tools(run),
                                          run.workers.pipelines[worker].get()))
                tracks = std::move(scanned->tracks);
        } else {
            for (const ScanInput* entry : entries)
                tracks.push_back(
                    ScannedTrack{error_record(*entry, "not enough memory for the analysis")});
        }
    } catch (const std::exception& failure) {
        tracks.clear();
        for (const ScanInput* entry : entries)
            tracks.push_back(ScannedTrack{error_record(*entry, failure_reason(failure))});
    }
    for (ScannedTrack& track : tracks)
        results.push_back(Outcome{std::move(track), {}, {}});
    return results;
}

void note_findings(ScanFindings& findings, const TrackRecord& record)
{
    findings.transcode = findings.transcode || record.assessment == Assessment::transcode;
    findings.suspect = findings.suspect || record.assessment == Assessment::suspect;
    findings.unreadable =
        findings.unreadable || record.verdict == Verdict::error || !record.complete;
}

void emit(TrackRun& run, std::size_t index, Outcome&& outcome)
{
    run.sink.progress(run.done, std::string(), ScanMoment::track_due);
    ScannedTrack& track = outcome.track;
    // Kept as it is handed on: a scan stopped at any point has kept every
    // record it showed. A record read back for this very file is there
    // already; one found by its audio is kept for this path too.
    const bool fresh = !track.record.cached || outcome.checked_at;
    if (fresh && worth_keeping(track.record) &&
        (!run.options.no_cue || keepable_without_cues(run.inputs[index])))
        if (const std::optional<FileIdentity> file = identity(run, index))
            keep_scanned_record(*run.plan.store, *file, outcome.fingerprint, track.record,
                                run.options.detect_mode, outcome.checked_at);
    // Silence before an image's first track is checked, kept and not shown.
    if (!silent_hidden_track(track.record)) {
        note_findings(run.findings, track.record);
        run.sink.take(run.inputs[index], track, track.record.cached && !outcome.checked_at);
    }
    ++run.done;
    run.sink.progress(run.done, current_path(run), ScanMoment::track_done);
}

// After a whole scan, only below what it was given: the PATHs, and the files
// of a --files-from list by name.
void prune_after_scan(ScanPlan& plan, const ScanOptions& options)
{
    std::vector<std::string> scanned = options.paths;
    if (!options.files_from.empty())
        for (const ScanInput& input : plan.collected.inputs)
            scanned.push_back(input.path);
    if (!scanned.empty())
        prune_store(*plan.store, scanned);
}

}  // namespace

ScanEnd run_scan_tracks(ScanPlan& plan, const ScanOptions& options, const std::atomic<bool>& stop,
                        const ScanSink& sink)
{
    TrackRun run(plan, options, stop, sink);
    const std::size_t count = run.inputs.size();
    using Ready = std::vector<std::optional<Outcome>>;
    const auto jobs = static_cast<unsigned>(run.workers.workspaces.size());
    ScanEnd end;
    end.emitted = run_groups_in_order<Outcome>(
        count, jobs, stop,
        [&](std::size_t first, std::size_t last, Ready& ready) { settle(run, first, last, ready); },
        [&](std::size_t index) { return extent(run, index); },
        [&](std::size_t index, std::size_t taken, std::size_t worker) {
            return work_group(run, index, taken, worker);
        },
        [&](std::size_t index, Outcome&& outcome) { emit(run, index, std::move(outcome)); },
        [&] { sink.progress(run.done, current_path(run), ScanMoment::waiting); });
    end.interrupted = end.emitted < count;
    end.findings = run.findings;
    return end;
}

int finish_scan(ScanPlan& plan, const ScanOptions& options, const ScanEnd& end)
{
    if (plan.store && options.prune && !end.interrupted)
        prune_after_scan(plan, options);
    if (end.interrupted)
        return exit_interrupted;
    const bool unreadable = end.findings.unreadable || !plan.collected.errors.empty();
    return (end.findings.transcode ? exit_transcode_found : 0) |
           (unreadable ? exit_unreadable : 0) | (end.findings.suspect ? exit_suspect_found : 0);
}

// ---- The program's outputs

namespace {

// What the program writes while the run hands it tracks.
struct ScanOutputs {
    std::FILE* out;
    bool kept_open;  // standard output: flushed, not closed
    Reporter reporter;
    AlbumSheets sheets;
    std::optional<ReportRecords> kept;  // with --report
    ProgressBar progress;
};

// The outputs of a run of `plan`, into options.output or standard output;
// the exit status when an output is refused (no output may land on an
// input: refused now, before any track is checked).
std::variant<ScanOutputs, int> open_scan_outputs(const ScanOptions& options, const ScanPlan& plan)
{
    const std::vector<ScanInput>& inputs = plan.collected.inputs;
    auto opened = open_outputs(options, inputs, true);
    if (!opened) {
        std::fputs(opened.error().reason.c_str(), stderr);
        return exit_output_failed;
    }
    std::FILE* results = *opened;
    std::FILE* out = results != nullptr ? results : stdout;
    report_input_errors(plan.collected.errors, out, options.format);
    std::optional<ReportRecords> kept;
    if (!options.report.empty())
        kept = start_report_records(report_run(options), plan.collected.errors, inputs.size());
    Reporter reporter = start_report(out, record_writer(options.format, options.quiet),
                                     text_style(options), inputs.size());
    reporter.problems_only = options.problems;
    return ScanOutputs{out,
                       results == nullptr,
                       std::move(reporter),
                       AlbumSheets{options.detect_mode, {}, 0, {}},
                       std::move(kept),
                       progress_bar_on_stderr(options.quiet)};
}

// The sheet of an album just ended, named in its album records.
void name_sheet(ScanOutputs& outputs, const std::optional<std::string>& sheet)
{
    if (!sheet)
        return;
    outputs.reporter.album.sheet = sheet;
    if (outputs.kept)
        outputs.kept->album.sheet = sheet;
}

void take_track(ScanOutputs& outputs, const ScanInput& input, ScannedTrack& track, bool from_store)
{
    name_sheet(outputs, add_to_sheets(outputs.sheets, track.record, std::move(track.thumbnail),
                                      input.sheet));
    outputs.reporter.batching = from_store;
    report_track(outputs.reporter, track.record);
    if (outputs.kept)
        keep_track(*outputs.kept, track.record);
}

ScanSink sink_into(ScanOutputs& outputs, std::size_t planned)
{
    return {[&outputs](const ScanInput& input, ScannedTrack& track, bool from_store) {
                take_track(outputs, input, track, from_store);
            },
            [&outputs, planned](std::size_t done, const std::string& current, ScanMoment moment) {
                switch (moment) {
                case ScanMoment::track_due:
                    erase_progress(outputs.progress);
                    return;
                case ScanMoment::track_done:
                    draw_progress(outputs.progress, done, planned, current, true);
                    return;
                case ScanMoment::waiting:
                    flush_report(outputs.reporter);
                    draw_progress(outputs.progress, done, planned, current, false);
                    return;
                }
            }};
}

// The last album's sheet and records, and the summary. An album cut short by
// an interrupt gets neither sheet nor conclusion.
void end_records(ScanOutputs& outputs, bool interrupted)
{
    erase_progress(outputs.progress);
    if (!interrupted)
        name_sheet(outputs, finish_sheets(outputs.sheets));
    finish_report(outputs.reporter, interrupted);
}

// The results file and the report page; the exit status when one of them
// could not be written, else nothing.
std::optional<int> close_outputs(ScanOutputs& outputs, const ScanOptions& options, bool interrupted)
{
    std::FILE* out = outputs.out;
    const bool written = std::ferror(out) == 0 &&
                         (outputs.kept_open ? std::fflush(out) == 0 : std::fclose(out) == 0);
    if (!written) {
        std::fprintf(
            stderr, "tonarium-scan: cannot write %s\n",
            options.output.empty() ? "standard output" : escaped_path(options.output).c_str());
        return exit_output_failed;
    }
    if (outputs.kept) {
        finish_report_records(*outputs.kept, interrupted);
        outputs.kept->page.run["finished"] = utc_time_text();
        if (auto page = write_report_page(options.report, outputs.kept->page); !page) {
            std::fprintf(stderr, "tonarium-scan: --report %s: %s\n",
                         escaped_path(options.report).c_str(), page.error().reason.c_str());
            return exit_output_failed;
        }
    }
    close_on_stderr(options, outputs.reporter.summary);
    return std::nullopt;
}

int scan(const ScanOptions& options)
{
    std::variant<ScanPlan, int> prepared = prepare_scan(options);
    if (const int* status = std::get_if<int>(&prepared))
        return *status;
    ScanPlan& plan = std::get<ScanPlan>(prepared);
    std::variant<ScanOutputs, int> opened = open_scan_outputs(options, plan);
    if (const int* status = std::get_if<int>(&opened))
        return *status;
    ScanOutputs& outputs = std::get<ScanOutputs>(opened);

    catch_interrupts();
    const std::size_t planned = plan.collected.inputs.size();
    const ScanEnd end =
        run_scan_tracks(plan, options, interrupt_flag(), sink_into(outputs, planned));
    end_records(outputs, end.interrupted);
    const int status = finish_scan(plan, options, end);
    if (const std::optional<int> failed = close_outputs(outputs, options, end.interrupted))
        return *failed;
    if (end.interrupted)
        std::fprintf(stderr, "tonarium-scan: interrupted after %zu of %zu tracks\n", end.emitted,
                     planned);
    return status;
}

}  // namespace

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
    if (const std::optional<int> shown = shown_parse({parsed.action, parsed.text}))
        return *shown;
    try {
        return scan(parsed.options);
    } catch (const std::bad_alloc&) {
        std::fputs("tonarium-scan: not enough memory\n", stderr);
        return exit_no_memory;
    }
}

}  // namespace tonarium
