// What the trace detector concludes about one track.
#pragma once

#include <cstdint>
#include <optional>

namespace tonarium {

// mp2: MPEG layer II; vorbis: the MDCT grid fits Vorbis's window best;
// opus: the grid of Opus's 960-sample frames at 48 kHz; ac3: that of AC-3's
// (and E-AC-3's) 256-sample blocks at 48 kHz; wma: that of WMA's 2048-sample
// frames.
enum class TraceCodec { none, aac, mp3, mp2, vorbis, opus, ac3, wma };

// The window shape an AAC grid was found with.
enum class AacWindow { sine, kbd };

// Coarse bitrate class from the excess of zeros on the grid (see
// trace_parameters.h); none when no grid was detected.
enum class BitrateClass { none, low, medium, high };

// A codec's frame grid: where it lies in the track.
struct TraceGrid {
    TraceCodec codec = TraceCodec::none;  // the codec whose frame grid this is
    // The first sample of a frame (AAC and Vorbis, 1024-sample hop; layer
    // II, 1152; Opus, 960 at 48 kHz; AC-3, 256 at 48 kHz; WMA, 2048) or
    // granule (MP3,
    // 576-sample hop),
    // counted from the track's first sample, modulo the hop.
    int offset = 0;
    std::optional<AacWindow> window;  // AAC only
};

struct TraceReport {
    // The best grid of the search, whether or not it passed the threshold
    // (`detected` says); empty when the track was too short to search.
    std::optional<TraceGrid> grid;
    // Robust z-score of the near-zero share at the best offset of the best
    // codec against other offsets; compared with threshold.
    double score = 0.0;
    double threshold = 0.0;
    bool detected = false;
    // Share of near-zero coefficients on the grid, and away from it.
    double grid_zero_share = 0.0;
    double reference_zero_share = 0.0;
    BitrateClass bitrate_class = BitrateClass::none;
    // The rate the excerpts were brought back to before the search, when the
    // file's audio was resampled after decoding; 0: searched at the file's.
    std::uint32_t source_rate = 0;
};

// The codec whose grid was found, none when nothing was detected.
inline TraceCodec detected_codec(const TraceReport& report)
{
    return report.detected && report.grid ? report.grid->codec : TraceCodec::none;
}

// The detected grid's offset, -1 when nothing was detected.
inline int detected_offset(const TraceReport& report)
{
    return report.detected && report.grid ? report.grid->offset : -1;
}

}  // namespace tonarium
