#include "scan/run_scan.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "picture/album_sheet.h"
#include "scan/album_tally.h"
#include "scan/csv_format.h"
#include "scan/exit_status.h"
#include "scan/input_list.h"
#include "scan/interrupt.h"
#include "scan/json_format.h"
#include "scan/ordered_jobs.h"
#include "scan/progress_bar.h"
#include "scan/scan_options.h"
#include "scan/scan_pictures.h"
#include "scan/scan_track.h"
#include "scan/text_format.h"
#include "traces/trace_detector.h"

namespace tonarium {

namespace {

// Writes the records as they come, closes each album when the next track is
// from another folder, and keeps what the exit status needs.
struct Reporter {
    std::FILE* out;
    OutputFormat format;
    bool colour;
    AlbumTally album;
    ScanSummary summary;
    bool suspect_found = false;  // a track judged MPEG or with quantisation traces
    bool unreadable = false;
    int detect_mode = 0;
    // With --spectrogram: the open album's sheet and its tracks so far, each
    // with only its thumbnail.
    std::string sheet_path{};
    std::vector<SheetTrack> sheet_tracks{};

    void write(const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), out);
        // Each record reaches its file whole and at once, so a log followed
        // with tail -f, or a run stopped by Ctrl-C, shows every finished track.
        std::fflush(out);
    }

    // `sheet` is where the album's contact sheet goes, empty for none.
    void track(TrackRecord& record, const std::string& sheet)
    {
        if (album.tracks > 0 && record.album != album.album)
            close_album();
        if (album.tracks == 0) {
            album.album = record.album;
            sheet_path = sheet;
        }
        if (!sheet_path.empty())
            sheet_tracks.push_back(
                {picture_labels(record, detect_mode), std::move(record.thumbnail)});
        add_track(album, record);
        add_track(summary.all, record);
        suspect_found = suspect_found || is_suspect(record);
        unreadable = unreadable || record.verdict == Verdict::error || !record.complete;
        switch (format) {
        case OutputFormat::text:
            write(track_text_line(record, colour));
            break;
        case OutputFormat::json:
            write(json_line(track_json(record)));
            break;
        case OutputFormat::csv:
            write(csv_row(record));
            break;
        }
    }

    void close_album()
    {
        if (album.tracks == 0)
            return;
        ++summary.albums;
        write_sheet();
        if (format == OutputFormat::text)
            write(album_text_line(album, colour));
        else if (format == OutputFormat::json)
            write(json_line(album_json(album)));
        album = AlbumTally{};
    }

    void write_sheet()
    {
        if (sheet_path.empty())
            return;
        const std::filesystem::path folder = std::filesystem::path(sheet_path).parent_path();
        std::error_code error;
        if (!folder.empty())
            std::filesystem::create_directories(folder, error);
        std::string failure;
        if (error)
            failure = "cannot make the folder " + folder.string() + ": " + error.message();
        else if (auto written = write_album_sheet(sheet_path, album.album, sheet_tracks))
            failure = written->reason;
        if (failure.empty())
            album.sheet = sheet_path;
        else
            std::fprintf(stderr, "tonarium-scan: album sheet %s: %s\n", sheet_path.c_str(),
                         failure.c_str());
        sheet_tracks.clear();
    }

    // An album cut short by an interrupt gets no conclusion: it would speak
    // for tracks that were never checked.
    void finish(bool interrupted)
    {
        if (!interrupted)
            close_album();
        summary.interrupted = interrupted;
        if (format == OutputFormat::text)
            write(summary_text_line(summary, colour));
        else if (format == OutputFormat::json)
            write(json_line(summary_json(summary)));
    }
};

struct Progress {
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_drawn{};

    static std::size_t terminal_width()
    {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return 80;
    }

    void draw(std::size_t done, std::size_t total, const std::string& current, bool force)
    {
        if (!shown)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_drawn < std::chrono::milliseconds(100))
            return;
        last_drawn = now;
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const std::string line = progress_line(done, total, elapsed, current, terminal_width());
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    void erase()
    {
        if (shown) {
            std::fputs(progress_erase, stderr);
            std::fflush(stderr);
        }
    }
};

bool colour_wanted(const ScanOptions& options)
{
    const char* no_color = std::getenv("NO_COLOR");
    return options.format == OutputFormat::text && options.output.empty() &&
           isatty(STDOUT_FILENO) != 0 && (no_color == nullptr || no_color[0] == '\0');
}

