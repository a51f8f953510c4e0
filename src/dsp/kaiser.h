// The modified Bessel function of the first kind of order 0 and the Kaiser
// window it shapes (the filterbanks and resampler of the trace detector, the
// KBD window of AAC, the hi-res spectrum).
#pragma once

#include <vector>

namespace tonarium {

// I0(x) by its power series, each term the last times (x^2 / 4) / k^2,
// summed until a term falls below 1e-17 of the sum.
double bessel_i0(double x);

// The same series with each term the last times (x / 2k)^2, and the sum
// checked before each term. The two round differently in the last bits; the
// hi-res spectrum's window has always been made with this one, and what it
// measures depends on every bit.
double bessel_i0_by_halves(double x);

// The Kaiser window of parameter `beta` at r in [-1, 1] (r = 0 the centre,
// where it is 1): I0(beta sqrt(1 - r^2)) / I0(beta).
double kaiser(double r, double beta);

// `n` points of the periodic Kaiser window, r = 2i/n - 1 for i < n, through
// bessel_i0_by_halves and times 1 / I0(beta).
std::vector<double> periodic_kaiser_window(int n, double beta);

}  // namespace tonarium
