// The most channels a track may have to be analysed: a block of 8192 frames
// then holds samples of every channel, and the detect-mode skip (up to 40
// blocks' worth of frames of every channel) still fits 32 bits.
#pragma once

namespace tonarium {

constexpr unsigned max_channels = 8192;

}  // namespace tonarium
