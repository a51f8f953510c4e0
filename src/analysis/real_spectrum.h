// The complex spectrum of one real block, unpacked from its Hartley transform.
#pragma once

#include "analysis/complex.h"

namespace tonarium {

// Reads spectrum[t].re (t = 0..n-1, n a power of two from 4) as the real
// input x and overwrites spectrum with the centred spectrum of the block
// rotated by half its length: spectrum[m] = (-1)^m X[m - n/2] for m != n/2.
// magnitude[n/2 + j] = |X[j]| for j = 1..n/2-1, magnitude[n/2] = |X[1]| and,
// one bin ahead of its index, magnitude[i] = |X[i + 1]| for i = 0..n/2-1.
// No element holds |X[0]|. The transform runs in the magnitude array before
// the moduli overwrite it, so no other work memory is needed.
void real_spectrum(Complex* spectrum, double* magnitude, int n);

}  // namespace tonarium
