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

}  // namespace tonarium
