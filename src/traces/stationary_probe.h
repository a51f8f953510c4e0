// Where in an excerpt the grid search's first pass reads: the stretch least
// likely to hold an encoder's block switch.
//
// An encoder that meets a sharp attack codes the frames around it with
// short blocks (AAC's eight short windows, MP3's short granules) and the
// start and stop windows either side: analysed with the long frame's
// transform, those frames show none of the zeros the grid search counts.
// The first pass reads one frame per grid offset, so a probe on a drum hit
// sees nothing at the true offset. Dense music has hits every few tenths of
// a second; the stretch with the mildest rise of high-frequency energy is
// the one whose frames were most likely coded long.
#pragma once

#include <vector>

namespace tonarium {

struct StationaryProbe {
    int at = -1;  // first sample of the stretch, a multiple of traces_probe_length; -1: none
    // The largest rise of high-passed energy from one short block to the
    // next within the stretch and its margins (a ratio, 1 for steady sound);
    // smaller is steadier.
    double attack = 0.0;
};

struct ProbeChoice {
    StationaryProbe steadiest;
    StationaryProbe spare;  // the next steadiest that does not overlap it
};

// The steadiest stretches of traces_probe_length samples of `signals` (each
// at least `length` samples) among those not much quieter than the
// excerpt's typical stretch. The steadiest is at 0 when no stretch is loud
// enough (silence); a stretch not found has at -1.
ProbeChoice stationary_probes(const std::vector<std::vector<double>>& signals, int length);

}  // namespace tonarium
