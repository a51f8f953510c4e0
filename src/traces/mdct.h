// The modified discrete cosine transform of the transform codecs, scaled to be
// orthonormal with a power-complementary window: white noise of variance v in
// the samples gives coefficients of variance v, so the 16-bit rounding of a
// decoder shows as a known floor (1/12) under every coefficient.
#pragma once

#include <vector>

#include "fft/fftw_plans.h"

namespace tonarium {

// Windows of 2 * half samples, each power-complementary
// (w[n]^2 + w[n + half]^2 = 1), as time-domain aliasing cancellation needs.
std::vector<double> sine_window(int half);
// Kaiser-Bessel derived window with parameter alpha (4 for long AAC frames).
std::vector<double> kbd_window(int half, double alpha);

// A type-IV DCT of size N as a complex FFT of N/2 points between two
// rotations: z[m] = (v[2m] + i v[N-1-2m]) e^{-i pi (m + 1/4) / N},
// Y = FFT(z) e^{-i pi k / N}, then X[2k] = Re Y[k] and X[N-1-2k] = -Im Y[k].
// Made once and only read afterwards: executing its plans on new arrays is
// safe from any thread.
struct MdctPlan {
    int half = 0;  // N
    // FFTW's SIMD codelets need the arrays aligned as at planning: `aligned`
    // was planned on an array from fftw_malloc and runs on any scratch of the
    // same alignment (about twice as fast), `unaligned` on any other.
    FftwPlan aligned;
    FftwPlan unaligned;
    // The first rotation, its real and imaginary parts apart.
    std::vector<double> pre_cos;
    std::vector<double> pre_sin;
    // The final rotation times the transform's scale, sqrt(2 / N), each
    // part multiplied out as the transform would.
    std::vector<double> post_cos;
    std::vector<double> post_sin;
};

// The plan of the MDCT of `half` coefficients (even), through the plan
// owner's lock (fft/fftw_plans.h).
MdctPlan make_mdct_plan(int half);

// X[k] = sqrt(2/N) sum_{n<2N} w[n] x[n] cos(pi/N (n + 1/2 + N/2)(k + 1/2)),
// k < N, for N = half. `input` holds 2N samples, `window` 2N weights, `out`
// N coefficients; `scratch` holds 2N values. N is even. A scratch aligned as
// fftw_malloc aligns (64 bytes does) takes FFTW's SIMD path, any other the
// plain one; the coefficients are the same either way up to rounding.
// Folds the windowed frame to N values and runs the type-IV DCT of `plan`,
// whose size gives N.
void mdct(const MdctPlan& plan, const double* input, const double* window, double* out,
          double* scratch);

// The same transform in single precision, for the search's first pass,
// which only ranks offsets: the coefficients agree with mdct()'s to about
// seven digits, and the same bits come out on every SIMD path.
struct MdctPlanFloat {
    int half = 0;
    FftwfPlan aligned;
    FftwfPlan unaligned;
    std::vector<float> pre_cos;
    std::vector<float> pre_sin;
    std::vector<float> post_cos;
    std::vector<float> post_sin;
};

MdctPlanFloat make_mdct_plan_float(int half);

// mdct() on floats: `input` and `window` hold 2N values, `out` N, `scratch`
// 2N; an aligned scratch takes FFTW's SIMD path, as for mdct().
void mdct_float(const MdctPlanFloat& plan, const float* input, const float* window, float* out,
                float* scratch);

}  // namespace tonarium
