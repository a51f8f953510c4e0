// The 32-band polyphase analysis filterbank of MPEG-1 audio: a 512-tap
// low-pass prototype, cosine-modulated to 32 bands of 689 Hz at 44.1 kHz,
// decimated by 32.
//
// The prototype is designed here rather than transcribed: a Kaiser-windowed
// sinc of 511 taps centred on tap 256 (tap 0 is zero, as in the codec's
// window), its cut-off solved so that neighbouring bands are power
// complementary (|H(pi/64)|^2 = |H(0)|^2 / 2), the condition that makes the
// cosine-modulated bank nearly perfect-reconstructing. The codec's own
// prototype is a filter of the same length and the same condition, so the
// two agree closely but not to the last bit. The Kaiser parameter is the one
// under which decoded MP3 streams (lame at 128 and 320 kbit/s and V0) show
// the largest share of near-zero lines on their grid, that is where the
// designed bank comes closest to the codec's: the share rises from 5 to 11
// and falls beyond 12.
#pragma once

#include <array>

namespace tonarium {

constexpr int polyphase_bands = 32;
constexpr int polyphase_taps = 512;

// Kaiser parameter of the designed prototype (see above).
constexpr double prototype_kaiser_beta = 11.0;

// The low-pass prototype h[0..511]: h[0] = 0, h[256 + m] = h[256 - m],
// scaled so that each modulated band filter has unit energy (the analysis is
// then close to orthonormal, and 16-bit rounding gives subband samples of
// variance 1/12).
std::array<double, polyphase_taps> design_prototype(double kaiser_beta);

// The analysis window C[i] = h[i] (-1)^floor(i / 64) and the matrixing
// folded into a 32-point cosine table.
struct PolyphaseAnalysis {
    std::array<double, polyphase_taps> window;
    std::array<double, polyphase_taps> reversed_window;  // window[511 - i]
    // dct[j * 32 + k]: weight of the folded value j in band k.
    std::array<double, polyphase_bands * polyphase_bands> dct;
};

PolyphaseAnalysis make_polyphase_analysis(const std::array<double, polyphase_taps>& prototype);

// One output of the bank: the 32 subband samples whose newest input sample
// is newest[0]; newest[-511] is the oldest sample read. In the codec's terms
// X[i] = newest[-i], Z[i] = C[i] X[i], Y[i] = sum_j Z[i + 64 j] and
// S[k] = sum_i cos((2k + 1)(i - 16) pi / 64) Y[i]; the 64-term matrixing is
// folded to 32 terms by the cosine's symmetries.
void polyphase_analysis(const PolyphaseAnalysis& bank, const double* newest, double* subbands);

// The same bank in single precision, for the search's first pass: the
// tables rounded once, the same operations in the same order on every SIMD
// path.
struct PolyphaseAnalysisFloat {
    std::array<float, polyphase_taps> window;
    std::array<float, polyphase_taps> reversed_window;
    std::array<float, polyphase_bands * polyphase_bands> dct;
};

PolyphaseAnalysisFloat single_precision(const PolyphaseAnalysis& bank);

void polyphase_analysis_float(const PolyphaseAnalysisFloat& bank, const float* newest,
                              float* subbands);

}  // namespace tonarium
