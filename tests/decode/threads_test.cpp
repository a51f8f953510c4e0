// Tracks are decoded on all cores at once: each input keeps to itself, and
// neither the decoders nor FFmpeg's logging print anything.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "decode_fixture.h"
#include "support/captured_output.h"

namespace tonarium::test {
namespace {

TEST(Threads, TracksDecodedAtOnceGiveWhatEachGivesAlone)
{
    TempDir dir;
    constexpr int tracks = 6;
    std::vector<std::string> paths;
    std::vector<std::vector<std::int16_t>> expected;
    const char* const commands[] = {
        "flac -s -f -o {out} {in}",
        "ffmpeg -nostdin -v error -y -i {in} -c:a wavpack -frame_size 4096 {out}",
        "ffmpeg -nostdin -v error -y -i {in} -c:a alac {out}"};
    const char* const extensions[] = {".flac", ".wv", ".m4a"};
    for (int t = 0; t < tracks; ++t) {
        expected.push_back(
            white_noise(2, 40000 + 1000 * t, 15000.0, static_cast<std::uint32_t>(100 + t)));
        const std::string wav = dir.file(std::to_string(t) + "-track.wav");
        write_file(wav, pcm_wav(PcmFormat{}, integer_samples(widen(expected.back()), 2)));
        const std::string out = dir.file(std::to_string(t) + "-track" + extensions[t % 3]);
        std::string line = commands[t % 3];
        line.replace(line.find("{in}"), 4, shell_quoted(wav));
        line.replace(line.find("{out}"), 5, shell_quoted(out));
        run(line);
        paths.push_back(out);
    }

    std::vector<Decoded> results(tracks);
    std::vector<std::string> errors(tracks);
    std::vector<std::thread> threads;
    for (int t = 0; t < tracks; ++t)
        threads.emplace_back([&, t] {
            try {
                // Odd read sizes so the threads interleave their calls.
                results[static_cast<std::size_t>(t)] = decode_file(
                    paths[static_cast<std::size_t>(t)], 1000 + 7 * static_cast<std::size_t>(t));
            } catch (const std::exception& e) {
                errors[static_cast<std::size_t>(t)] = e.what();
            }
        });
    for (auto& thread : threads)
        thread.join();

    for (std::size_t t = 0; t < tracks; ++t) {
        EXPECT_EQ(errors[t], "") << paths[t];
        EXPECT_EQ(results[t].samples, expected[t]) << paths[t];
        EXPECT_EQ(results[t].report.errors, 0) << paths[t];
    }
}

TEST(Threads, DamagedAndRefusedFilesPrintNothing)
{
    TempDir dir;
    const std::string wav = dir.file("a.wav");
    write_file(wav,
               pcm_wav(PcmFormat{}, integer_samples(widen(white_noise(2, 30000, 20000.0, 9)), 2)));
    const std::string flac = dir.file("a.flac");
    run("flac -s -f -o " + shell_quoted(flac) + " " + shell_quoted(wav));
    Bytes bytes = read_file(flac);
    bytes[bytes.size() / 2] ^= 0x10;
    bytes.resize(bytes.size() * 3 / 4);
    write_file(flac, bytes);
    const std::string text = dir.file("a.txt");
    write_file(text, Bytes(100, 'x'));

    CapturedOutput captured;
    const Decoded decoded = decode_file(flac);
    const auto refused = open_decoded(text);
    const std::string out = captured.out();
    const std::string err = captured.err();

    EXPECT_GE(decoded.report.errors, 1);
    EXPECT_FALSE(refused);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace tonarium::test
