// The command line: flags, the detect mode and the list of tracks.
#pragma once

#include <string>
#include <vector>

namespace tonarium {

struct Options {
    bool verbose = false;             // -v: the eight measurements before each verdict
    bool summary = false;             // -d: a conclusion over the whole set of tracks
    int detect_mode = 8;              // -mS: 4096 * S frames skipped after each analysed block
    bool read_from_stdin = false;     // --: one track from standard input
    std::vector<std::string> tracks;  // file names in command-line order
};

enum class ParseOutcome {
    run,         // options and tracks are complete
    show_usage,  // the usage text ends the run with status 0
};

// Scans argv[1..argc-1]. An argument starting with '-' is an option decided
// by its second character alone; anything else is a file name. Stops at the
// first argument that calls for the usage text.
ParseOutcome parse_command_line(int argc, const char* const* argv, Options& options);

// Appends a file name to the track list.
void append_track(Options& options, const char* name);

}  // namespace tonarium
