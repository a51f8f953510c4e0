// Drives decoded samples through everything tonarium-scan does with them
// after the decoder: the block analysis and track evaluation, the trace
// detector, the spectrogram builder, the track picture, its thumbnail and an
// album sheet, and the record's JSON line. The decoder's part is played by a
// source in memory that hands the samples out in chunks of the sizes the
// input chooses and shows every chunk to the tap first, as a decoder frame is
// (see src/scan/scan_track.cpp, which this follows step by step).
//
// The input is a 16-byte header and the samples:
//   0      channels: 1..8, or 11, 16, 64 or 255 (a few layouts no file has)
//   1..4   sample rate (little-endian, 1..2^31-1; 0 is refused before the
//          analysis, by the decoder, and becomes 1 here)
//   5..8   the length the container claims, in frames (0: unknown); it need
//          not match the samples, as a damaged file's header does not
//   9..10  the track's length in frames: n^3 / 2^30 for n read here (most
//          lengths short, the longest 262,143 frames); the samples that follow
//          are repeated to fill it, so a short input makes a track long
//          enough for more than one trace excerpt
//   11     detect mode (0..40)
//   12     bit 0: the source ends in a read failure; bit 1: draw the picture
//   13..14 the picture's size: 8 + b % 120 columns and rows (the default
//          800 x 400 costs most of a run in PNG compression and finds no more)
//   15     the tap's chunk sizes start from this seed
//   16..   the samples, 16-bit little-endian, interleaved
//
// A track is capped at 160,000 samples (all channels), two trace excerpts of
// stereo: the trace search of that many takes seconds under the sanitizers,
// and longer tracks only repeat its windows.
//
// Besides the sanitizers, the target checks what the scanner relies on: the
// tap sees every frame once and in order, the spectrogram has the asked-for
// shape whenever a frame was fed, and the trace report names a known codec.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "engine/analyse_track.h"
#include "picture/album_sheet.h"
#include "picture/spectrogram_builder.h"
#include "picture/track_picture.h"
#include "record/track_record.h"
#include "scan/json_format.h"
#include "scan/scan_pictures.h"
#include "traces/trace_detector.h"
#include "traces/trace_resources.h"

