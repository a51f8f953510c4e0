// A run over many more tracks than the limit on open files allows at once:
// each file must be closed once its track has been read, or the run would
// stop at the limit with an open failure. tools/many_files_check.sh does the
// same from the shell, with audio in every track.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"
#include "tool_output.h"

namespace tonarium::test {
namespace {

TEST(ManyFiles, TracksBeyondTheOpenFileLimitAreAllRead)
{
    constexpr int tracks = 2000;
    TempDir dir;
    // Tracks without a data chunk: the reader opens, checks and closes each
    // one, and evaluation runs on no blocks, which keeps the run short.
    WavLayout layout;
    layout.with_data_chunk = false;
    const Bytes image = make_wav(layout, {});
    Launch how;
    how.max_open_files = 32;
    how.args = {"-d", "-m0"};
    for (int i = 0; i < tracks; ++i) {
        std::string name = std::to_string(i);
        name += ".wav";
        const std::string path = dir.file(name);
        write_file(path, image);
        how.args.push_back(path);
    }
    // One track with audio at the end, read after all the others.
    const std::string last = dir.file("last.wav");
    write_file(last, make_wav(WavLayout{}, white_noise(2, 9000, 8000.0)));
    how.args.push_back(last);

    const ToolRun run = launch(how);
    EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    EXPECT_EQ(count_of(run.out, "Processing file:"), tracks + 1u);
    EXPECT_EQ(verdicts_in(run.out), tracks + 1u);
    EXPECT_NE(run.out.find(processing_line("last.wav")), std::string::npos);
    EXPECT_NE(run.out.find("Final Conclusion:"), std::string::npos);
    EXPECT_EQ(count_of(run.err, "Data analysis:"), 3u);  // 18000 samples
}

}  // namespace
}  // namespace tonarium::test
