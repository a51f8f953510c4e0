#include "support/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/wav_writer.h"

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

static std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun run_tool(const std::vector<std::string>& args, const std::string& stdin_path)
{
    TempDir capture;
    const std::string out_path = capture.file("stdout");
    const std::string err_path = capture.file("stderr");

    std::vector<char*> argv;
    std::string program = TONARIUM_EXECUTABLE;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    ToolRun run;
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

}  // namespace tonarium::test
