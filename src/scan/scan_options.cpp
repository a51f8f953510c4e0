#include "scan/scan_options.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>

#include "record/program_version.h"
#include "scan/command_words.h"

namespace tonarium {

namespace {

constexpr const char* description =
    "Checks every track of a collection: genuine CD audio (CDDA) or audio decoded from a lossy\n"
    "MPEG stream. PATH is a file or a folder; folders are searched recursively, in sorted order,\n"
    "and the tracks of one folder form an album.\n";

constexpr const char* footer =
    "Exit status: 0 every file read in full, no transcode and no suspect; else the sum of\n"
    "1 a track assessed transcode, 2 a file could not be opened or read in full, 4 a track\n"
    "assessed suspect; 64 usage error; 71 not enough memory; 74 the results could not be\n"
    "written, or the results store cannot be used; 130 interrupted.\n"
    "The results store is listed without a scan by: tonarium-scan query --help";

// What to check and how: the paths, the mode, the jobs.
void add_scan_options(CLI::App& app, ScanOptions& o)
{
    app.add_option("PATH", o.paths, "files and folders to scan");
    app.add_option("--files-from", o.files_from,
                   "read further paths from FILE ('-' for standard input), one per line, or\n"
                   "separated by NUL characters when the list holds any (find -print0)")
        ->type_name("FILE");
    app.add_option("-m,--mode", o.detect_mode,
                   "detect mode S: after each analysed block of 8192 samples, skip S x 4096\n"
                   "frames. 0 analyses everything: the model's full figures, slowest")
        ->type_name("S")
        ->check(CLI::Range(0, 40))
        ->capture_default_str();
    app.add_option("-j,--jobs", o.jobs,
                   "tracks analysed at once (default, and 0: the number of cores); with fewer\n"
                   "tracks than jobs, the spare jobs share the blocks of the tracks in hand")
        ->type_name("N")
        ->check(CLI::Range(0u, 1024u));
}

// Where the results go and what they show.
void add_output_options(CLI::App& app, ScanOptions& o, std::string& format)
{
    app.add_option("--format", format, "text (default), json (JSON Lines) or csv")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json", "csv"}));
    app.add_option("-o,--output", o.output, "write the results to FILE instead of standard output")
        ->type_name("FILE");
    app.add_option("--spectrogram", o.spectrogram,
                   "write a spectrogram picture (PNG) of every checked track below DIR, in\n"
                   "the folders the tracks are in below their PATH, and an album.png contact\n"
                   "sheet per album")
        ->type_name("DIR");
    app.add_option("--report", o.report,
                   "write DIR/index.html, an HTML report of the scan to open in a browser,\n"
                   "with the pictures in DIR too unless --spectrogram names another folder;\n"
                   "'tonarium-scan report --from FILE DIR' writes one from saved --format json")
        ->type_name("DIR");
    app.add_flag("-q,--quiet", o.quiet,
                 "no progress bar, no legend line, and no closing summary on standard error");
    app.add_flag("-v,--verbose", o.verbose,
                 "below each text line, its path, the evidence in numbers (the trace score,\n"
                 "the spectral model's verdict and figures) and the notes");
    app.add_flag("--problems", o.problems,
                 "write only the tracks that are not genuine (lossy files left out too);\n"
                 "album lines and the summary still count every track");
}

// The results store and the album images.
void add_store_options(CLI::App& app, ScanOptions& o)
{
    app.add_flag("--no-store", o.no_store, "neither read nor keep records in the results store");
    app.add_flag("--no-cue", o.no_cue,
                 "check album images whole: read no cue sheet, beside them or in them");
    app.add_option("--store", o.store,
                   "the results store (default: $XDG_CACHE_HOME/tonarium/results.sqlite)")
        ->type_name("FILE");
    app.add_flag("--rescan", o.rescan,
                 "check every file again, even those the store has a current record of, and\n"
                 "keep the new records");
    app.add_flag("--prune", o.prune,
                 "forget the stored records of files that no longer exist, below the PATHs\n"
                 "given (after their scan), or everywhere when none is given");
}

// The options that the parser takes but cannot check: their combinations.
std::optional<std::string> refused_options(const ScanOptions& o)
{
    if (o.no_store && (!o.store.empty() || o.rescan || o.prune))
        return "--no-store cannot go with --store, --rescan or --prune";
    if (o.paths.empty() && o.files_from.empty() && !o.prune)
        return "nothing to scan: give a PATH or --files-from FILE";
    return std::nullopt;
}

}  // namespace

ParsedCommandLine parse_scan_command_line(const std::vector<std::string>& args,
                                          unsigned default_jobs)
{
    ParsedCommandLine parsed;
    ScanOptions& o = parsed.options;
    o.jobs = std::max(1u, default_jobs);
    std::string format = "text";
    CLI::App app(description, "tonarium-scan");
    app.footer(footer);
    app.set_version_flag("--version", scan_version_text);
    add_scan_options(app, o);
    add_output_options(app, o, format);
    add_store_options(app, o);
    ParsedWords words = parse_words(app, args, "tonarium-scan");
    if (words.action != ParseAction::run) {
        parsed.action = words.action;
        parsed.text = std::move(words.text);
        return parsed;
    }
    if (o.jobs == 0)
        o.jobs = std::max(1u, default_jobs);
    o.format = format == "json"  ? OutputFormat::json
               : format == "csv" ? OutputFormat::csv
                                 : OutputFormat::text;
    // The page shows each track's picture: they go beside it unless asked elsewhere.
    if (!o.report.empty() && o.spectrogram.empty())
        o.spectrogram = o.report;
    if (const std::optional<std::string> refusal = refused_options(o)) {
        words = usage_error("tonarium-scan", *refusal);
        parsed.action = words.action;
        parsed.text = std::move(words.text);
    }
    return parsed;
}

}  // namespace tonarium
