// Running tonarium-scan, tonarium and the encoders as a user would, and
// reading what tonarium prints, for the scanner's end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace tonarium::test {

using ScanToolRun = ToolRun;

struct Terminals {
    bool out = false;              // standard output on a pseudo-terminal instead of a pipe
    bool err = false;              // the same for standard error
    unsigned short columns = 100;  // the terminals' width
};

// Runs the built tonarium-scan with `args`; `environment` entries
// ("NAME=value") are added to the test's own, replacing its entries of the
// same names, and NO_COLOR is removed unless given there. Standard input is
// `stdin_path`, or /dev/null when empty.
ScanToolRun run_scan_tool(const std::vector<std::string>& args, const Terminals& terminals = {},
                          const std::vector<std::string>& environment = {},
                          const std::string& stdin_path = {});

// Runs a shell command line and fails the test when it fails.
void shell(const std::string& command);

// A path quoted for the shell.
std::string quoted(const std::string& path);

// What `tonarium -v` printed for one track: the eight measurements exactly as
// printed ("%e"), and the verdict line.
struct ToolReport {
    std::vector<std::string> measurements;  // hi-boundary ... second order smoothness
    std::string verdict;                    // "cdda", "mpeg" or "unknown"
    int percent = -1;                       // -1 for unknown
};

// Runs `tonarium -v -m<mode>` on one WAV file.
ToolReport tonarium_report(const std::string& wav, int mode);

// Runs `tonarium -d -m<mode>` on the WAV files and returns the set
// conclusion as {verdict, percent}.
std::pair<std::string, int> tonarium_set_conclusion(const std::vector<std::string>& wavs, int mode);

// A double formatted as tonarium's "%e" prints it.
std::string printed(double value);

}  // namespace tonarium::test
