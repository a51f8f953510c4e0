// The whole run of tonarium-scan: command line, file list, the tracks on all
// cores, records in input order, album and summary conclusions, exit status.
#pragma once

#include <atomic>
#include <cstdio>

#include "scan/scan_options.h"

namespace tonarium {

// Returns the exit status (record/exit_status.h).
int run_scan(int argc, const char* const* argv);

// The same scan for a program that embeds the scanner (the Python module):
// the records go to `out`, which is flushed and left open (options.output is
// not used), and `stop` ends the run as Ctrl-C does, without taking over the
// process's signals. Messages go to standard error, but for the one that a
// stopped run was interrupted: the caller stopped it. Returns the exit status.
int scan_collection(const ScanOptions& options, std::FILE* out, const std::atomic<bool>& stop);

}  // namespace tonarium
