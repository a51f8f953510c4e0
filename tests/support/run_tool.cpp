#include "support/run_tool.h"

namespace tonarium::test {

const char* const banner =
    "Tonarium: CD records authenticity detector, version 0.8\n"
    "Written by the Tonarium developers.\n"
    "Tells genuine CD audio from audio decoded from a lossy MPEG stream.\n";

const char* const usage_text =
    "------------------------------------------------------------\n"
    "Usage:\tTonarium [commands/options] (track.wav|*.wav)\n"
    "------------------------------------------------------------\n"
    "commands:\n"
    "------------------------------------------------------------\n"
    "\t--\tread data from stdin\n"
    "\t-d\tsummary conclusion for set of tracks\n"
    "\t-v\tverbose mode\n"
    "\t-h\tthis help\n"
    "------------------------------------------------------------\n"
    "options:\n"
    "------------------------------------------------------------\n"
    "\t-mS\tdetect mode S=[0..40], default 8\n"
    "\t\t0 - slow and most accurate\n"
    "\t\t40 - fast, but less accurate\n"
    "------------------------------------------------------------\n"
    "Documentation and sources:\tthe Tonarium project's README\n"
    "\n";

ToolRun run_tool(const std::vector<std::string>& args, const std::string& stdin_path)
{
    ChildPlan plan;
    plan.argv.emplace_back(TONARIUM_EXECUTABLE);
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    if (!stdin_path.empty()) {
        plan.input = Input::file;
        plan.input_path = stdin_path;
    }
    return run_child(plan);
}

}  // namespace tonarium::test
