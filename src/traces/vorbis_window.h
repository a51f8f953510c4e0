// The window of Vorbis's long blocks: w[n] = sin(pi/2 sin^2(pi (n + 1/2) / 2N))
// over 2N samples. Like AAC's sine and KBD windows it is power complementary,
// but it is flatter on top and steeper at the ends than either, so the same
// MDCT grid analysed with each window tells the codecs apart: the window the
// encoder used leaves the most coefficients at zero.
#pragma once

#include <vector>

namespace tonarium {

std::vector<double> vorbis_window(int half);

}  // namespace tonarium
