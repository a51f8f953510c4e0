// The search for a codec's frame grid in the excerpts kept from a track.
#pragma once

#include <cstdint>
#include <vector>

#include "traces/trace_resources.h"

namespace tonarium {

// One stretch of the track, as the signals analysed: the channel(s), and for
// stereo also mid and side (codecs quantize whichever pair they code).
struct ExcerptSignals {
    std::uint64_t start = 0;  // first sample's position in the track
    int length = 0;           // samples per signal
    // Where the first pass reads: traces_probe_length samples from here
    // (see stationary_probe.h), and how steady that stretch is. The second
    // pass reads the rest. The spare is the next steadiest stretch (-1:
    // none), read when the probes of all excerpts told nothing.
    int probe = 0;
    double probe_attack = 0.0;
    int spare_probe = -1;
    double spare_attack = 0.0;
    std::vector<std::vector<double>> signals;
};

// vorbis: the MDCT grid of hop 1024 read with Vorbis's long-block window.
enum class GridKind { aac_sine, aac_kbd, mp3, vorbis };

struct GridResult {
    bool searched = false;  // false: the excerpts were too short for a search
    int offset = -1;
    double score = 0.0;
    double grid_share = 0.0;
    double reference_share = 0.0;
    // The first pass's evidence at its best offset, as one z-score.
    double first_pass_z = 0.0;
    // After a quiet first pass: the best candidate's z-score against a few
    // references, which ended the search when low (0: not looked at).
    double quick_z = 0.0;
};

// The hop of a grid kind: 1024 for AAC and Vorbis, 576 for MP3.
int grid_hop(GridKind kind);

// First pass: the near-zero share at every offset of the grid on a few frame
// positions. Second pass: the best candidates and reference offsets spread
// over the grid on further frames; the score is the best candidate's share
// less the references' median, over their scaled median absolute deviation
// (never less than the binomial spread of the share).
GridResult search_grid(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts,
                       GridKind kind);

// The near-zero share at every offset on the first-pass frames (for tools
// that plot the statistic over the grid).
std::vector<double> first_pass_shares(const TraceResources& tools,
                                      const std::vector<ExcerptSignals>& excerpts, GridKind kind);

}  // namespace tonarium
