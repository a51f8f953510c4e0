// A lossy file checked for what its bit rate claims: every encoder low-passes
// its input, lower for lower bit rates, so content that stops well below the
// low-pass of the declared rate was cut by an earlier, cheaper encode. A
// "320 kbit/s" MP3 made from a 128 kbit/s one stops near 17 kHz.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "content/content_profile.h"
#include "integrity/findings.h"

namespace tonarium {

// The low-pass of a codec's usual encoder at a bit rate (kbit/s per stereo
// stream), interpolated between the measured points; empty for a codec
// without a table.
std::optional<double> encoder_lowpass_hz(const std::string& codec, double kbps);

// `bit_rate` in bits per second as the file declares it; `content_to_hz` as
// the content meter measured it, and whether it ends in a wall; `empty`,
// where the band becomes digitally empty, when it does (see empty_band()).
LossyClaim check_lossy_claim(const std::string& codec, std::int64_t bit_rate,
                             std::optional<double> content_to_hz, bool wall,
                             std::optional<EmptyBand> empty = std::nullopt);

}  // namespace tonarium
