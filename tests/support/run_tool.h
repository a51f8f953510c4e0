// Runs the built executable as a user would and captures everything it says.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace tonarium::test {

// Output to files, no deadline; stdin_path empty: standard input is /dev/null.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& stdin_path = {});

// The banner that opens every run.
extern const char* const banner;
// The usage text, banner not included.
extern const char* const usage_text;

}  // namespace tonarium::test
