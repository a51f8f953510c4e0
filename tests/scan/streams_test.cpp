// Streams and files that are not regular: a stream handed over on the
// command line ("-" for standard input, /dev/fd/N of a shell's process
// substitution) is read whatever it is, and gets the record the same bytes
// get as a file; anything else that is not a regular file (a named pipe, a
// device), by name or through a link, gets an error record at once, and
// the scan goes on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

std::vector<json> stream_tracks(const std::string& out)
{
    std::vector<json> tracks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (json object = json::parse(line); object["type"] == "track")
            tracks.push_back(std::move(object));
    return tracks;
}

json stripped_of_path(json track)
{
    track.erase("path");
    track.erase("album");
    return track;
}

TEST(ScanStreams, AStreamGetsTheRecordItsBytesGetAsAFile)
{
    TempDir dir;
    const std::string source = dir.file("source.wav");
    write_file(source, make_wav({}, lowpassed_noise(2, 30000, 9000.0, 19000.0, 7)));
    // WavPack's hybrid check reads the file's first block header itself: from
    // a pipe, it must read what FFmpeg was given, not the pipe again.
    for (const char* format : {"wav", "flac", "wv"}) {
        SCOPED_TRACE(format);
        const std::string file = dir.file(std::string("track.") + format);
        shell("ffmpeg -nostdin -v error -y -i " + test::quoted(source) + " " + test::quoted(file));
        const std::vector<json> by_name =
            stream_tracks(run_scan_tool({"--no-store", "--format", "json", file}).out);
        ASSERT_EQ(by_name.size(), 1u);

        ChildPlan plan;
        plan.argv = {TONARIUM_SCAN_EXECUTABLE, "--no-store", "--format", "json", "-"};
        plan.input = Input::pipe;
        plan.bytes = read_file(file);
        const ToolRun piped = run_child(plan);
        const std::vector<json> streamed = stream_tracks(piped.out);
        ASSERT_EQ(streamed.size(), 1u) << piped.err;
        EXPECT_EQ(streamed[0]["path"], "-");
        // A pipe may state no length, by which the trace search spreads its
        // excerpts; the model reads the same samples.
        json expected = stripped_of_path(by_name[0]);
        json got = stripped_of_path(streamed[0]);
        EXPECT_EQ(got["assessment"], expected["assessment"]) << got;
        EXPECT_EQ(got["measurements"], expected["measurements"]);
        EXPECT_EQ(got["complete"], true) << got;
        EXPECT_EQ(piped.status, run_scan_tool({"--no-store", "-q", file}).status);

        // Standard input through its names, as a shell's redirection gives it.
        const ScanToolRun redirected =
            run_scan_tool({"--no-store", "--format", "json", "/dev/stdin"}, {}, {}, file);
        const std::vector<json> from_stdin = stream_tracks(redirected.out);
        ASSERT_EQ(from_stdin.size(), 1u) << redirected.err;
        EXPECT_EQ(stripped_of_path(from_stdin[0]), expected);
    }
}

TEST(ScanStreams, WhatIsNotARegularFileGetsAnErrorRecordAndTheScanGoesOn)
{
    TempDir dir;
    const std::string good = dir.file("01.wav");
    write_file(good, make_wav({}, lowpassed_noise(2, 30000, 9000.0, 19000.0, 8)));
    const std::string pipe = dir.file("02.flac");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string link = dir.file("03.flac");
    std::filesystem::create_symlink("/dev/zero", link);
    const std::string last = dir.file("04.wav");
    std::filesystem::copy_file(good, last);
    const std::string list = dir.file("list");
    const std::string listed = pipe + "\n";
    write_file(list, Bytes(listed.begin(), listed.end()));

    // On the command line, through a link, and in a --files-from list. A
    // named pipe by name is not a stream handed over: nobody may ever write it.
    const ScanToolRun run = run_scan_tool({"--no-store", "--format", "json", "-j", "2", good, pipe,
                                           link, last, "--files-from", list});
    const std::vector<json> tracks = stream_tracks(run.out);
    ASSERT_EQ(tracks.size(), 4u) << run.out << run.err;  // the listed pipe is named twice
    EXPECT_EQ(tracks[1]["error"],
              "cannot open: a named pipe, not a regular file: only regular files are read by name");
    EXPECT_EQ(
        tracks[2]["error"],
        "cannot open: a character device, not a regular file: only regular files are read by name");
    EXPECT_EQ(stripped_of_path(tracks[0]), stripped_of_path(tracks[3]));
    EXPECT_EQ(run.status, 6);  // the errors, and 01 suspect (a wall over bare rounding)
}

// Whether a thread of the process waits in poll(2): the scanner's reader
// waits so on a stream, with the file already in hand. A count of the
// process's descriptors to the pipe cannot tell, as the forked test's own
// end of it may still be open in the child when it starts.
bool a_thread_polls(pid_t pid)
{
#if defined(__x86_64__)
    constexpr const char* poll_calls[] = {"7 ", "271 "};  // poll, ppoll
#else
    constexpr const char* poll_calls[] = {"73 "};  // ppoll
#endif
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "syscall");
        std::string line;
        std::getline(in, line);
        for (const char* call : poll_calls)
            if (line.rfind(call, 0) == 0)
                return true;
    }
    return false;
}

TEST(ScanStreams, AFatalSignalNamesTheFileInHand)
{
    // The scan waits on standard input, a pipe nobody writes; once a thread
    // of it polls the pipe, the file is in hand.
    ChildPlan plan;
    plan.argv = {TONARIUM_SCAN_EXECUTABLE, "--no-store", "-q", "-j1", "-"};
    plan.input = Input::pipe;
    RunningChild scan = start_child(plan);
    const auto program = std::filesystem::canonical(TONARIUM_SCAN_EXECUTABLE);
    const std::string exe = "/proc/" + std::to_string(scan.pid) + "/exe";
    std::error_code error;
    // Seen polling twice, 20 ms apart: the wait is the steady one on the
    // stream, not a passing state of the start.
    for (int seen = 0; seen < 2;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(seen == 0 ? 5 : 20));
        const bool polls =
            std::filesystem::read_symlink(exe, error) == program && a_thread_polls(scan.pid);
        seen = polls ? seen + 1 : 0;
    }
    // Its standard input stays open until the signal is taken, so the read
    // is still the one in hand.
    kill_and_wait(scan, SIGABRT);
    const ToolRun run = finish_child(scan);
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_EQ(run.err, "tonarium-scan: SIGABRT while reading\n  -\n");
}

}  // namespace
}  // namespace tonarium::test
