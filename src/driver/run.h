// The whole run of the tool: banner, command line, every track, conclusion.
#pragma once

namespace tonarium {

// Returns the exit status; fatal input errors end the process from inside.
int run_tonarium(int argc, const char* const* argv);

}  // namespace tonarium
