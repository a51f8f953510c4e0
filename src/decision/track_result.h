// What the evaluation of one track found, as the track report prints it.
#pragma once

#include <array>
#include <cstdint>

namespace tonarium {

// The classes of verdicts and of set conclusions; a cascade stage gives only
// mpeg or cdda.
enum class TrackClass : int {
    mpeg = 0,
    cdda = 1,
    not_qualified = 2,
};

struct TrackResult {
    double hi_boundary_freq;            // Hz, mean of the hi-boundary votes
    double lo_boundary_freq;            // Hz
    double hi_cut_freq;                 // Hz
    double lo_cut_freq;                 // Hz
    double max_probable_boundary_freq;  // Hz, centre of the densest 200 Hz window
    double phase_nonlinearity;          // smallest phase sigma of the track
    double hi_boundary_total;           // votes per detector
    double lo_boundary_total;
    double hi_cut_total;
    double lo_cut_total;
    std::array<double, 2> stage_probability;  // per cascade stage run, in run order
    std::int32_t stage_count;                 // cascade stages run: 0, 1 or 2
    TrackClass verdict;
    // The probability of what decided: the phase test's when no stage ran,
    // otherwise the last stage's. Not meaningful for not_qualified.
    double probability;
};

// The two vote ratios, lo-boundary over hi-boundary votes and lo-cut over
// hi-cut votes: features of the scorer, printed by both programs. No guard: a
// detector that never fired makes them infinite or NaN.
struct VoteRatios {
    double boundary;
    double cut;
};

inline VoteRatios vote_ratios(const TrackResult& r)
{
    return {r.lo_boundary_total / r.hi_boundary_total, r.lo_cut_total / r.hi_cut_total};
}

}  // namespace tonarium
