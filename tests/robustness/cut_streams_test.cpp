// Streams that cannot seek and that end anywhere: in the header, in a chunk
// header or body, in the fmt extension, inside a sample, inside a skip. The
// same bytes are given three ways, through a pipe on standard input, through
// a named FIFO and as a regular file, and all three must print the same
// report, progress and status: the pipe and the FIFO skip by reading and
// discarding, the file by seeking, and none of it may change what is said.
// The FIFO and the file are both named "stdin", so even the "Processing
// file" line must match the pipe's.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"
#include "tool_output.h"

namespace tonarium::test {
namespace {

constexpr std::size_t block_bytes = 16384;  // 8192 samples
constexpr std::size_t stereo_skip_m8 = 8 * 2 * 8192;

Bytes truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// A stereo track of low-passed noise with `data_bytes` bytes of samples
// (odd counts leave half a sample at the end).
Bytes stereo_track(std::size_t data_bytes, WavLayout layout = {})
{
    const int frames = static_cast<int>(data_bytes / 4 + 1);
    std::vector<std::int16_t> samples = lowpassed_noise(2, frames, 12000.0, 16000.0, 7);
    if (layout.data_size < 0)
        layout.data_size = static_cast<std::int64_t>(data_bytes);
    Bytes image = make_wav(layout, samples);
    return truncated(image, image.size() - samples.size() * 2 + data_bytes);
}

struct Case {
    const char* name;
    Bytes image;
    std::vector<std::string> options;
    int status;
    std::size_t progress_lines;  // analysed blocks
};

std::vector<Case> cases()
{
    const std::size_t header = 44;  // RIFF header, fmt chunk, data chunk header
    std::vector<Case> c;
    const Bytes whole = stereo_track(3 * block_bytes + 1000);
    c.push_back({"empty stream", Bytes{}, {"-m0"}, 1, 0});
    c.push_back({"ends in the RIFF header", truncated(whole, 20), {"-m0"}, 1, 0});
    c.push_back({"ends one byte short of the header", truncated(whole, 35), {"-m0"}, 1, 0});
    c.push_back({"ends after the header", truncated(whole, 36), {"-m0"}, 0, 0});
    c.push_back({"ends in the data chunk header", truncated(whole, 40), {"-m0"}, 0, 0});
    c.push_back({"ends after the data chunk header", truncated(whole, header), {"-m0"}, 0, 0});
    c.push_back({"ends inside a sample of the first block",
                 truncated(whole, header + 5001),
                 {"-m0"},
                 0,
                 1});
    c.push_back({"ends inside a sample of the fourth block", whole, {"-m0"}, 0, 4});
    {
        WavLayout l;
        l.fmt_size = 18;
        l.fmt_extra = {0, 0};
        c.push_back(
            {"ends in the fmt extension", truncated(stereo_track(100, l), 37), {"-m0"}, 0, 0});
    }
    {
        WavLayout l;
        l.before_data.push_back({"LIST", Bytes(1000, 'x')});
        const Bytes image = stereo_track(block_bytes, l);
        c.push_back({"ends in the body of a chunk before the data",
                     truncated(image, 36 + 8 + 300),
                     {"-m0"},
                     0,
                     0});
        c.push_back({"ends in the header of a chunk before the data",
                     truncated(image, 36 + 5),
                     {"-m0"},
                     0,
                     0});
    }
    {
        // Streaming writers and damaged files: a chunk or a format extension
        // that claims the rest of the 32-bit range swallows everything.
        WavLayout l;
        l.riff_size = 0xFFFFFFFF;
        l.before_data.push_back({"LIST", Bytes(16, 'x'), 0xFFFFFFFF});
        c.push_back({"a chunk of 0xFFFFFFFF bytes before the data",
                     stereo_track(block_bytes, l),
                     {"-m0"},
                     0,
                     0});
        WavLayout f;
        f.riff_size = 0xFFFFFFFF;
        f.fmt_size = 0xFFFFFFFF;
        c.push_back(
            {"a fmt chunk of 0xFFFFFFFF bytes", stereo_track(block_bytes, f), {"-m0"}, 0, 0});
    }
    // -m8 on stereo: one block, then a skip of 131072 bytes.
    c.push_back(
        {"-m8, ends inside the first skip", stereo_track(block_bytes + 1000), {"-m8"}, 0, 1});
    c.push_back({"-m8, ends exactly after the first skip",
                 stereo_track(block_bytes + stereo_skip_m8),
                 {"-m8"},
                 0,
                 1});
    c.push_back({"-m8, three whole blocks and the skips between them",
                 stereo_track(3 * block_bytes + 2 * stereo_skip_m8),
                 {"-m8"},
                 0,
                 3});
    c.push_back(
        {"-m40, ends inside the first skip", stereo_track(2 * block_bytes), {"-m40"}, 0, 1});
    return c;
}

TEST(CutStreams, PipeFifoAndFileGiveTheSameRunWhereverTheStreamEnds)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file_dir = dir.file("file");
        const std::string fifo_dir = dir.file("fifo");
        ASSERT_EQ(mkdir(file_dir.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(fifo_dir.c_str(), 0700), 0);
        const std::string file = file_dir + "/stdin";
        const std::string fifo = fifo_dir + "/stdin";
        write_file(file, c.image);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

        std::vector<std::string> by_name = c.options;
        by_name.push_back(file);
        const ToolRun from_file = run_tool(by_name);

        Launch pipe;
        pipe.args = c.options;
        pipe.args.push_back("--");
        pipe.feed = Feed::stdin_pipe;
        pipe.bytes = c.image;
        const ToolRun from_pipe = launch(pipe);

        Launch named_fifo;
        named_fifo.args = c.options;
        named_fifo.args.push_back(fifo);
        named_fifo.feed = Feed::fifo;
        named_fifo.bytes = c.image;
        named_fifo.fifo_path = fifo;
        const ToolRun from_fifo = launch(named_fifo);

        EXPECT_EQ(from_file.status, c.status);
        EXPECT_EQ(count_of(from_file.err, "Data analysis:"), c.progress_lines) << from_file.err;
        if (c.status == 0) {
            EXPECT_NE(from_file.out.find(processing_line("stdin")), std::string::npos);
            EXPECT_EQ(verdicts_in(from_file.out), 1u) << from_file.out;
        } else {
            EXPECT_EQ(from_file.out, banner + std::string(header_unreadable));
        }
        for (const ToolRun* other : {&from_pipe, &from_fifo}) {
            SCOPED_TRACE(other == &from_pipe ? "pipe on standard input" : "FIFO by name");
            EXPECT_EQ(other->status, from_file.status);
            EXPECT_EQ(other->out, from_file.out);
            EXPECT_EQ(other->err, from_file.err);
        }
    }
}

TEST(CutStreams, ClosedStandardInputIsAnUnreadableHeader)
{
    Launch how;
    how.args = {"--"};
    how.feed = Feed::closed_stdin;
    const ToolRun run = launch(how);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, banner + std::string(header_unreadable));
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace tonarium::test
