// Ctrl-C or SIGTERM in the middle of a track: the scan stops without waiting for the
// track's end, the records finished before are all there and whole, the
// summary says the scan was cut short, and the status says so too.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

std::string text_of(const std::string& path)
{
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Whether the process still has a handler for `signal` (its SigCgt mask).
bool catches(pid_t pid, int signal)
{
    std::istringstream status(text_of("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return (caught >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

TEST(ScanInterrupt, StopsInsideATrackAndKeepsTheRecordsBefore)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string first = dir.file("01.wav");
        const std::string never = dir.file("03.wav");
        WavLayout stereo;
        write_file(first, make_wav(stereo, white_noise(2, 44100, 9000.0, 1)));
        write_file(never, make_wav(stereo, white_noise(2, 44100, 9000.0, 2)));

        // The second track is standard input, a pipe that only the test feeds,
        // and only after the signal: the scan waits on it with nothing to read.
        ChildPlan plan;
        plan.argv = {TONARIUM_SCAN_EXECUTABLE, "--format", "json", "-j1", first, "-", never};
        plan.input = Input::pipe;
        // A WAV stream that claims far more samples than will ever come.
        WavLayout streaming;
        streaming.data_size = 0x7FFFFF00;
        plan.bytes = make_wav(streaming, {});
        const Bytes noise = make_wav(stereo, white_noise(2, 16384, 9000.0, 3));
        plan.bytes.insert(plan.bytes.end(), noise.begin() + 44, noise.end());
        RunningChild scan = start_child(plan);

        // The first record is written before the second track is opened.
        while (text_of(scan.out_path).find("01.wav") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // The test goes on only once the scanner has taken the signal (its
        // handler is reset then, and the kernel stops listing SIGINT as caught);
        // then the track's bytes come, until the scanner lets go of the pipe.
        ASSERT_EQ(kill(scan.pid, signal), 0);
        while (catches(scan.pid, signal))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        const ToolRun run = finish_child(scan);
        EXPECT_EQ(run.signal, 0) << "killed by the signal instead of stopping on it";
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(run.err, "tonarium-scan: interrupted after 1 of 3 tracks\n");

        std::vector<nlohmann::json> records;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            records.push_back(nlohmann::json::parse(line));
        ASSERT_EQ(records.size(), 2u) << run.out;
        EXPECT_EQ(records[0].at("path"), first);
        EXPECT_EQ(records[0].at("verdict"), "cdda");
        // No album record: the album was not finished.
        EXPECT_EQ(records[1].at("type"), "summary");
        EXPECT_EQ(records[1].at("interrupted"), true);
        EXPECT_EQ(records[1].at("tracks"), 1);
        EXPECT_EQ(records[1].at("planned"), 3);
        EXPECT_EQ(records[1].at("albums"), 0);
    }
}

}  // namespace
}  // namespace tonarium::test
