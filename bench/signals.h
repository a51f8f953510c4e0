// Deterministic test signals for the benchmarks and the whole-run tracks:
// interleaved 16-bit samples, the same for the same arguments.
#pragma once

#include <cstdint>
#include <vector>

namespace tonarium::bench {

// Chords of three band-limited sawtooth voices (every harmonic below the
// Nyquist frequency, falling 6 dB per octave) with vibrato, a new chord every
// half second, panned differently per channel, over a little hiss.
std::vector<std::int16_t> music_like(int channels, int frames, double sample_rate,
                                     std::uint32_t seed = 1);

// Uniform white noise over the whole band.
std::vector<std::int16_t> white_noise(int channels, int frames, double amplitude,
                                      std::uint32_t seed = 1);

// White noise through a 255-tap windowed-sinc low-pass: about 75 dB down
// within 1 kHz of the cut-off, the kind of wall an MPEG encoder leaves.
std::vector<std::int16_t> lowpassed_noise(int channels, int frames, double amplitude,
                                          double cutoff_hz, double sample_rate,
                                          std::uint32_t seed = 1);

}  // namespace tonarium::bench
