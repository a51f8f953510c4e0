#include "support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tonarium::test {

namespace {

using Clock = std::chrono::steady_clock;

// One end for the test, one to hand to the program: a pipe, or a
// pseudo-terminal. Both are closed on exec, so the program holds only the
// copy it is given as 1 or 2.
struct Channel {
    int test_end = -1;
    int child_end = -1;
};

Channel open_channel(Output kind, unsigned short columns)
{
    Channel channel;
    if (kind == Output::terminal) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 30;
        if (openpty(&channel.test_end, &channel.child_end, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        fcntl(channel.test_end, F_SETFD, FD_CLOEXEC);
        fcntl(channel.child_end, F_SETFD, FD_CLOEXEC);
    } else if (kind == Output::pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        channel.test_end = ends[0];
        channel.child_end = ends[1];
    }
    return channel;
}

std::string name_of(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// The test's own environment without the names taken out or given anew,
// then the entries given.
std::vector<std::string> child_environment(const ChildPlan& plan)
{
    std::vector<std::string> dropped = plan.unset;
    for (const std::string& entry : plan.environment)
        dropped.push_back(name_of(entry));
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::find(dropped.begin(), dropped.end(), name_of(*entry)) == dropped.end())
            entries.emplace_back(*entry);
    entries.insert(entries.end(), plan.environment.begin(), plan.environment.end());
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Puts `fd` (or a new file at `path`) on descriptor `target`; false on failure.
bool place_output(const std::string& path, int fd, int target)
{
    if (fd < 0) {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const bool placed = dup2(fd, target) == target;
        close(fd);
        return placed;
    }
    return dup2(fd, target) == target;
}

// The program's side: never returns.
[[noreturn]] void become_program(const ChildPlan& plan, const RunningChild& child, int stdin_end,
                                 int out_end, int err_end, char* const* argv, char* const* envp)
{
    signal(SIGPIPE, SIG_DFL);
    if (!place_output(child.out_path, out_end, 1) || !place_output(child.err_path, err_end, 2))
        _exit(127);
    // Standard input last: with descriptor 0 closed, opening a file above
    // would have taken its place.
    switch (plan.input) {
    case Input::pipe:
        if (dup2(stdin_end, 0) != 0)
            _exit(127);
        break;
    case Input::closed:
        close(0);
        break;
    case Input::dev_null:
    case Input::fifo:
    case Input::file: {
        const char* path = plan.input == Input::file ? plan.input_path.c_str() : "/dev/null";
        const int in = open(path, O_RDONLY);
        if (in < 0 || dup2(in, 0) != 0)
            _exit(127);
        close(in);
        break;
    }
    }
    if (plan.max_open_files > 0) {
        const rlimit limit{static_cast<rlim_t>(plan.max_open_files),
                           static_cast<rlim_t>(plan.max_open_files)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(127);
    }
    execve(argv[0], argv, envp);
    _exit(127);
}

std::string text_of_file(const std::string& path)
{
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void close_end(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

RunningChild start_child(const ChildPlan& plan)
{
    if (plan.argv.empty())
        throw std::runtime_error("start_child: no program");
    RunningChild child;
    child.plan = plan;
    child.capture = std::make_unique<TempDir>();
    if (plan.out == Output::file)
        child.out_path = child.capture->file("stdout");
    if (plan.err == Output::file)
        child.err_path = child.capture->file("stderr");
    Channel out = open_channel(plan.out, plan.terminal_columns);
    Channel err = open_channel(plan.err, plan.terminal_columns);
    int stdin_ends[2] = {-1, -1};
    if (plan.input == Input::pipe && pipe2(stdin_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");

    std::vector<std::string> words = plan.argv;
    // tonarium-scan keeps its records in a store below XDG_CACHE_HOME and
    // reuses them: every program started here gets an empty cache of its
    // own, so no run sees another's records, unless the plan names one.
    ChildPlan isolated = plan;
    const bool names_cache =
        std::any_of(plan.environment.begin(), plan.environment.end(),
                    [](const std::string& entry) { return name_of(entry) == "XDG_CACHE_HOME"; });
    if (!names_cache)
        isolated.environment.push_back("XDG_CACHE_HOME=" + child.capture->file("cache"));
    std::vector<std::string> environment = child_environment(isolated);
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(environment);

    child.pid = fork();
    if (child.pid < 0)
        throw std::runtime_error("fork failed");
    if (child.pid == 0)
        become_program(plan, child, stdin_ends[0], out.child_end, err.child_end, argv.data(),
                       envp.data());
    child.started = Clock::now();
    close_end(out.child_end);
    close_end(err.child_end);
    close_end(stdin_ends[0]);
    child.out_fd = out.test_end;
    child.err_fd = err.test_end;
    child.stdin_fd = stdin_ends[1];
    if (child.stdin_fd >= 0)
        fcntl(child.stdin_fd, F_SETFL, O_NONBLOCK);
    return child;
}

void kill_and_wait(const RunningChild& child, int signal)
{
    if (kill(child.pid, signal) != 0)
        throw std::runtime_error(std::string("cannot send the signal: ") + std::strerror(errno));
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            throw std::runtime_error(std::string("cannot wait: ") + std::strerror(errno));
}

ToolRun finish_child(RunningChild& child)
{
    const ChildPlan& plan = child.plan;
    const bool has_deadline = plan.deadline_seconds > 0;
    const Clock::time_point deadline = child.started + std::chrono::seconds(plan.deadline_seconds);
    // A program may stop reading its input before the end, as the tool does
    // after a failed read: writing into its pipe must not kill the test.
    const auto old_sigpipe = signal(SIGPIPE, SIG_IGN);

    bool feeding = plan.input == Input::pipe || plan.input == Input::fifo;
    std::size_t written = 0;
    ToolRun run;
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    std::array<int*, 2> reading{&child.out_fd, &child.err_fd};
    bool ended = false;
    int wstatus = 0;
    for (;;) {
        if (!ended && waitpid(child.pid, &wstatus, WNOHANG) == child.pid)
            ended = true;
        if (!ended && has_deadline && Clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &wstatus, 0);
            ended = true;
        }
        // A FIFO opened for writing without a reader fails with ENXIO: try
        // again until the program has opened it.
        if (feeding && !ended && child.stdin_fd < 0) {
            child.stdin_fd = open(plan.input_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (child.stdin_fd < 0 && errno != ENXIO)
                throw std::runtime_error("cannot open FIFO " + plan.input_path + ": " +
                                         std::strerror(errno));
        }
        // Closing the writing end is the end of the input, also of an empty one.
        if (feeding && (ended || (child.stdin_fd >= 0 && written == plan.bytes.size()))) {
            close_end(child.stdin_fd);
            feeding = false;
        }

        std::vector<pollfd> watched;
        for (int* fd : reading)
            if (*fd >= 0)
                watched.push_back(pollfd{*fd, POLLIN, 0});
        if (feeding && child.stdin_fd >= 0)
            watched.push_back(pollfd{child.stdin_fd, POLLOUT, 0});
        if (watched.empty()) {
            if (ended)
                break;
            if (!has_deadline && !feeding) {
                waitpid(child.pid, &wstatus, 0);
                ended = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            continue;
        }
        if (poll(watched.data(), watched.size(), 10) <= 0)
            continue;
        for (const pollfd& p : watched) {
            if (p.revents == 0)
                continue;
            if (p.fd == child.stdin_fd) {
                const ssize_t n =
                    write(p.fd, plan.bytes.data() + written, plan.bytes.size() - written);
                if (n >= 0)
                    written += static_cast<std::size_t>(n);
                else if (errno != EAGAIN && errno != EINTR)
                    written = plan.bytes.size();  // the program stopped reading, as it may
                continue;
            }
            for (std::size_t i = 0; i < reading.size(); ++i) {
                if (p.fd != *reading[i])
                    continue;
                char buffer[4096];
                const ssize_t got = read(p.fd, buffer, sizeof buffer);
                // Nothing more comes at the end of a pipe, or with EIO once
                // the last holder of a terminal is gone.
                if (got > 0)
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                else if (got == 0 || errno != EINTR)
                    close_end(*reading[i]);
            }
        }
    }
    close_end(child.stdin_fd);
    signal(SIGPIPE, old_sigpipe);

    if (plan.out == Output::file)
        run.out = text_of_file(child.out_path);
    if (plan.err == Output::file)
        run.err = text_of_file(child.err_path);
    if (WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    } else {
        run.signal = WTERMSIG(wstatus);
        run.status = 128 + run.signal;
    }
    return run;
}

ToolRun run_child(const ChildPlan& plan)
{
    RunningChild child = start_child(plan);
    return finish_child(child);
}

}  // namespace tonarium::test
