// The meter that fills a ContentProfile from a track's decoded samples: the
// peak, and a long-term spectrum of a mono mix from which the bandwidth and
// a wall at its edge are read at the end.
//
// Cost: one 4096-point real transform for every fourth block of 4096
// frames and a pass over the samples for the peak: a few per cent of the
// analysis itself. Everything is allocated when the meter is made;
// add_content() allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "content/content_profile.h"
#include "fft/long_term_spectrum.h"

namespace tonarium {

// Points per transform: 10.8 Hz bins at 44.1 kHz, fine enough to place a
// low-pass within a few bins, short enough that a track of a second gives
// several spectra.
constexpr int content_fft_points = 4096;
// One block in this many is transformed: a long-term average needs many
// blocks, not all of them.
constexpr int content_block_stride = 4;

struct ContentMeter {
    std::uint32_t sample_rate = 0;
    unsigned channels = 0;
    std::uint64_t frames = 0;  // frames seen so far
    int peak = 0;              // largest |sample| over every channel, 16-bit units
    // Without a plan (FFTW could not make it or its arrays) the profile has
    // no bandwidth, only length, level and silence.
    LongTermSpectrum spectrum;
};

ContentMeter make_content_meter(std::uint32_t sample_rate, unsigned channels);

void add_content(ContentMeter& meter, const std::int16_t* interleaved, std::size_t frames);

ContentProfile finish_content(const ContentMeter& meter);

// Where the band of a decoded lossy stream becomes digitally empty, and the
// step down to it (see EmptyBand): an encoder's low-pass, however faint the
// music below it has grown. Empty when the top of the band holds more than
// rounding, or for silence.
std::optional<EmptyBand> empty_band(const ContentMeter& meter);

}  // namespace tonarium
