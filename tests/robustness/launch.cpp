#include "launch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tonarium::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Child side: never returns.
[[noreturn]] void exec_tool(const Launch& how, int stdin_read_end, const std::string& out_path,
                            const std::string& err_path)
{
    signal(SIGPIPE, SIG_DFL);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0)
        _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    switch (how.feed) {
    case Feed::stdin_pipe:
        dup2(stdin_read_end, 0);
        close(stdin_read_end);
        break;
    case Feed::closed_stdin:
        close(0);
        break;
    case Feed::dev_null:
    case Feed::fifo: {
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0)
            _exit(127);
        dup2(in, 0);
        close(in);
        break;
    }
    }
    if (how.max_open_files > 0) {
        const rlimit limit{static_cast<rlim_t>(how.max_open_files),
                           static_cast<rlim_t>(how.max_open_files)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(127);
    }

    std::vector<std::string> copies;
    copies.emplace_back(TONARIUM_EXECUTABLE);
    copies.insert(copies.end(), how.args.begin(), how.args.end());
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

bool child_exited(pid_t pid, int& wstatus)
{
    return waitpid(pid, &wstatus, WNOHANG) == pid;
}

// Writes all bytes into fd (non-blocking) unless the reader goes away, the
// child ends or the deadline passes. Returns false when the child has ended
// (wstatus then holds its status).
bool write_all(int fd, const Bytes& bytes, pid_t pid, Clock::time_point deadline, int& wstatus)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (Clock::now() > deadline)
            return true;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) {
            if (child_exited(pid, wstatus))
                return false;
            continue;
        }
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return true;  // EPIPE: the tool stopped reading, as it may
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A FIFO opened for writing without a reader fails with ENXIO; retry until
// the tool has opened it, has ended, or the deadline has passed.
int open_fifo_for_writing(const std::string& path, pid_t pid, Clock::time_point deadline,
                          int& wstatus, bool& exited)
{
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENXIO)
            throw std::runtime_error("cannot open FIFO " + path + ": " + std::strerror(errno));
        if (child_exited(pid, wstatus)) {
            exited = true;
            return -1;
        }
        if (Clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

ToolRun launch(const Launch& how)
{
    // Writing into a pipe whose reader has exited must not kill the test.
    signal(SIGPIPE, SIG_IGN);

    TempDir capture;
    const std::string out_path = capture.file("stdout");
    const std::string err_path = capture.file("stderr");

    int pipe_ends[2] = {-1, -1};
    if (how.feed == Feed::stdin_pipe && pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        exec_tool(how, pipe_ends[0], out_path, err_path);

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(how.deadline_seconds);
    int wstatus = 0;
    bool exited = false;
    if (how.feed == Feed::stdin_pipe) {
        close(pipe_ends[0]);
        fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
        exited = !write_all(pipe_ends[1], how.bytes, pid, deadline, wstatus);
        close(pipe_ends[1]);
    } else if (how.feed == Feed::fifo) {
        const int fd = open_fifo_for_writing(how.fifo_path, pid, deadline, wstatus, exited);
        if (fd >= 0) {
            exited = !write_all(fd, how.bytes, pid, deadline, wstatus);
            close(fd);
        }
    }

    while (!exited) {
        if (child_exited(pid, wstatus))
            break;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    ToolRun run;
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

}  // namespace tonarium::test
