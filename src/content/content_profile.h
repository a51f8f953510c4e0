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
    double seconds = 0.0;           // decoded length
    bool silent = true;             // digital silence: no sample above the floor
    // The loudest sample, dB relative to full scale.
    double peak_dbfs = -std::numeric_limits<double>::infinity();
    // The highest frequency with content above the noise floor of the long-term
    // spectrum; empty for silence.
    std::optional<double> bandwidth_hz;
    // A steep fall at the bandwidth (an encoder's low-pass or a master's
    // filter) rather than a gradual roll-off into the floor.
    bool wall = false;
};

}  // namespace tonarium
