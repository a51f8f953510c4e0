// The scanner's exit statuses. The findings that need a look, a transcode,
// a file that could not be read in full and a suspect track, are separate
// bits, so a script can test each one and a run with several says so.
#pragma once

namespace tonarium {

constexpr int exit_clean = 0;         // every file read in full, none suspect
constexpr int exit_transcode_found = 1;  // bit: at least one track assessed transcode
constexpr int exit_unreadable = 2;    // bit: at least one file could not be opened or read in full
constexpr int exit_suspect_found = 4;  // bit: at least one track assessed suspect
constexpr int exit_usage = 64;        // the command line could not be understood
constexpr int exit_no_memory = 71;      // not even one analysis workspace could be had
constexpr int exit_output_failed = 74;  // the results could not be written
constexpr int exit_interrupted = 130;   // stopped by Ctrl-C (SIGINT) or SIGTERM

}  // namespace tonarium
