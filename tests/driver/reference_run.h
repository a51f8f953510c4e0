// What a complete run of the tool must print, put together in-process from
// the libraries the executable is built from, track by track, in the order the
// track loop runs them. The end-to-end tests compare the executable's standard
// output and standard error with it byte for byte, verdicts included.
#pragma once

#include <string>
#include <vector>

namespace tonarium::test {

struct ReferenceOptions {
    int detect_mode = 8;
    bool verbose = false;
    bool summary = false;
};

struct ReferenceRun {
    std::string out;
    std::string err;
};

// A run over named tracks that all read without error: banner, each track's
// "Processing file" line and report, and with `summary` the set conclusion.
// The reader's block buffer starts zero-filled, as in a new process.
ReferenceRun reference_run(const std::vector<std::string>& tracks, const ReferenceOptions& options);

// A run with "--" over the file put on standard input: no set conclusion.
ReferenceRun reference_stdin_run(const std::string& stdin_path, const ReferenceOptions& options);

}  // namespace tonarium::test