// The files to check: the PATHs in command-line order, then those of the list.
bool collect(const ScanOptions& options, std::vector<ScanInput>& inputs)
{
    for (const std::string& path : options.paths)
        add_scan_path(path, inputs);
    if (options.files_from.empty())
        return true;
    auto listed = read_path_list(options.files_from);
    if (auto* failure = std::get_if<ListReadFailure>(&listed)) {
        std::fprintf(stderr, "tonarium-scan: cannot read the list %s: %s\n",
                     options.files_from.c_str(), failure->reason.c_str());
        return false;
    }
    for (const std::string& path : std::get<std::vector<std::string>>(listed))
        add_scan_path(path, inputs);
    return true;
}

int scan(const ScanOptions& options)
{
    std::vector<ScanInput> inputs;
    if (!collect(options, inputs))
        return exit_unreadable;
    if (!options.spectrogram.empty())
        plan_pictures(options.spectrogram, inputs);

    std::FILE* out = stdout;
    if (!options.output.empty()) {
        out = std::fopen(options.output.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "tonarium-scan: cannot write %s: %s\n", options.output.c_str(),
                         std::strerror(errno));
            return exit_output_failed;
        }
    }

    // One analysis workspace per thread, reused from track to track.
    std::vector<TrackWorkspacePtr> workspaces;
    const std::size_t wanted =
        std::min<std::size_t>(options.jobs, std::max<std::size_t>(inputs.size(), 1));
    while (workspaces.size() < wanted) {
        TrackWorkspacePtr workspace = make_track_workspace();
        if (!workspace)
            break;
        workspaces.push_back(std::move(workspace));
    }
    if (workspaces.empty()) {
        std::fputs("tonarium-scan: not enough memory for the analysis\n", stderr);
        return exit_no_memory;
    }
    // With fewer tracks than jobs (one long file, a short album on many
    // cores), the jobs left over analyse the blocks of the tracks in hand.
    std::vector<BlockPipelinePtr> pipelines(workspaces.size());
    const unsigned threads_per_track = options.jobs / static_cast<unsigned>(workspaces.size());
    if (threads_per_track >= 2 && !inputs.empty())
        for (BlockPipelinePtr& pipeline : pipelines)
            pipeline = make_block_pipeline(threads_per_track);

    catch_interrupts();
    const std::atomic<bool>& stop = interrupt_flag();
    const ScanSettings settings{options.detect_mode, &stop};

    Reporter reporter{out, options.format, colour_wanted(options), {}, {}};
    reporter.detect_mode = options.detect_mode;
    reporter.summary.all.keep_names = false;
    reporter.summary.planned = inputs.size();
    if (options.format == OutputFormat::csv)
        reporter.write(csv_header());

    Progress progress;
    progress.shown = !options.quiet && isatty(STDERR_FILENO) != 0;
    std::atomic<std::size_t> last_started{0};
    std::size_t done = 0;
    auto current = [&] {
        return inputs.empty() ? std::string() : inputs[last_started.load()].path;
    };

    auto work = [&](std::size_t index, std::size_t worker) -> std::optional<TrackRecord> {
        last_started.store(index);
        try {
            return scan_input(inputs[index], *workspaces[worker], settings,
                              pipelines[worker].get());
        } catch (const std::exception& failure) {
            // Whatever is thrown on the way (in practice memory running
            // out) ends this file's check only: its record says why.
            TrackRecord record;
            record.path = inputs[index].path;
            record.album = inputs[index].album;
            record.name = inputs[index].name;
            record.error = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr
                               ? "not enough memory"
                               : failure.what();
            record.complete = false;
            return record;
        }
    };
    auto emit = [&](std::size_t index, TrackRecord&& record) {
        progress.erase();
        reporter.track(record, inputs[index].sheet);
        ++done;
        progress.draw(done, inputs.size(), current(), true);
    };
    auto idle = [&] { progress.draw(done, inputs.size(), current(), false); };

    // The trace detector's filterbanks and plans, once before the jobs start.
    prepare_trace_detector();
    const unsigned jobs = static_cast<unsigned>(workspaces.size());
    const std::size_t emitted =
        run_in_order<TrackRecord>(inputs.size(), jobs, stop, work, emit, idle);
    progress.erase();
    const bool interrupted = emitted < inputs.size();
    reporter.finish(interrupted);

    const bool written = std::ferror(out) == 0 && (out == stdout ? std::fflush(out) == 0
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
    return (reporter.suspect_found ? exit_suspect_found : 0) | (reporter.unreadable ? exit_unreadable : 0);
}

}  // namespace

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
        return scan(parsed.options);
    } catch (const std::bad_alloc&) {
        std::fputs("tonarium-scan: not enough memory\n", stderr);
        return exit_no_memory;
    }
}

}  // namespace tonarium
