// Runs the built executable the way hostile surroundings would (through the
// shared runner of support/child_process.h): fed through a real pipe or a
// named FIFO that the test writes while the tool reads, with standard input
// closed, or with a small limit on open files. A run that takes longer than
// its deadline is killed, so a hang fails the test instead of stalling the
// suite.
#pragma once

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {

enum class Feed {
    dev_null,      // standard input is /dev/null
    stdin_pipe,    // `bytes` are written into a pipe on standard input, then it is closed
    fifo,          // `bytes` are written into the FIFO at fifo_path, which the tool opens by name
    closed_stdin,  // the tool starts with file descriptor 0 closed
};

struct Launch {
    std::vector<std::string> args;
    Feed feed = Feed::dev_null;
    Bytes bytes;
    std::string fifo_path;
    int max_open_files = 0;  // RLIMIT_NOFILE of the tool; 0 keeps the test's own
    int deadline_seconds = 60;
};

// status is 128 + the signal number when the tool was killed, 128 + SIGKILL
// when it overran its deadline.
ToolRun launch(const Launch& how);

}  // namespace tonarium::test
