// The scanner's command line: every option and its default in one record,
// filled by a parse function that a test can call with a list of words.
#pragma once

#include <string>
#include <vector>

#include "scan/command_line.h"

namespace tonarium {

enum class OutputFormat { text, json, csv };

struct ScanOptions {
    std::vector<std::string> paths;  // files and folders, in command-line order
    std::string files_from;          // a list of paths, "-" for standard input; empty: none
    int detect_mode = 8;             // 0..40: 4096 * S frames skipped after each analysed block
    unsigned jobs = 1;               // tracks analysed at once
    OutputFormat format = OutputFormat::text;
    std::string output;       // results file; empty: standard output
    bool quiet = false;       // no progress bar, legend or closing summary
    bool verbose = false;     // the evidence in numbers below each text line
    bool problems = false;    // only the tracks that are not genuine (nor lossy)
    std::string spectrogram;  // folder for the pictures; empty: none drawn
    std::string report;       // folder for index.html, the HTML report; empty: none
    // The results store (scan/scan_store.h): its file, empty for the default
    // place; none at all; every file checked again; records of files that
    // are gone forgotten.
    std::string store;
    bool no_store = false;
    bool no_cue = false;  // album images are checked whole, their cue sheets unread
    bool rescan = false;
    bool prune = false;
};

struct ParsedCommandLine {
    ParseAction action = ParseAction::run;
    ScanOptions options;
    std::string text;
};

// `args` excludes the program name. `default_jobs` is what -j means when not
// given (the number of cores).
ParsedCommandLine parse_scan_command_line(const std::vector<std::string>& args,
                                          unsigned default_jobs);

}  // namespace tonarium
