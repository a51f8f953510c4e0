// The scanner's exit statuses. The findings that need a look, a transcode,
// a file that could not be read in full and a suspect track, are separate
// bits, so a script can test each one and a run with several says so.
#pragma once

#include <array>

namespace tonarium {

// Plain enumerators, so a status is the int main returns.
enum ExitStatus : int {
    exit_clean = 0,            // every file read in full, none suspect
    exit_transcode_found = 1,  // bit: at least one track assessed transcode
    exit_unreadable = 2,       // bit: at least one file could not be opened or read in full
    exit_suspect_found = 4,    // bit: at least one track assessed suspect
    exit_usage = 64,           // the command line could not be understood
    exit_no_memory = 71,       // not even one analysis workspace could be had
    exit_output_failed = 74,   // the results could not be written
    exit_interrupted = 130,    // stopped by Ctrl-C (SIGINT) or SIGTERM
};

struct ExitStatusName {
    ExitStatus status;
    const char* name;  // as the Python module and the beets plugin know it: "transcode_found"
    bool bit;          // one of the findings' bits, which add up
};

inline constexpr std::array<ExitStatusName, 8> exit_status_table{{
    {exit_clean, "clean", false},
    {exit_transcode_found, "transcode_found", true},
    {exit_unreadable, "unreadable", true},
    {exit_suspect_found, "suspect_found", true},
    {exit_usage, "usage", false},
    {exit_no_memory, "no_memory", false},
    {exit_output_failed, "output_failed", false},
    {exit_interrupted, "interrupted", false},
}};

}  // namespace tonarium
