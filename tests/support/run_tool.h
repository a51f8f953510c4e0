// Runs the built executable as a user would and captures everything it says.
#pragma once

#include <string>
#include <vector>

namespace tonarium::test {

struct ToolRun {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; 128 + signal number when killed by a signal
};

// stdin_path empty: standard input is /dev/null.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& stdin_path = {});

// The banner that opens every run.
extern const char* const banner;
// The usage text, banner not included.
extern const char* const usage_text;

}  // namespace tonarium::test
