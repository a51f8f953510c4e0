// The hybrid filterbank of MPEG-1 layer III for long blocks: the polyphase
// bank's 32 subbands, each followed by an 18-line MDCT over 36 subband
// samples (50% overlap, sine window), then the encoder's aliasing-reduction
// butterflies between neighbouring subbands. A granule is 576 input samples
// and yields 576 spectral lines, 18 per subband: the values an encoder
// quantizes.
#pragma once

#include <array>
#include <cstddef>

#include "traces/polyphase_filterbank.h"

namespace tonarium {

constexpr int granule_length = 576;
constexpr int lines_per_subband = 18;

struct HybridFilterbank {
    PolyphaseAnalysis polyphase;
    // fold_table[i * 18 + j]: the orthonormal 18-line type-IV DCT.
    std::array<double, lines_per_subband * lines_per_subband> dct4;
    std::array<double, 2 * lines_per_subband> window;  // sin(pi/36 (i + 1/2))
    std::array<double, 8> butterfly_cs;
    std::array<double, 8> butterfly_ca;
};

HybridFilterbank make_hybrid_filterbank();

// The 576 lines of one granule, line sb * 18 + j for subband sb. `subbands`
// holds 36 rows of 32 subband samples, oldest first: rows 0..17 from the
// previous granule, rows 18..35 from this one, the first row of each granule
// at an even sample time (the codec negates odd-time samples of odd subbands
// before the MDCT, undoing the bank's frequency inversion there).
// `scratch` holds 2 * 576 values. Row r starts at subbands + r * row_stride
// (rows further apart than 32 are rows of a bank run at every sample).
void granule_lines(const HybridFilterbank& bank, const double* subbands, double* lines,
                   double* scratch, std::ptrdiff_t row_stride = polyphase_bands);

// The same bank in single precision, for the search's first pass: the
// tables rounded once; the same bits on every SIMD path.
struct HybridFilterbankFloat {
    PolyphaseAnalysisFloat polyphase;
    std::array<float, lines_per_subband * lines_per_subband> dct4;
    std::array<float, 2 * lines_per_subband> window;
    std::array<float, 8> butterfly_cs;
    std::array<float, 8> butterfly_ca;
};

HybridFilterbankFloat single_precision(const HybridFilterbank& bank);

void granule_lines_float(const HybridFilterbankFloat& bank, const float* subbands, float* lines,
                         float* scratch, std::ptrdiff_t row_stride = polyphase_bands);

}  // namespace tonarium
