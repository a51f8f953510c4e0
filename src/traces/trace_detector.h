// The quantization-trace detector: a second line of evidence, independent of
// the spectral analysis. It keeps a few short excerpts of a track as it is
// decoded, and at the end searches them for the frame grid of an MP3, AAC,
// Vorbis, MPEG layer II or Opus encoder (see grid_search.h, layer2_grid.h
// and stream_grids.h).
//
// Use: make_trace_detector() when a track starts, feed_traces() with every
// chunk of decoded samples in order (any chunk size), finish_traces() once at
// the end with the resources prepare_trace_detector() made. Memory stays
// bounded whatever the track's length: at most traces_max_excerpts + 1
// windows of traces_excerpt_frames frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "traces/grid_search.h"
#include "traces/trace_report.h"

namespace tonarium {

struct TraceExcerpt {
    std::uint64_t start = 0;            // frame position in the track
    std::size_t filled = 0;             // frames stored so far
    double activity = 0.0;              // summed magnitude of sample-to-sample steps
    std::vector<std::int16_t> samples;  // interleaved, kept_channels per frame
};

struct TraceDetector {
    unsigned kept_channels = 0;    // 1 or 2: a third channel and beyond are ignored
    unsigned channels = 0;         // channels per frame of the fed samples
    std::size_t max_excerpts = 0;  // from the length hint, see trace_parameters.h
    std::uint64_t position = 0;    // frames fed so far
    // The track from first_start on is cut into slots of `spacing` frames,
    // and each slot into windows of traces_excerpt_frames; of each slot the
    // first window that is not quiet is kept (or the busiest if all are).
    // When the slots would outnumber max_excerpts, every other one goes and
    // the spacing doubles.
    std::uint64_t first_start = 0;
    std::uint64_t spacing = 0;
    std::vector<TraceExcerpt> excerpts;  // in track order, one per slot
    TraceExcerpt window;                 // the window being filled
};

// `expected_frames` is the track's approximate length in frames per channel
// (from the container), 0 when unknown: with it the excerpts are spread over
// the whole track, fewer of them for a short track; without it they start
// one second in and thin out as the track goes on. channels must be at least 1.
// `excerpt_budget`, when not 0, caps the excerpts further (at least one is
// kept): a track of an album image takes its share of what the whole image
// would have, so checking an image by its tracks costs what checking it
// whole does.
TraceDetector make_trace_detector(unsigned channels, std::uint64_t expected_frames,
                                  std::size_t excerpt_budget = 0);

void feed_traces(TraceDetector& detector, const std::int16_t* interleaved, std::size_t frames);

// The excerpts as the signals the search reads: the channel, or left, right,
// mid and side.
std::vector<ExcerptSignals> trace_signals(const TraceDetector& detector);

// Searches the kept excerpts with `tools` (from prepare_trace_detector(),
// see trace_resources.h); the detector can be dropped afterwards.
TraceReport finish_traces(const TraceResources& tools, const TraceDetector& detector);
// The same on the excerpts' signals made already (trace_signals()), for a
// caller that reads them for more than one search.
TraceReport search_traces(const TraceResources& tools, const std::vector<ExcerptSignals>& signals);

// The same search on the excerpts brought from the file's rate back to
// `source_rate` (see resample.h): for audio decoded at one rate and
// resampled to another. Offsets are then counted in samples at source_rate.
TraceReport finish_traces_at(const TraceResources& tools, const TraceDetector& detector,
                             std::uint32_t file_rate, std::uint32_t source_rate);

// The excerpts as the searches read them, brought from `file_rate` to
// `rate` (as is when the two are the same), and the MDCT and MP3 searches on
// such excerpts, whose offsets are then counted at source_rate:
// finish_traces_at() is the two in turn. A caller that searches at one
// rate more than once resamples once.
std::vector<ExcerptSignals> trace_signals_at(const TraceDetector& detector, std::uint32_t file_rate,
                                             std::uint32_t rate);
TraceReport search_resampled_traces(const TraceResources& tools,
                                    const std::vector<ExcerptSignals>& signals,
                                    std::uint32_t source_rate);

// The searches for the grids of the codecs that code at 48 kHz
// (stream_grids.h) on excerpts at 48 kHz, of a file at `file_rate`
// (source_rate then says 48 kHz when that differs): AC-3's, and Opus's too
// when `with_opus` and AC-3's found nothing; the report of the higher
// score. Opus leaves nothing above 20 kHz, so the caller asks for it where
// no other grid was found and the content ends in a wall there or shows the
// step (shows_opus_edge() in stream_grids.h); AC-3's search costs little, and runs wherever a wall
// has no other grid.
TraceReport search_stream_traces(const TraceResources& tools,
                                 const std::vector<ExcerptSignals>& at_48k, std::uint32_t file_rate,
                                 bool with_opus);

// AC-3's search alone on `signals` (at 48 kHz, or at 44.1 kHz, where AC-3
// can code too); source_rate goes into the report as is.
TraceReport search_ac3_traces(const TraceResources& tools,
                              const std::vector<ExcerptSignals>& signals,
                              std::uint32_t source_rate);

// WMA's search on the excerpts at the file's rate, where WMA codes; and the
// same from the detector (for tools that study it).
TraceReport search_wma_traces(const TraceResources& tools,
                              const std::vector<ExcerptSignals>& signals, std::uint32_t file_rate);
TraceReport finish_wma_traces(const TraceResources& tools, const TraceDetector& detector,
                              std::uint32_t file_rate);

// Opus's search alone and AC-3's alone, the excerpts brought to 48 kHz
// (for tools that study either).
TraceReport finish_opus_traces(const TraceResources& tools, const TraceDetector& detector,
                               std::uint32_t file_rate);
TraceReport finish_ac3_traces(const TraceResources& tools, const TraceDetector& detector,
                              std::uint32_t file_rate);

}  // namespace tonarium