namespace {

using namespace tonarium;

constexpr std::size_t header_size = 16;
constexpr std::size_t max_samples = 160000;
constexpr std::array<unsigned, 12> channel_choices{1, 2, 3, 4, 5, 6, 7, 8, 11, 16, 64, 255};

void check(bool holds)
{
    if (!holds)
        std::abort();
}

std::uint32_t little_endian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The decoder's stand-in: whole frames in chunks of varying size, each shown
// to the tap before any of it is read, as decoded_source() does.
struct ChunkedSource {
    const std::vector<std::int16_t>* track;
    unsigned channels;
    std::size_t tapped = 0;  // samples shown to the tap
    std::size_t read = 0;    // samples handed to the analysis
    std::uint32_t chunk_state;
    bool fail_at_end;
    TraceDetector* traces;
    SpectrogramBuilder* builder;
    std::uint64_t frames_seen = 0;
};

// Decoder frames run from one sample frame (a cut last packet) to tens of
// thousands (a WAV packet of many channels); most are a few thousand.
std::size_t next_chunk_frames(ChunkedSource& s)
{
    s.chunk_state = s.chunk_state * 1664525u + 1013904223u;
    const std::uint32_t pick = s.chunk_state >> 24;
    if (pick < 16)
        return 1 + (s.chunk_state >> 8) % 4;
    if (pick < 200)
        return 1 + (s.chunk_state >> 8) % 4608;
    return 1 + (s.chunk_state >> 8) % 40000;
}

void tap_chunk(ChunkedSource& s)
{
    const std::size_t frames_left = (s.track->size() - s.tapped) / s.channels;
    const std::size_t frames = std::min(next_chunk_frames(s), frames_left);
    const std::int16_t* chunk = s.track->data() + s.tapped;
    feed_traces(*s.traces, chunk, frames);
    if (s.builder != nullptr)
        add_frames(*s.builder, chunk, frames);
    s.tapped += frames * s.channels;
    s.frames_seen += frames;
}

std::size_t chunked_read(void* state, std::int16_t* out, std::size_t count)
{
    auto& s = *static_cast<ChunkedSource*>(state);
    std::size_t done = 0;
    while (done < count && s.read < s.track->size()) {
        if (s.read == s.tapped)
            tap_chunk(s);
        const std::size_t n = std::min(count - done, s.tapped - s.read);
        std::memcpy(out + done, s.track->data() + s.read, n * sizeof(std::int16_t));
        done += n;
        s.read += n;
    }
    return done;
}

int chunked_skip(void* state, std::uint32_t bytes, std::int16_t*)
{
    auto& s = *static_cast<ChunkedSource*>(state);
    std::size_t left = bytes / 2;
    while (left > 0 && s.read < s.track->size()) {
        if (s.read == s.tapped)
            tap_chunk(s);
        const std::size_t n = std::min(left, s.tapped - s.read);
        left -= n;
        s.read += n;
    }
    return 0;
}

bool chunked_ended(const void* state)
{
    const auto& s = *static_cast<const ChunkedSource*>(state);
    return s.read >= s.track->size();
}

bool chunked_failed(const void* state)
{
    const auto& s = *static_cast<const ChunkedSource*>(state);
    return s.fail_at_end && s.read >= s.track->size();
}

AnalysisContextPtr* workspace = nullptr;
const TraceResources* trace_tools = nullptr;
std::string* picture_path = nullptr;
std::string* sheet_path = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    workspace = new AnalysisContextPtr(make_analysis_context());
    check(*workspace != nullptr);
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    const std::string stem = folder + "/tonarium-fuzz-" + std::to_string(getpid());
    picture_path = new std::string(stem + "-track.png");
    sheet_path = new std::string(stem + "-album.png");
    trace_tools = new TraceResources(prepare_trace_detector());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < header_size)
        return 0;
    const unsigned channels = channel_choices[data[0] % channel_choices.size()];
    const std::uint32_t sample_rate =
        std::max<std::uint32_t>(1, little_endian(data + 1, 4) & 0x7FFFFFFFu);
    const std::uint64_t expected_frames = little_endian(data + 5, 4);
    const std::uint64_t length_code = little_endian(data + 9, 2);
    const std::size_t wanted_frames = length_code * length_code * length_code >> 30;
    const int detect_mode = data[11] % 41;
    const bool fail_at_end = (data[12] & 1) != 0;
    const bool draw = (data[12] & 2) != 0;
    const SpectrogramShape shape{8 + data[13] % 120, 8 + data[14] % 120};

    // The samples given, repeated to the chosen length; at least what was given.
    const std::size_t given = (size - header_size) / 2;
    const std::size_t frames =
        std::min(std::max(wanted_frames, given / channels), max_samples / channels);
    std::vector<std::int16_t> track(frames * channels);
    for (std::size_t i = 0; i < track.size() && given > 0; ++i) {
        const std::uint8_t* at = data + header_size + 2 * (i % given);
        track[i] = static_cast<std::int16_t>(little_endian(at, 2));
    }

    TrackRecord record;
    record.path = "fuzz/track.wav";
    record.album = "fuzz";
    record.name = "track";
    record.source = SourceSummary{"pcm_s16le", sample_rate, channels, 16, 0.0};

    Result<SpectrogramBuilder> made = make_spectrogram_builder(sample_rate, channels, shape);
    SpectrogramBuilder* builder = made ? &*made : nullptr;
    check(builder != nullptr);
    TraceDetector traces = make_trace_detector(channels, expected_frames);

    ChunkedSource chunked{&track,      channels, 0,      0, data[15] * 2654435761u,
                          fail_at_end, &traces,  builder};
    SampleSource source{&chunked, chunked_read, chunked_skip, chunked_ended, chunked_failed};
    SetEvidence evidence;
    TrackResult result{};
    const FeedStatus status =
        analyse_track(**workspace, source, {channels, sample_rate}, detect_mode, evidence, result);
    check(fail_at_end || status != FeedStatus::read_failed);
    // Whatever the analysis left unread is still decoded, and seen by the tap.
    while (chunked.tapped < track.size())
        tap_chunk(chunked);
    check(chunked.frames_seen == frames);

    record.source->seconds = static_cast<double>(frames) / sample_rate;
    record.verdict = result.verdict == TrackClass::mpeg   ? Verdict::mpeg
                     : result.verdict == TrackClass::cdda ? Verdict::cdda
                                                          : Verdict::unknown;
    record.evidence = evidence;
    record.measurements = Measurements{result.hi_boundary_freq,
                                       result.lo_boundary_freq,
                                       result.hi_cut_freq,
                                       result.lo_cut_freq,
                                       result.max_probable_boundary_freq,
                                       result.phase_nonlinearity,
                                       vote_ratios(result).boundary,
                                       vote_ratios(result).cut};
    record.traces = finish_traces(*trace_tools, traces);
    // A detection always names the grid it found.
    check(!record.traces->detected || record.traces->grid.has_value());

    const Spectrogram spectrogram = finish_spectrogram(*builder);
    Spectrogram thumbnail{};
    if (frames > 0) {
        check(spectrogram.columns == shape.columns && spectrogram.rows == shape.rows);
        check(spectrogram.level_db.size() ==
              static_cast<std::size_t>(shape.columns) * static_cast<std::size_t>(shape.rows));
        thumbnail = shrink_spectrogram(spectrogram, sheet_thumbnail_shape.columns,
                                       sheet_thumbnail_shape.rows);
    }
    if (draw) {
        const PictureLabels labels = picture_labels(record, detect_mode);
        const auto drawn = write_track_picture(*picture_path, spectrogram, labels);
        check(drawn.has_value() == (spectrogram.columns != 0));
        const auto sheet = write_album_sheet(*sheet_path, "fuzz", {SheetTrack{labels, thumbnail}});
        check(sheet.has_value());
    }
    const std::string line = json_line(track_json(record));
    check(!line.empty() && line.back() == '\n');
    return 0;
}
