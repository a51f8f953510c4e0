#include "traces/mdct.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/kaiser.h"
#include "traces/simd_dispatch.h"

#if TONARIUM_TRACES_AVX2
#include <immintrin.h>
#endif

namespace tonarium {

MdctPlan make_mdct_plan(int n)
{
    const int m = n / 2;
    MdctPlan p;
    p.half = n;
    // Out of place, from the scratch's first half to its second: in place,
    // FFTW copies the data through a buffer of its own.
    std::vector<std::complex<double>> buffer(static_cast<std::size_t>(2 * m));
    p.unaligned = plan_complex_forward(m, buffer.data(), buffer.data() + m, /*unaligned=*/true);
    const FftwArray<std::complex<double>> aligned = fftw_complexes(static_cast<std::size_t>(2 * m));
    if (aligned)
        p.aligned = plan_complex_forward(m, aligned.get(), aligned.get() + m, /*unaligned=*/false);
    const double scale = std::sqrt(2.0 / n);
    for (int j = 0; j < m; ++j) {
        const std::complex<double> pre = std::polar(1.0, -std::numbers::pi * (j + 0.25) / n);
        p.pre_cos.push_back(pre.real());
        p.pre_sin.push_back(pre.imag());
        const std::complex<double> post = std::polar(1.0, -std::numbers::pi * j / n);
        p.post_cos.push_back(post.real() * scale);
        p.post_sin.push_back(post.imag() * scale);
    }
    return p;
}

MdctPlanFloat make_mdct_plan_float(int n)
{
    const int m = n / 2;
    MdctPlanFloat p;
    p.half = n;
    std::vector<std::complex<float>> buffer(static_cast<std::size_t>(2 * m));
    p.unaligned =
        plan_complex_forward_float(m, buffer.data(), buffer.data() + m, /*unaligned=*/true);
    const FftwArray<std::complex<float>> aligned = fftwf_complexes(static_cast<std::size_t>(2 * m));
    if (aligned)
        p.aligned =
            plan_complex_forward_float(m, aligned.get(), aligned.get() + m, /*unaligned=*/false);
    // The double plan's factors, rounded once.
    const MdctPlan exact = make_mdct_plan(n);
    auto rounded = [](const std::vector<double>& v) {
        return std::vector<float>(v.begin(), v.end());
    };
    p.pre_cos = rounded(exact.pre_cos);
    p.pre_sin = rounded(exact.pre_sin);
    p.post_cos = rounded(exact.post_cos);
    p.post_sin = rounded(exact.post_sin);
    return p;
}

std::vector<double> sine_window(int half)
{
    std::vector<double> w(static_cast<std::size_t>(2 * half));
    for (int n = 0; n < 2 * half; ++n)
        w[static_cast<std::size_t>(n)] = std::sin(std::numbers::pi * (n + 0.5) / (2.0 * half));
    return w;
}

std::vector<double> kbd_window(int half, double alpha)
{
    // Cumulative sums of a Kaiser window of half + 1 points, normalised and
    // square-rooted: the rising half; the falling half mirrors it.
    std::vector<double> kaiser(static_cast<std::size_t>(half + 1));
    for (int j = 0; j <= half; ++j) {
        const double r = 2.0 * j / half - 1.0;
        kaiser[static_cast<std::size_t>(j)] =
            bessel_i0(std::numbers::pi * alpha * std::sqrt(std::max(0.0, 1.0 - r * r)));
    }
    double total = 0.0;
    for (double k : kaiser)
        total += k;
    std::vector<double> w(static_cast<std::size_t>(2 * half));
    double running = 0.0;
    for (int n = 0; n < half; ++n) {
        running += kaiser[static_cast<std::size_t>(n)];
        const double v = std::sqrt(running / total);
        w[static_cast<std::size_t>(n)] = v;
        w[static_cast<std::size_t>(2 * half - 1 - n)] = v;
    }
    return w;
}

#if defined(__SSE2__)
namespace {

// p[1], p[0].
__m128d reversed(const double* p)
{
    const __m128d v = _mm_loadu_pd(p);
    return _mm_shuffle_pd(v, v, 1);
}

}  // namespace
#endif

#if TONARIUM_TRACES_AVX2
namespace {

// The three loops of mdct() four values at a time, each value computed by
// the same operations as there. Each returns how far it got; the narrower
// loops finish the rest.

TONARIUM_AVX2_TARGET __m256d reversed4(__m256d v)
{
    return _mm256_permute4x64_pd(v, 0x1B);
}

TONARIUM_AVX2_TARGET __m256d product4(const double* x, const double* w)
{
    return _mm256_mul_pd(_mm256_loadu_pd(x), _mm256_loadu_pd(w));
}

TONARIUM_AVX2_TARGET int fold_avx2(const double* x, const double* w, int half, double* out)
{
    const int q = half / 2;
    const __m256d sign = _mm256_set1_pd(-0.0);
    int n = 0;
    for (; n + 4 <= q; n += 4) {
        // Reversing the products reverses the factors' lanes alike.
        const __m256d cw = reversed4(product4(x + 3 * q - 4 - n, w + 3 * q - 4 - n));
        const __m256d dw = product4(x + 3 * q + n, w + 3 * q + n);
        _mm256_storeu_pd(out + n, _mm256_sub_pd(_mm256_xor_pd(cw, sign), dw));
        const __m256d aw = product4(x + n, w + n);
        const __m256d bw = reversed4(product4(x + half - 4 - n, w + half - 4 - n));
        _mm256_storeu_pd(out + q + n, _mm256_sub_pd(aw, bw));
    }
    return n;
}

// The first rotation of four j from folded values held in registers:
// `low` and `high` are folded[2j..2j + 7], `below` and `top`
// folded[half - 8 - 2j..half - 1 - 2j].
TONARIUM_AVX2_TARGET inline __attribute__((always_inline)) void rotate_in4(
    __m256d low, __m256d high, __m256d below, __m256d top, const double* pre_cos,
    const double* pre_sin, int j, double* scratch)
{
    const __m256d re = _mm256_permute4x64_pd(_mm256_unpacklo_pd(low, high), 0xD8);
    const __m256d im = _mm256_permute4x64_pd(_mm256_unpackhi_pd(top, below), 0x72);
    const __m256d c = _mm256_loadu_pd(pre_cos + j);
    const __m256d s = _mm256_loadu_pd(pre_sin + j);
    const __m256d r = _mm256_sub_pd(_mm256_mul_pd(re, c), _mm256_mul_pd(im, s));
    const __m256d i = _mm256_add_pd(_mm256_mul_pd(re, s), _mm256_mul_pd(im, c));
    const __m256d even = _mm256_unpacklo_pd(r, i);
    const __m256d odd = _mm256_unpackhi_pd(r, i);
    _mm256_storeu_pd(scratch + 2 * j, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(scratch + 2 * j + 4, _mm256_permute2f128_pd(even, odd, 0x31));
}

TONARIUM_AVX2_TARGET int rotate_in_avx2(const double* folded, const double* pre_cos,
                                        const double* pre_sin, int half, double* scratch)
{
    const int q = half / 2;
    int j = 0;
    for (; j + 4 <= q; j += 4)
        rotate_in4(_mm256_loadu_pd(folded + 2 * j), _mm256_loadu_pd(folded + 2 * j + 4),
                   _mm256_loadu_pd(folded + half - 8 - 2 * j),
                   _mm256_loadu_pd(folded + half - 4 - 2 * j), pre_cos, pre_sin, j, scratch);
    return j;
}

// Four folded values, by fold_avx2's operations: from n on in the first half
// of the folded sequence (-c_r - d), and from q + n on in the second
// (a - b_r).
TONARIUM_AVX2_TARGET inline __attribute__((always_inline)) __m256d fold_first4(const double* x,
                                                                               const double* w,
                                                                               int half, int n)
{
    const int q = half / 2;
    const __m256d cw = reversed4(product4(x + 3 * q - 4 - n, w + 3 * q - 4 - n));
    const __m256d dw = product4(x + 3 * q + n, w + 3 * q + n);
    return _mm256_sub_pd(_mm256_xor_pd(cw, _mm256_set1_pd(-0.0)), dw);
}

TONARIUM_AVX2_TARGET inline __attribute__((always_inline)) __m256d fold_second4(const double* x,
                                                                                const double* w,
                                                                                int half, int n)
{
    const __m256d aw = product4(x + n, w + n);
    const __m256d bw = reversed4(product4(x + half - 4 - n, w + half - 4 - n));
    return _mm256_sub_pd(aw, bw);
}

// The fold and the first rotation in one pass, the folded values never
// stored: the block of j reads folded[2j..2j + 7] and
// folded[half - 8 - 2j..half - 1 - 2j], which are the same two runs, in the
// other roles, as the block of its mirror q - 4 - j reads, so the two blocks
// are made together from four folded vectors. Every value is computed by the
// same operations as by fold_avx2 and rotate_in_avx2. Only when q is a
// multiple of 8 (false otherwise, having done nothing).
TONARIUM_AVX2_TARGET bool fold_rotate_in_avx2(const double* x, const double* w,
                                              const double* pre_cos, const double* pre_sin,
                                              int half, double* scratch)
{
    const int q = half / 2;
    if (q % 8 != 0)
        return false;
    for (int j = 0; j < q / 2; j += 4) {
        const int mirror = q - 4 - j;
        // 2j + 7 < q <= 2 * mirror: the first run is in the first half,
        // its mirror in the second.
        const __m256d a0 = fold_first4(x, w, half, 2 * j);
        const __m256d a1 = fold_first4(x, w, half, 2 * j + 4);
        const __m256d b0 = fold_second4(x, w, half, 2 * mirror - q);
        const __m256d b1 = fold_second4(x, w, half, 2 * mirror + 4 - q);
        rotate_in4(a0, a1, b0, b1, pre_cos, pre_sin, j, scratch);
        rotate_in4(b0, b1, a0, a1, pre_cos, pre_sin, mirror, scratch);
    }
    return true;
}

struct Rotated {
    __m256d even;  // out[2k], k from the block's first on
    __m256d odd;   // out[half - 1 - 2k]
};

TONARIUM_AVX2_TARGET Rotated rotate_out4(const double* spectrum, const double* post_cos,
                                         const double* post_sin, int k)
{
    const __m256d z0 = _mm256_loadu_pd(spectrum + 2 * k);
    const __m256d z1 = _mm256_loadu_pd(spectrum + 2 * k + 4);
    const __m256d re = _mm256_permute4x64_pd(_mm256_unpacklo_pd(z0, z1), 0xD8);
    const __m256d im = _mm256_permute4x64_pd(_mm256_unpackhi_pd(z0, z1), 0xD8);
    const __m256d c = _mm256_loadu_pd(post_cos + k);
    const __m256d s = _mm256_loadu_pd(post_sin + k);
    const __m256d sign = _mm256_set1_pd(-0.0);
    return {_mm256_sub_pd(_mm256_mul_pd(re, c), _mm256_mul_pd(im, s)),
            _mm256_xor_pd(_mm256_add_pd(_mm256_mul_pd(re, s), _mm256_mul_pd(im, c)), sign)};
}

// out[2k] and out[2k + 1] for the four k of a block: the block's even
// values, and the odd values of the mirror block (out[2k + 1] is the odd
// value of q - 1 - k), reversed.
TONARIUM_AVX2_TARGET void store_interleaved(__m256d even, __m256d mirror_odd, double* out)
{
    const __m256d reversed_odd = reversed4(mirror_odd);
    const __m256d low = _mm256_unpacklo_pd(even, reversed_odd);
    const __m256d high = _mm256_unpackhi_pd(even, reversed_odd);
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(low, high, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(low, high, 0x31));
}

// Blocks of four from both ends at once, so that every store is whole: all
// of them when q is a multiple of 8, else none.
TONARIUM_AVX2_TARGET int rotate_out_avx2(const double* spectrum, const double* post_cos,
                                         const double* post_sin, int half, double* out)
{
    const int q = half / 2;
    if (q % 8 != 0)
        return 0;
    for (int k = 0; k < q / 2; k += 4) {
        const int mirror = q - 4 - k;
        const Rotated a = rotate_out4(spectrum, post_cos, post_sin, k);
        const Rotated b = rotate_out4(spectrum, post_cos, post_sin, mirror);
        store_interleaved(a.even, b.odd, out + 2 * k);
        store_interleaved(b.even, a.odd, out + 2 * mirror);
    }
    return q;
}

}  // namespace
#endif

namespace {

// The fold into `out` and the first rotation from there into the scratch:
// the AVX2 loops where they apply, then the SSE2 and plain ones.
void fold_and_rotate_in(const double* x, const double* w, const double* pre_cos,
                        const double* pre_sin, int half, [[maybe_unused]] bool wide, double* out,
                        double* scratch)
{
    const int q = half / 2;
    [[maybe_unused]] const bool narrow = use_sse2();
    int n = 0;
#if TONARIUM_TRACES_AVX2
    if (wide)
        n = fold_avx2(x, w, half, out);
#endif
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; narrow && n + 2 <= q; n += 2) {
        const __m128d cw = _mm_mul_pd(reversed(x + 3 * q - 2 - n), reversed(w + 3 * q - 2 - n));
        const __m128d dw = _mm_mul_pd(_mm_loadu_pd(x + 3 * q + n), _mm_loadu_pd(w + 3 * q + n));
        _mm_storeu_pd(out + n, _mm_sub_pd(_mm_xor_pd(cw, sign), dw));
        const __m128d aw = _mm_mul_pd(_mm_loadu_pd(x + n), _mm_loadu_pd(w + n));
        const __m128d bw = _mm_mul_pd(reversed(x + half - 2 - n), reversed(w + half - 2 - n));
        _mm_storeu_pd(out + q + n, _mm_sub_pd(aw, bw));
    }
#endif
    for (; n < q; ++n) {
        const int c = 3 * q - 1 - n;
        const int d = 3 * q + n;
        const int b = half - 1 - n;
        out[n] = -(x[c] * w[c]) - x[d] * w[d];
        out[q + n] = x[n] * w[n] - x[b] * w[b];
    }
    // Rotated pairs into the scratch as N/2 complex numbers, transformed in
    // place there, rotated back into `out`. Products written out:
    // std::complex's operator* guards against infinities at a cost the hot
    // loop does not need.
    int j = 0;
#if TONARIUM_TRACES_AVX2
    if (wide)
        j = rotate_in_avx2(out, pre_cos, pre_sin, half, scratch);
#endif
#if defined(__SSE2__)
    for (; narrow && j + 2 <= q; j += 2) {
        const __m128d re =
            _mm_unpacklo_pd(_mm_loadu_pd(out + 2 * j), _mm_loadu_pd(out + 2 * j + 2));
        const __m128d im = _mm_unpackhi_pd(_mm_loadu_pd(out + half - 2 - 2 * j),
                                           _mm_loadu_pd(out + half - 4 - 2 * j));
        const __m128d c = _mm_loadu_pd(pre_cos + j);
        const __m128d s = _mm_loadu_pd(pre_sin + j);
        const __m128d r = _mm_sub_pd(_mm_mul_pd(re, c), _mm_mul_pd(im, s));
        const __m128d i = _mm_add_pd(_mm_mul_pd(re, s), _mm_mul_pd(im, c));
        _mm_storeu_pd(scratch + 2 * j, _mm_unpacklo_pd(r, i));
        _mm_storeu_pd(scratch + 2 * j + 2, _mm_unpackhi_pd(r, i));
    }
#endif
    for (; j < q; ++j) {
        const double re = out[2 * j];
        const double im = out[half - 1 - 2 * j];
        scratch[2 * j] = re * pre_cos[j] - im * pre_sin[j];
        scratch[2 * j + 1] = re * pre_sin[j] + im * pre_cos[j];
    }
}

}  // namespace

void mdct(const MdctPlan& plan, const double* input, const double* window, double* out,
          double* scratch)
{
    const int half = plan.half;
    // With the windowed frame cut into quarters a, b, c, d of N/2 samples,
    // the MDCT is the type-IV DCT of (-c_r - d, a - b_r), _r read backwards;
    // the folded sequence goes to `out`, windowed as it is read (with AVX2
    // it stays in registers, rotated as soon as it is made). The SSE2 and
    // AVX2 loops do the same operations in the same order on two or four
    // values at a time (a negation flips the sign bit either way), so every
    // path gives the same bits.
    const int q = half / 2;
    const double* x = input;
    const double* w = window;
    [[maybe_unused]] const bool wide = use_avx2();
    [[maybe_unused]] const bool narrow = use_sse2();
    const double* pre_cos = plan.pre_cos.data();
    const double* pre_sin = plan.pre_sin.data();
    bool rotated = false;
#if TONARIUM_TRACES_AVX2
    if (wide)
        rotated = fold_rotate_in_avx2(x, w, pre_cos, pre_sin, half, scratch);
#endif
    if (!rotated)
        fold_and_rotate_in(x, w, pre_cos, pre_sin, half, wide, out, scratch);
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0);
#endif
    auto* z = reinterpret_cast<fftw_complex*>(scratch);
    double* spectrum = scratch + half;
    const bool simd =
        plan.aligned && fftw_alignment_of(scratch) == 0 && fftw_alignment_of(spectrum) == 0;
    fftw_execute_dft(simd ? plan.aligned.get() : plan.unaligned.get(), z,
                     reinterpret_cast<fftw_complex*>(spectrum));
    const double* post_cos = plan.post_cos.data();
    const double* post_sin = plan.post_sin.data();
    int k = 0;
#if TONARIUM_TRACES_AVX2
    if (wide)
        k = rotate_out_avx2(spectrum, post_cos, post_sin, half, out);
#endif
#if defined(__SSE2__)
    for (; narrow && k + 2 <= q; k += 2) {
        const __m128d z0 = _mm_loadu_pd(spectrum + 2 * k);
        const __m128d z1 = _mm_loadu_pd(spectrum + 2 * k + 2);
        const __m128d re = _mm_unpacklo_pd(z0, z1);
        const __m128d im = _mm_unpackhi_pd(z0, z1);
        const __m128d c = _mm_loadu_pd(post_cos + k);
        const __m128d s = _mm_loadu_pd(post_sin + k);
        const __m128d even = _mm_sub_pd(_mm_mul_pd(re, c), _mm_mul_pd(im, s));
        const __m128d odd = _mm_xor_pd(_mm_add_pd(_mm_mul_pd(re, s), _mm_mul_pd(im, c)), sign);
        _mm_storel_pd(out + 2 * k, even);
        _mm_storeh_pd(out + 2 * k + 2, even);
        _mm_storel_pd(out + half - 1 - 2 * k, odd);
        _mm_storeh_pd(out + half - 3 - 2 * k, odd);
    }
#endif
    for (; k < q; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        out[2 * k] = re * post_cos[k] - im * post_sin[k];
        out[half - 1 - 2 * k] = -(re * post_sin[k] + im * post_cos[k]);
    }
}

