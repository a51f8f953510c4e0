// Runs a built program as a user, a shell or hostile surroundings would:
// standard input from a file, a pipe or a named FIFO the test writes while
// the program reads, or closed; the output to files, pipes or terminals; the
// environment and the limit on open files changed; a deadline after which
// the program is killed, so a hang fails the test instead of stalling the
// suite. Every end-to-end test starts its programs here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/wav_writer.h"

namespace tonarium::test {

struct ToolRun {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    int signal = 0;   // the signal that ended the program; 0 when it exited
};

enum class Input {
    dev_null,  // standard input is /dev/null
    file,      // standard input is the file at input_path
    pipe,      // `bytes` are written into a pipe on standard input, then it is closed
    fifo,      // `bytes` are written into the FIFO at input_path, which the program opens by name
    closed,    // the program starts with file descriptor 0 closed
};

enum class Output {
    file,      // a regular file, readable while the program runs (RunningChild::out_path)
    pipe,      // a pipe the test drains
    terminal,  // a pseudo-terminal of 100 x 30, so that isatty() is true
};

struct ChildPlan {
    std::vector<std::string> argv;  // argv[0] is the program's path
    Input input = Input::dev_null;
    std::string input_path;
    Bytes bytes;
    Output out = Output::file;
    Output err = Output::file;
    // "NAME=value", added to the test's own. XDG_CACHE_HOME, unless given
    // here, is an empty folder of this run's own (no results store is shared).
    std::vector<std::string> environment;
    std::vector<std::string> unset;         // names taken out of the test's own environment
    int max_open_files = 0;                 // RLIMIT_NOFILE of the program; 0 keeps the test's own
    int deadline_seconds = 0;               // 0: wait as long as it takes
    unsigned short terminal_columns = 100;  // the width of an Output::terminal
};

// A started program whose end has not been collected.
struct RunningChild {
    ChildPlan plan;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;  // the deadline counts from here
    std::unique_ptr<TempDir> capture;               // the output files, for Output::file
    std::string out_path;                           // empty unless plan.out is Output::file
    std::string err_path;
    int out_fd = -1;  // the test's end of a pipe or terminal; -1 for a file
    int err_fd = -1;
    int stdin_fd = -1;  // the test's end of Input::pipe
};

// Starts the program; throws when it cannot.
RunningChild start_child(const ChildPlan& plan);

// Sends `signal` and waits until the program has ended of it (or of
// anything else), leaving the end for finish_child. A signal is taken only
// when the program is next scheduled: until then its standard input must stay
// as it is, or the end of a pipe could end a read before the signal does.
void kill_and_wait(const RunningChild& child, int signal);

// Feeds standard input, collects the output, waits for the end (killing the
// program with SIGKILL once its deadline has passed) and says how it ended.
ToolRun finish_child(RunningChild& child);

ToolRun run_child(const ChildPlan& plan);

}  // namespace tonarium::test
