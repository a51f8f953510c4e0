// An album image read in one decode gives every one of its records exactly
// as a read of that track alone does, and the image's own record exactly as
// a read of the whole file: for a 24-bit image with audio before track 1,
// read with the detect mode's skips, and for 16-bit images
// the one decode cannot finish, where the tracks from the fault on are read
// each by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scan/album_images.h"
#include "scan/input_list.h"
#include "scan/json_format.h"
#include "scan/scan_image.h"
#include "scan/scan_workers.h"
#include "scan_tool.h"
#include "support/wav_writer.h"
#include "traces/trace_detector.h"

namespace tonarium::test {
namespace {

// Four tracks of a second: noise, a tone, noise, a tone.
const std::string four_short_tracks =
    "sox -R -n -r 44100 -b 16 -c 2 a.wav synth 1 pinknoise vol 0.4"
    " && sox -R -n -r 44100 -b 16 -c 2 b.wav synth 1 sine 440 vol 0.3"
    " && sox a.wav b.wav a.wav b.wav image.wav";

std::string image_cue(const std::string& first_index)
{
    return "FILE \"album.flac\" WAVE\n"
           "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 " +
           first_index +
           "\n"
           "  TRACK 02 AUDIO\n    INDEX 00 00:00:70\n    INDEX 01 00:01:00\n"
           "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n"
           "  TRACK 04 AUDIO\n    INDEX 01 00:03:00\n";
}

struct ImageDecodeCase {
    std::string label;
    std::string encode;       // from image.wav to album.flac, in the folder
    std::string first_index;  // of track 1
    int detect_mode = 0;
    bool faulty = false;  // the one decode meets a fault and leaves tracks to reads of their own
};

std::vector<std::string> image_record_lines(const std::vector<ScannedTrack>& tracks)
{
    std::vector<std::string> lines;
    for (const ScannedTrack& track : tracks)
        lines.push_back(json_line(track_json(track.record)));
    return lines;
}

TEST(ImageDecode, OneDecodeGivesTheRecordsOfReadsOfEachTrackAlone)
{
    const std::string flac = "flac -s -f -o album.flac";
    const std::vector<ImageDecodeCase> cases{
        // Audio before track 1 (track 0), at 24 bits, read with skips.
        {"whole", "sox image.wav -b 24 deep.wav && " + flac + " deep.wav", "00:00:40", 2, false},
        // A frame damaged past the middle.
        {"damaged",
         flac + " image.wav && python3 -c \"import sys; b=bytearray(open('album.flac','rb')"
                ".read()); b[len(b)*5//8]^=0x40; open('album.flac','wb').write(b)\"",
         "00:00:00", 0, true},
        // The file ends in the last track.
        {"cut",
         flac + " image.wav && head -c $(( $(stat -c %s album.flac) * 7 / 8 )) album.flac"
                " > cut && mv cut album.flac",
         "00:00:00", 0, true},
    };
    const TraceResources tools = prepare_trace_detector();
    ScanWorkers workers = plan_scan_workers(1, 1);
    AnalysisContext* workspace = workspace_for(workers, 0);
    ASSERT_NE(workspace, nullptr);
    for (const ImageDecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        shell("cd " + test::quoted(dir.path) + " && " + four_short_tracks + " && " + c.encode +
              " && rm -f *.wav");
        std::ofstream(dir.file("album.cue"), std::ios::binary) << image_cue(c.first_index);
        auto collected = collect_inputs({dir.path}, "");
        std::vector<ScanInput>& inputs = std::get<CollectedInputs>(collected).inputs;
        expand_album_images(inputs);
        ASSERT_GE(inputs.size(), 5u);
        ASSERT_GT(inputs.front().image_tracks, 0);
        std::vector<const ScanInput*> entries;
        for (const ScanInput& input : inputs)
            entries.push_back(&input);

        ScanSettings settings{c.detect_mode, nullptr};
        settings.trace_tools = &tools;
        const std::optional<ImageScan> once = scan_image(entries, *workspace, settings);
        ASSERT_TRUE(once.has_value());
        std::vector<ScannedTrack> alone;
        for (const ScanInput* entry : entries)
            alone.push_back(*scan_input(*entry, *workspace, settings));
        EXPECT_EQ(image_record_lines(once->tracks), image_record_lines(alone));
        // The one decode serves every track before the first one a fault
        // touches (or the frame it shares with the next).
        std::size_t served = 0;
        while (served + 1 < alone.size() && alone[served + 1].record.complete)
            ++served;
        const std::size_t tracks = alone.size() - 1;
        EXPECT_GE(once->read_alone, c.faulty ? std::size_t{1} : std::size_t{0});
        EXPECT_LE(once->read_alone, tracks - served + (c.faulty ? 1 : 0));
        EXPECT_GE(once->read_alone, tracks - served);
    }
}

// Through the program: one job reads the image once (-j1); with a job to
// spare for each track (-j6) they are read side by side, each by itself.
// The output, its exit status and the pictures are the same.
TEST(ImageDecode, TheProgramWritesTheSameWhetherAnImageIsReadOnceOrByItsTracks)
{
    TempDir dir;
    const std::string folder = dir.file("album");
    std::filesystem::create_directory(folder);
    shell("cd " + test::quoted(folder) + " && " + four_short_tracks +
          " && flac -s -f -o album.flac image.wav && rm -f *.wav");
    std::ofstream(folder + "/album.cue", std::ios::binary) << image_cue("00:00:00");
    const std::string pictures = dir.file("pictures");
    std::vector<ToolRun> runs;
    std::vector<std::vector<Bytes>> drawn;
    for (const char* jobs : {"-j1", "-j6"}) {
        runs.push_back(
            run_scan_tool({"--format", "json", jobs, "--spectrogram", pictures, folder}));
        std::vector<Bytes> files;
        for (const char* name : {"album.flac - 01.png", "album.flac - 04.png", "album.png"})
            files.push_back(read_file(pictures + "/" + name));
        drawn.push_back(std::move(files));
        std::filesystem::remove_all(pictures);
    }
    EXPECT_EQ(runs[0].status, runs[1].status);
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_NE(runs[0].out.find("\"image_tracks\":4"), std::string::npos);
    EXPECT_EQ(drawn[0], drawn[1]);
    for (const Bytes& picture : drawn[0])
        EXPECT_FALSE(picture.empty());
}

}  // namespace
}  // namespace tonarium::test