namespace {

// mdct_float()'s loops: plain code that the compiler vectorises, and AVX2
// builds below that compute each value by the same operations in the same
// order (no fused multiply-add), so every path gives the same bits.
struct FloatFrame {
    const float* __restrict x;
    const float* __restrict w;
    const float* __restrict pre_cos;
    const float* __restrict pre_sin;
    int half;
};

// The fold into `folded` and the first rotation into `z`, as in mdct(). The
// rotation reads folded[half - 1 - 2j], which `reversed` holds at 2j, made
// by the same products and difference as folded[half - 1 - 2j]: the loops
// then read forwards only, which the compiler vectorises.
void fold_rotate_in_float(const FloatFrame& f, float* __restrict folded, float* __restrict reversed,
                          float* __restrict z)
{
    const int half = f.half;
    const int q = half / 2;
    const float* __restrict x = f.x;
    const float* __restrict w = f.w;
    for (int n = 0; n < q; ++n) {
        const int c = 3 * q - 1 - n;
        const int d = 3 * q + n;
        folded[n] = -(x[c] * w[c]) - x[d] * w[d];
    }
    for (int n = 0; n < q; ++n) {
        const int b = half - 1 - n;
        folded[q + n] = x[n] * w[n] - x[b] * w[b];
    }
    // reversed[m] = folded[half - 1 - m]: for m < q that is folded[q + n]
    // with n = q - 1 - m, beyond it folded[n] with n = half - 1 - m.
    for (int m = 0; m < q; ++m) {
        const int n = q - 1 - m;
        const int b = half - 1 - n;
        reversed[m] = x[n] * w[n] - x[b] * w[b];
    }
    for (int m = q; m < half; ++m) {
        const int n = half - 1 - m;
        const int c = 3 * q - 1 - n;
        const int d = 3 * q + n;
        reversed[m] = -(x[c] * w[c]) - x[d] * w[d];
    }
    for (int j = 0; j < q; ++j) {
        const float re = folded[2 * j];
        const float im = reversed[2 * j];
        z[2 * j] = re * f.pre_cos[j] - im * f.pre_sin[j];
        z[2 * j + 1] = re * f.pre_sin[j] + im * f.pre_cos[j];
    }
}

// The final rotation from `spectrum` into `out`, by way of `even` and `odd`
// (q values each): out[2k] is even[k], out[2k + 1] is odd[q - 1 - k].
void rotate_out_float(const float* __restrict spectrum, const float* __restrict post_cos,
                      const float* __restrict post_sin, int half, float* __restrict even,
                      float* __restrict odd, float* __restrict out)
{
    const int q = half / 2;
    for (int k = 0; k < q; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        even[k] = re * post_cos[k] - im * post_sin[k];
        odd[k] = -(re * post_sin[k] + im * post_cos[k]);
    }
    for (int k = 0; k < q; ++k) {
        out[2 * k] = even[k];
        out[2 * k + 1] = odd[q - 1 - k];
    }
}

// The work arrays of one transform, carved from the scratch (2N floats) and
// the output (N floats): z and the spectrum fill the scratch; the folded
// values and their reversed copy lie in `out` and the spectrum's place
// until the transform runs, the final rotation's halves in z's after it.
struct FloatArrays {
    float* z;
    float* spectrum;
    float* folded;
    float* reversed;
};

void fold_rotate_in_plain(const FloatFrame& f, const FloatArrays& a)
{
    fold_rotate_in_float(f, a.folded, a.reversed, a.z);
}

void rotate_out_plain(const MdctPlanFloat& plan, const FloatArrays& a, float* out)
{
    rotate_out_float(a.spectrum, plan.post_cos.data(), plan.post_sin.data(), plan.half, a.z,
                     a.z + plan.half / 2, out);
}

#if TONARIUM_TRACES_AVX2
// The float loops eight values at a time from both ends, as the double
// ones above go four at a time: each value by the same operations as in
// fold_rotate_in_float() and rotate_out_float().

TONARIUM_AVX2_TARGET __m256 reversed8(__m256 v)
{
    return _mm256_permutevar8x32_ps(v, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

TONARIUM_AVX2_TARGET __m256 product8(const float* x, const float* w)
{
    return _mm256_mul_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(w));
}

// The even and the odd elements of a[0..7], b[0..7], in order.
TONARIUM_AVX2_TARGET __m256 evens8(__m256 a, __m256 b)
{
    const __m256 s = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(s), 0xD8));
}

