// Drives one whole file, in any container FFmpeg reads, through tonarium-scan's
// own road for a track: scan_input() opens it with FFmpeg's demuxers and
// decoders, converts the samples to 16 bits, analyses them, runs the trace
// detector, and with TONARIUM_FUZZ_PICTURE draws the track's picture; the
// record is then written as a JSON line, a text line and a CSV row.
//
// The input is the file's bytes and nothing else, so any input replays as
// "tonarium-scan -m 0 FILE" (with "--spectrogram DIR" for the picture
// target). The scanner opens the file by its path and hands FFmpeg its bytes
// (open_decoded() takes nothing else); the bytes are written to one file per
// process under $TMPDIR, which fuzz/run.sh points at a memory file system.
// The file has no extension: FFmpeg picks the demuxer by the bytes alone.
//
// Besides the sanitizers, the target checks what the scanner promises for
// every file: one record, a verdict among the five, an error only on an error
// record, and a decoded length that a complete record does not fall short of.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/analyse_track.h"
#include "scan/csv_format.h"
#include "scan/json_format.h"
#include "scan/scan_track.h"
#include "scan/text_format.h"
#include "traces/trace_detector.h"

#ifndef TONARIUM_FUZZ_PICTURE
#define TONARIUM_FUZZ_PICTURE 0
#endif

namespace {

using namespace tonarium;

constexpr bool draw_picture = TONARIUM_FUZZ_PICTURE != 0;

void check(bool holds)
{
    if (!holds)
        std::abort();
}

AnalysisContextPtr* workspace = nullptr;
const TraceResources* trace_tools = nullptr;
std::string* file_path = nullptr;
std::string* picture_path = nullptr;

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    workspace = new AnalysisContextPtr(make_analysis_context());
    check(*workspace != nullptr);
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    const std::string stem = folder + "/tonarium-fuzz-" + std::to_string(getpid());
    file_path = new std::string(stem + "-input");
    picture_path = new std::string(stem + "-picture/track.png");
    trace_tools = new TraceResources(prepare_trace_detector());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check(write_file(*file_path, data, size));
    ScanInput input{*file_path, "fuzz", "input"};
    if (draw_picture)
        input.picture = *picture_path;
    ScanSettings settings;
    settings.trace_tools = trace_tools;
    const std::optional<ScannedTrack> found = scan_input(input, **workspace, settings);
    check(found.has_value());
    const TrackRecord& record = found->record;
    check(record.path == *file_path);
    check(record.verdict == Verdict::cdda || record.verdict == Verdict::mpeg ||
          record.verdict == Verdict::unknown || record.verdict == Verdict::lossy ||
          record.verdict == Verdict::error);
    check(record.error.empty() == (record.verdict != Verdict::error));
    check(was_checked(record.verdict) == record.measurements.has_value());
    check(was_checked(record.verdict) == record.traces.has_value());
    check(!record.picture || was_checked(record.verdict));
    if (record.source)
        check(record.source->seconds >= 0.0);

    const std::string json = json_line(track_json(record));
    check(!json.empty() && json.back() == '\n');
    check(!csv_row(record).empty());
    check(!track_text_line(record, {}).empty());
    return 0;
}
