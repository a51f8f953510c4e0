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
#include "scan/track_consumers.h"
#include "traces/trace_resources.h"

namespace tonarium {

struct ScanSettings {
    int detect_mode = 0;                      // 0..40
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

// The steps of one track's check, for the tracks of an album image read
// from one decode of it.
//
// The record of `input` before its check (path, album, name, the image
// track it is), and `info` narrowed to that track's frames.
ScannedTrack entry_track(const ScanInput& input, SourceInfo& info);

// How a track's read ended: given up for a stop, refused before any meter
// could be finished (the record says why), or read.
enum class ReadEnd { stopped, refused, read };

// The record's source filled from `info`, and the list of meters its read
// feeds. A picture asked for (the record's path) that cannot be made leaves
// `picture_failure` saying why.
TrackConsumers start_track(const SourceInfo& info, const ScanSettings& settings,
                           TrackRecord& record, std::string& picture_failure);

// What the decode of a lossless track says of its read, into the record:
// its length, its notes, whether it is whole.
ReadEnd judge_track_read(const DecodeReport& report, bool read_failed, const SourceInfo& info,
                         TrackRecord& record, TrackEnd& end);

// Decodes the rest of `source` for the consumers on its taps alone:
// skipping hands every sample to them without copying it out, a chunk at a
// time, so a stop is seen within a fraction of a second.
void decode_through(SampleSource source, const ScanSettings& settings);

// An album image's own record: what belongs to the whole file alone, its
// MD5 signature and whether it reads to its end, from the decode's report.
// Its tracks' records hold the verdicts.
void judge_image_read(const DecodeReport& report, TrackRecord& record, TrackEnd& end);

// The spectral model's verdict and figures, into the record.
void take_model_result(const TrackResult& result, const SetEvidence& evidence, TrackRecord& record);

// After the read: every meter finished into the record, the record
// assessed (here, and nowhere else), and then its picture drawn with the
// assessment in its title.
void finish_track(ReadEnd read, TrackConsumers& consumers, const TrackEnd& end,
                  std::string picture_failure, ScannedTrack& track);

}  // namespace tonarium