TONARIUM_AVX2_TARGET __m256 odds8(__m256 a, __m256 b)
{
    const __m256 s = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(s), 0xD8));
}

// folded[n..n + 7] for n + 7 < q, and folded[q + n..q + n + 7].
TONARIUM_AVX2_TARGET __m256 fold_first8(const FloatFrame& f, int n)
{
    const int q = f.half / 2;
    const __m256 cw = reversed8(product8(f.x + 3 * q - 8 - n, f.w + 3 * q - 8 - n));
    const __m256 dw = product8(f.x + 3 * q + n, f.w + 3 * q + n);
    return _mm256_sub_ps(_mm256_xor_ps(cw, _mm256_set1_ps(-0.0f)), dw);
}

TONARIUM_AVX2_TARGET __m256 fold_second8(const FloatFrame& f, int n)
{
    const __m256 aw = product8(f.x + n, f.w + n);
    const __m256 bw = reversed8(product8(f.x + f.half - 8 - n, f.w + f.half - 8 - n));
    return _mm256_sub_ps(aw, bw);
}

// z of eight j from j on: `low`, `high` are folded[2j..2j + 15], `below`,
// `top` folded[half - 16 - 2j..half - 1 - 2j], whose odd elements read
// backwards are folded[half - 1 - 2j - 2t].
TONARIUM_AVX2_TARGET void rotate_in8(__m256 low, __m256 high, __m256 below, __m256 top,
                                     const FloatFrame& f, int j, float* z)
{
    const __m256 re = evens8(low, high);
    const __m256 im = reversed8(odds8(below, top));
    const __m256 c = _mm256_loadu_ps(f.pre_cos + j);
    const __m256 s = _mm256_loadu_ps(f.pre_sin + j);
    const __m256 r = _mm256_sub_ps(_mm256_mul_ps(re, c), _mm256_mul_ps(im, s));
    const __m256 i = _mm256_add_ps(_mm256_mul_ps(re, s), _mm256_mul_ps(im, c));
    const __m256 lo = _mm256_unpacklo_ps(r, i);
    const __m256 hi = _mm256_unpackhi_ps(r, i);
    _mm256_storeu_ps(z + 2 * j, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(z + 2 * j + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// The block of j and that of its mirror q - 8 - j read the same sixteen
// folded values in the other roles, so both are made from one fold. Only
// when q is a multiple of 16 (false otherwise, having done nothing).
TONARIUM_AVX2_TARGET bool fold_rotate_in_wide(const FloatFrame& f, float* z)
{
    const int q = f.half / 2;
    if (q % 16 != 0)
        return false;
    for (int j = 0; j < q / 2; j += 8) {
        const int mirror = q - 8 - j;
        const __m256 a0 = fold_first8(f, 2 * j);
        const __m256 a1 = fold_first8(f, 2 * j + 8);
        const __m256 b0 = fold_second8(f, 2 * mirror - q);
        const __m256 b1 = fold_second8(f, 2 * mirror + 8 - q);
        rotate_in8(a0, a1, b0, b1, f, j, z);
        rotate_in8(b0, b1, a0, a1, f, mirror, z);
    }
    return true;
}

struct Rotated8 {
    __m256 even;  // out[2k], k from the block's first on
    __m256 odd;   // out[half - 1 - 2k]
};

TONARIUM_AVX2_TARGET Rotated8 rotate_out8(const MdctPlanFloat& plan, const float* spectrum, int k)
{
    const __m256 s0 = _mm256_loadu_ps(spectrum + 2 * k);
    const __m256 s1 = _mm256_loadu_ps(spectrum + 2 * k + 8);
    const __m256 re = evens8(s0, s1);
    const __m256 im = odds8(s0, s1);
    const __m256 c = _mm256_loadu_ps(plan.post_cos.data() + k);
    const __m256 s = _mm256_loadu_ps(plan.post_sin.data() + k);
    return {_mm256_sub_ps(_mm256_mul_ps(re, c), _mm256_mul_ps(im, s)),
            _mm256_xor_ps(_mm256_add_ps(_mm256_mul_ps(re, s), _mm256_mul_ps(im, c)),
                          _mm256_set1_ps(-0.0f))};
}

// out[2k], out[2k + 1] for the eight k of a block: its even values and the
// mirror block's odd ones, reversed.
TONARIUM_AVX2_TARGET void store_interleaved8(__m256 even, __m256 mirror_odd, float* out)
{
    const __m256 odd = reversed8(mirror_odd);
    const __m256 lo = _mm256_unpacklo_ps(even, odd);
    const __m256 hi = _mm256_unpackhi_ps(even, odd);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

TONARIUM_AVX2_TARGET bool rotate_out_wide(const MdctPlanFloat& plan, const float* spectrum,
                                          float* out)
{
    const int q = plan.half / 2;
    if (q % 16 != 0)
        return false;
    for (int k = 0; k < q / 2; k += 8) {
        const int mirror = q - 8 - k;
        const Rotated8 a = rotate_out8(plan, spectrum, k);
        const Rotated8 b = rotate_out8(plan, spectrum, mirror);
        store_interleaved8(a.even, b.odd, out + 2 * k);
        store_interleaved8(b.even, a.odd, out + 2 * mirror);
    }
    return true;
}
#endif

}  // namespace

void mdct_float(const MdctPlanFloat& plan, const float* input, const float* window, float* out,
                float* scratch)
{
    const int half = plan.half;
    const FloatFrame frame{input, window, plan.pre_cos.data(), plan.pre_sin.data(), half};
    const FloatArrays arrays{scratch, scratch + half, out, scratch + half};
    [[maybe_unused]] const bool wide = use_avx2();
    bool done = false;
#if TONARIUM_TRACES_AVX2
    done = wide && fold_rotate_in_wide(frame, arrays.z);
#endif
    if (!done)
        fold_rotate_in_plain(frame, arrays);
    const bool simd = plan.aligned && fftwf_alignment_of(arrays.z) == 0 &&
                      fftwf_alignment_of(arrays.spectrum) == 0;
    fftwf_execute_dft(simd ? plan.aligned.get() : plan.unaligned.get(),
                      reinterpret_cast<fftwf_complex*>(arrays.z),
                      reinterpret_cast<fftwf_complex*>(arrays.spectrum));
    done = false;
#if TONARIUM_TRACES_AVX2
    done = wide && rotate_out_wide(plan, arrays.spectrum, out);
#endif
    if (!done)
        rotate_out_plain(plan, arrays, out);
}

}  // namespace tonarium
