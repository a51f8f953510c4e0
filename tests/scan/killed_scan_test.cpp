// A scan killed outright (SIGKILL: no handler runs, no buffer is flushed at
// exit) keeps every record it had finished: each is written and flushed as
// soon as the records before it are out, not at the end.
//
// The files end with standard input, a pipe that nobody writes, so the scan
// waits on it for ever once the tracks before it are done; the test waits
// for their records to appear in the -o file, kills the scan, and reads them
// back.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

extern char** environ;

namespace tonarium::test {
namespace {

std::vector<std::string> lines_in(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The complete lines of the file so far (a last line without its newline
// is still being written).
std::size_t whole_lines_in(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The records so far: complete lines, or for the text output the first
// lines of its track records (a track's further lines start with spaces,
// the legend's with '#'), each written whole with the lines that follow it.
std::vector<std::string> records_in(const std::string& path, bool text)
{
    std::vector<std::string> records;
    for (std::string& line : lines_in(path))
        if (!text || (!line.empty() && line[0] != ' ' && line[0] != '#'))
            records.push_back(std::move(line));
    return records;
}

// Standard input is `input`, the rest /dev/null.
pid_t start_scan(std::vector<std::string> args, int input)
{
    args.insert(args.begin(), TONARIUM_SCAN_EXECUTABLE);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(input, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    return pid;
}

TEST(KilledScan, KeepsEveryRecordItHadFinished)
{
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir.file("track-" + std::to_string(i) + ".wav"));
        write_file(files.back(), make_wav({}, lowpassed_noise(2, 20000, 9000.0, 19000.0,
                                                              static_cast<std::uint32_t>(i + 1))));
    }
    int stalled[2];
    ASSERT_EQ(pipe2(stalled, O_CLOEXEC), 0);

    for (const char* format : {"json", "csv", "text"}) {
        SCOPED_TRACE(format);
        const std::string out = dir.file(std::string("records.") + format);
        std::vector<std::string> args{"--no-store", "-j",   "2",  "-m", "0",
                                      "--format",   format, "-o", out};
        args.insert(args.end(), files.begin(), files.end());
        args.push_back("-");
        const pid_t pid = start_scan(args, stalled[0]);
        ASSERT_GT(pid, 0);
        // The CSV header is a line of its own.
        const bool text = std::string(format) == "text";
        const std::size_t wanted = files.size() + (std::string(format) == "csv" ? 1 : 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((whole_lines_in(out) == 0 || records_in(out, text).size() < wanted) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the scan ended before it was killed";

        const std::vector<std::string> lines = records_in(out, text);
        ASSERT_EQ(lines.size(), wanted)
            << "records lost or still unwritten when the scan was killed";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& line = lines[lines.size() - files.size() + i];
            if (std::string(format) == "json") {
                const nlohmann::json track = nlohmann::json::parse(line);
                EXPECT_EQ(track["type"], "track");
                EXPECT_EQ(track["path"], files[i]);
                EXPECT_TRUE(track["traces"].is_object()) << line;
            } else {
                EXPECT_NE(line.find(std::filesystem::path(files[i]).filename().string()),
                          std::string::npos)
                    << line;
            }
        }
    }
    close(stalled[0]);
    close(stalled[1]);
}

}  // namespace
}  // namespace tonarium::test
