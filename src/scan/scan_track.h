// One track from file to record: open, decode, analyse, and say what was
// found and what got in the way.
#pragma once

#include <atomic>
#include <optional>

#include "decode/decoded_input.h"
#include "engine/analyse_track.h"
#include "picture/spectrogram.h"
#include "record/track_record.h"
#include "scan/input_list.h"
#include "traces/trace_resources.h"

namespace tonarium {

struct ScanSettings {
    int detect_mode = 0;                     // 0..40
    const std::atomic<bool>* stop = nullptr;  // when set, the track in hand is given up
    // False skips the search for a codec's quantisation traces, most of a
    // track's analysis time: the record's traces stay null and the
    // assessment rests on the model and the content alone.
    bool traces = true;
    // When not 0, at most this many excerpts for the trace search: a track
    // of an album image's share of the image's (ScanInput::trace_excerpts).
    std::size_t trace_excerpts = 0;
    // An album image's own check: the frames before its track 1, whose
    // silence makes them no track (ScanInput::hidden_frames).
    std::uint64_t hidden_frames = 0;
    // What the trace search reads (prepare_trace_detector()), owned by the
    // caller and shared by its threads; null: made for the track.
    const TraceResources* trace_tools = nullptr;
};

// A checked track: its record, and beside it the spectrogram at the album
// sheet's size, kept until the album's sheet is written (without columns
// when no spectrogram was made). No record format sees the thumbnail.
struct ScannedTrack {
    TrackRecord record;
    Spectrogram thumbnail{};
};

// Opens the file and checks it. The record's path, album and name come from
// `input`. Empty when `stop` was raised before the track was finished.
// `pipeline`, when given, analyses the blocks on its threads (same numbers).
std::optional<ScannedTrack> scan_input(const ScanInput& input, AnalysisContext& workspace,
                                       const ScanSettings& settings,
                                       BlockPipeline* pipeline = nullptr);

// Checks one opened file into `track` (whose record's path, album and name are set):
// every look at the decoded samples happens in this one pass. Returns false
// when `stop` was raised before the track was finished.
bool scan_track(OpenedInput& opened, AnalysisContext& workspace, const ScanSettings& settings,
                ScannedTrack& track, BlockPipeline* pipeline = nullptr);

}  // namespace tonarium
