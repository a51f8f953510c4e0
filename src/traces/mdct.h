// The modified discrete cosine transform of the transform codecs, scaled to be
// orthonormal with a power-complementary window: white noise of variance v in
// the samples gives coefficients of variance v, so the 16-bit rounding of a
// decoder shows as a known floor (1/12) under every coefficient.
#pragma once

#include <vector>

namespace tonarium {

// Windows of 2 * half samples, each power-complementary
// (w[n]^2 + w[n + half]^2 = 1), as time-domain aliasing cancellation needs.
std::vector<double> sine_window(int half);
// Kaiser-Bessel derived window with parameter alpha (4 for long AAC frames).
std::vector<double> kbd_window(int half, double alpha);

// X[k] = sqrt(2/N) sum_{n<2N} w[n] x[n] cos(pi/N (n + 1/2 + N/2)(k + 1/2)),
// k < N, for N = half. `input` holds 2N samples, `window` 2N weights, `out`
// N coefficients; `scratch` holds 2N values. N is even. A scratch aligned as
// fftw_malloc aligns (64 bytes does) takes FFTW's SIMD path, any other the
// plain one; the coefficients are the same either way up to rounding.
// Folds the windowed frame to N values and runs a type-IV DCT through an
// FFTW complex transform of N/2 points (one plan per size, made once and
// shared between threads).
void mdct(const double* input, const double* window, int half, double* out, double* scratch);

}  // namespace tonarium
