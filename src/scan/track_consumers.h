// The meters a track's decoded samples pass through, built once when the
// track starts. Each meter has one face: it is started with the track's
// format, takes the decoded frames (at 16 bits, or at their coded depth)
// and is finished into the track's record. The decoder feeds the whole list
// through one call per frame; nothing on that path allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "content/content_meter.h"
#include "decode/decoded_input.h"
#include "integrity/hires_meter.h"
#include "integrity/sample_md5.h"
#include "picture/spectrogram_builder.h"
#include "record/track_record.h"
#include "traces/trace_detector.h"
#include "traces/trace_resources.h"

namespace tonarium {

struct ScannedTrack;

// The search for a codec's quantisation traces.
struct TraceConsumer {
    TraceDetector detector;
    std::uint32_t sample_rate = 0;
    const TraceResources* tools = nullptr;  // null: made for the track
};
// What the track holds: its band, its wall, its silence.
struct ContentConsumer {
    ContentMeter meter;
};
// A lossy file's content against the low-pass its declared bit rate implies.
struct ClaimConsumer {
    ContentMeter meter;
    std::string codec;
    std::int64_t bit_rate = 0;
};
// The decoded samples' signature against the one the stream stores.
struct Md5Consumer {
    SampleMd5 md5;
    std::array<std::uint8_t, 16> stored{};
    unsigned channels = 0;
};
// Whether a deep or fast file uses its depth and its band.
struct HiresConsumer {
    HiresMeter meter;
};
// The audio before an album image's track 1, measured as track 0's own
// check measures it: silence there is no track of the image.
struct HiddenTrackConsumer {
    ContentMeter meter;
    std::uint64_t left = 0;  // frames still to measure
};
// The track's picture, drawn once the record is assessed.
struct PictureConsumer {
    SpectrogramBuilder builder;
    std::string path;
};

using TrackConsumer = std::variant<Md5Consumer, HiresConsumer, ContentConsumer, ClaimConsumer,
                                   TraceConsumer, HiddenTrackConsumer, PictureConsumer>;

// A track's meters, in the order they are finished: a later one may read
// what an earlier one wrote into the record (the trace search reads the
// content's wall and the hi-res finding). The picture is always last.
struct TrackConsumers {
    std::vector<TrackConsumer> list;
    bool wants_16_bit = false;
    bool wants_coded = false;
};

// What the track's read left for the meters' finish.
struct TrackEnd {
    int detect_mode = 0;
    // Every frame of the stream was read without a fault: a signature can
    // be compared only then.
    bool read_whole = false;
};

// Which meters a track's list holds.
struct ConsumerChoice {
    bool traces = false;
    std::size_t trace_excerpts = 0;  // 0: as many as the track's length gives
    const TraceResources* trace_tools = nullptr;
    std::uint64_t hidden_frames = 0;  // an image's frames before its track 1
    bool content = false;
    bool claim = false;
    bool md5 = false;
    bool hires = false;
    std::optional<std::string> picture;  // the picture's path
};

// The list for a track of format `info`. A picture that cannot be made
// leaves `picture_failure` saying why.
TrackConsumers make_track_consumers(const SourceInfo& info, const ConsumerChoice& choice,
                                    std::string& picture_failure);

void add_frames(TrackConsumers& consumers, const std::int16_t* interleaved, std::size_t frames);
void add_coded(TrackConsumers& consumers, const std::int32_t* interleaved, std::size_t frames,
               int bits);

// Points the decoder's taps at the list (or at nothing, when null).
void feed_from(DecodedInput& input, TrackConsumers* consumers);

// Finishes every meter but the picture into the record.
void finish_meters(TrackConsumers& consumers, TrackRecord& record, const TrackEnd& end);

// Draws the picture, when the list has one, with the record's assessment.
// Empty when drawn or when there is none, else why not.
std::string finish_picture(TrackConsumers& consumers, ScannedTrack& track, const TrackEnd& end);

}  // namespace tonarium
