// What a track holds, measured on the decoded samples as they pass: whether
// there is any audio at all, how loud, and where its spectrum really stops.
// The assessment reads it to tell "too little to judge" from a verdict, and
// the pictures to mark where the content ends instead of where a detector
// fired on an empty band.
//
// Use: make_content_meter() when a track starts, add_content() with every
// chunk of decoded samples in order (any chunk size), finish_content() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace tonarium {

struct ContentProfile {
    double seconds = 0.0;  // decoded length
    bool silent = true;    // digital silence: no sample above the floor
    // The loudest sample, dB relative to full scale.
    double peak_dbfs = -std::numeric_limits<double>::infinity();
    // The highest frequency with content above the noise floor of the long-term
    // spectrum; empty for silence.
    std::optional<double> bandwidth_hz;
    // A steep fall at the bandwidth (an encoder's low-pass or a master's
    // filter) rather than a gradual roll-off into the floor.
    bool wall = false;
    // Above the wall the band holds no more than the plain rounding of the
    // samples to 16 bits: no dither and no converter's noise, only what a
    // decoder writes when it rounds its output (see content_meter.cpp).
    // Always false without a wall and for more than two channels.
    bool rounding_above = false;
};

// Where the band of a decoded lossy stream becomes digitally empty: above
// it the spectrum holds only the rounding of the decoder's output.
struct EmptyBand {
    double from_hz = 0.0;
    // How far the band just below it (400 to 100 Hz below) stands above the
    // empty band, dB: tens of dB where an encoder's low-pass cut the music, a
    // few where music faded into the rounding or only noise was left below.
    double step_db = 0.0;
    // The top of the noise kept above the empty band, the highest frequency
    // whose 300 Hz below stand at least 4.5 dB over it (see content_meter.cpp).
    double kept_to_hz = 0.0;
};

}  // namespace tonarium
