#include "analysis/real_spectrum.h"

#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "analysis/hartley_transform.h"
#include "dsp/simd_path.h"

namespace tonarium {

namespace {

inline double modulus(const Complex& c)
{
    return std::sqrt(c.re * c.re + c.im * c.im);
}

// A Hartley pair H[h+i], H[h-i] gives the real and imaginary parts of one
// Fourier value; reading it around h centres the spectrum on index h. Its
// mirror n - i is the conjugate, and the sign flip (-1)^m rotates the block by
// half its length: odd indices lose the sign of the real part, even ones that
// of the imaginary part. Indices i and n - i have the same parity.
inline void store(Complex* spectrum, int n, int i, double re, double im)
{
    if (i % 2 != 0) {
        spectrum[i] = {-re, im};
        spectrum[n - i] = {-re, -im};
    } else {
        spectrum[i] = {re, -im};
        spectrum[n - i] = {re, im};
    }
}

// The unpacking from index i on, one index at a time.
inline void unpack_singles(const double* w, Complex* spectrum, int n, int i)
{
    const int h = n / 2;
    for (; i < h; ++i)
        store(spectrum, n, i, (w[h + i] + w[h - i]) / 2.0, (w[h + i] - w[h - i]) / 2.0);
}

#if defined(__SSE2__)
// From an even index i on while two indices remain, i (even) and i + 1 in
// lanes 0 and 1, with the same operations as the scalar code, lane by lane;
// returns the next index.
inline int unpack_pairs(const double* w, Complex* spectrum, int n, int i)
{
    const int h = n / 2;
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d flip_im = _mm_set_pd(-0.0, 0.0);  // negates the high half
    const __m128d flip_re = _mm_set_pd(0.0, -0.0);  // negates the low half
    for (; i + 1 < h; i += 2) {
        const __m128d up = _mm_loadu_pd(w + h + i);
        const __m128d down_reversed = _mm_loadu_pd(w + h - i - 1);
        const __m128d down = _mm_shuffle_pd(down_reversed, down_reversed, 1);
        const __m128d re = _mm_div_pd(_mm_add_pd(up, down), two);
        const __m128d im = _mm_div_pd(_mm_sub_pd(up, down), two);
        const __m128d even = _mm_unpacklo_pd(re, im);  // (re, im) of i
        const __m128d odd = _mm_unpackhi_pd(re, im);   // (re, im) of i + 1
        _mm_storeu_pd(&spectrum[i].re, _mm_xor_pd(even, flip_im));
        _mm_storeu_pd(&spectrum[i + 1].re, _mm_xor_pd(odd, flip_re));
        _mm_storeu_pd(&spectrum[n - i].re, even);
        _mm_storeu_pd(&spectrum[n - i - 1].re, _mm_xor_pd(odd, _mm_or_pd(flip_re, flip_im)));
    }
    return i;
}

// As unpack_pairs with indices i .. i + 3 in lanes 0 .. 3. Unpacking the real
// and imaginary parts gives, in each half of a register, the (re, im) of an
// even or of an odd index; the halves are then regrouped into neighbours.
__attribute__((target("avx2"))) int unpack_quads(const double* w, Complex* spectrum, int n, int i)
{
    const int h = n / 2;
    const __m256d two = _mm256_set1_pd(2.0);
    constexpr int reverse = 0x1b;  // lanes 3, 2, 1, 0
    // An even index loses the sign of its imaginary part, an odd one that of
    // its real part, the mirror of an odd index both: flip_upward for the
    // neighbours (i, i + 1) and (i + 2, i + 3), flip_mirror for the mirrors,
    // which come as (odd, even) going up.
    const __m256d flip_upward = _mm256_set_pd(0.0, -0.0, -0.0, 0.0);
    const __m256d flip_mirror = _mm256_set_pd(0.0, 0.0, -0.0, -0.0);
    for (; i + 3 < h; i += 4) {
        const __m256d up = _mm256_loadu_pd(w + h + i);
        const __m256d down = _mm256_permute4x64_pd(_mm256_loadu_pd(w + h - i - 3), reverse);
        const __m256d re = _mm256_div_pd(_mm256_add_pd(up, down), two);
        const __m256d im = _mm256_div_pd(_mm256_sub_pd(up, down), two);
        const __m256d even = _mm256_unpacklo_pd(re, im);  // (re, im) of i, then of i + 2
        const __m256d odd = _mm256_unpackhi_pd(re, im);   // (re, im) of i + 1, then of i + 3
        // Low halves (0x20) or high halves (0x31) of the two operands.
        const __m256d first = _mm256_permute2f128_pd(even, odd, 0x20);          // i, i + 1
        const __m256d second = _mm256_permute2f128_pd(even, odd, 0x31);         // i + 2, i + 3
        const __m256d first_mirror = _mm256_permute2f128_pd(odd, even, 0x20);   // i + 1, i
        const __m256d second_mirror = _mm256_permute2f128_pd(odd, even, 0x31);  // i + 3, i + 2
        _mm256_storeu_pd(&spectrum[i].re, _mm256_xor_pd(first, flip_upward));
        _mm256_storeu_pd(&spectrum[i + 2].re, _mm256_xor_pd(second, flip_upward));
        // Going up from n - i - 3: the mirrors of i + 3, i + 2, i + 1, i.
        _mm256_storeu_pd(&spectrum[n - i - 3].re, _mm256_xor_pd(second_mirror, flip_mirror));
        _mm256_storeu_pd(&spectrum[n - i - 1].re, _mm256_xor_pd(first_mirror, flip_mirror));
    }
    return i;
}
#endif

void unpack(const double* w, Complex* spectrum, int n, SimdPath path)
{
    const int h = n / 2;
    spectrum[0] = {(w[h] + w[h]) / 2.0, -((w[h] - w[h]) / 2.0)};
    int i = 1;
#if defined(__SSE2__)
    if (path != SimdPath::scalar && h >= 4) {
        store(spectrum, n, 1, (w[h + 1] + w[h - 1]) / 2.0, (w[h + 1] - w[h - 1]) / 2.0);
        i = 2;
        if (path == SimdPath::avx2)
            i = unpack_quads(w, spectrum, n, i);
        i = unpack_pairs(w, spectrum, n, i);
    }
#endif
    static_cast<void>(path);
    unpack_singles(w, spectrum, n, i);
    // Index h is no part of the result and is left as the input had it.
}

// magnitude[h-1-i] = |spectrum[i]| for i = 0..h-1, magnitude[h] = |spectrum[h-1]|
// and magnitude[n-i] = |spectrum[i]| for i = 1..h-1: the lower half one bin
// ahead of its index, the upper half indexed by frequency bin plus h.
// These write the moduli from index i on and return where they stopped.
inline void moduli_singles(const Complex* spectrum, double* magnitude, int n, int i)
{
    const int h = n / 2;
    for (; i < h; ++i) {
        const double m = modulus(spectrum[i]);
        magnitude[h - 1 - i] = m;
        magnitude[n - i] = m;
    }
}

#if defined(__SSE2__)
// Indices i and i + 1 in lanes 0 and 1; the square root of SSE2 is the
// correctly rounded one, as the library's is.
inline int moduli_pairs(const Complex* spectrum, double* magnitude, int n, int i)
{
    const int h = n / 2;
    for (; i + 1 < h; i += 2) {
        const __m128d first = _mm_loadu_pd(&spectrum[i].re);
        const __m128d second = _mm_loadu_pd(&spectrum[i + 1].re);
        const __m128d re = _mm_unpacklo_pd(first, second);
        const __m128d im = _mm_unpackhi_pd(first, second);
        const __m128d m = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
        const __m128d reversed = _mm_shuffle_pd(m, m, 1);
        _mm_storeu_pd(magnitude + h - 2 - i, reversed);
        _mm_storeu_pd(magnitude + n - 1 - i, reversed);
    }
    return i;
}

// Indices i .. i + 3: the unpacks leave them in lanes in the order i, i + 2,
// i + 1, i + 3, and one permutation puts the moduli in the falling order of
// both halves of the magnitude array. The square root is again the
// correctly rounded one.
__attribute__((target("avx2"))) int moduli_quads(const Complex* spectrum, double* magnitude, int n,
                                                 int i)
{
    const int h = n / 2;
    constexpr int falling = 0x27;  // lanes 3, 1, 2, 0: indices i + 3, i + 2, i + 1, i
    for (; i + 3 < h; i += 4) {
        const __m256d first = _mm256_loadu_pd(&spectrum[i].re);       // i, i + 1
        const __m256d second = _mm256_loadu_pd(&spectrum[i + 2].re);  // i + 2, i + 3
        const __m256d re = _mm256_unpacklo_pd(first, second);
        const __m256d im = _mm256_unpackhi_pd(first, second);
        const __m256d squares = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
        const __m256d m = _mm256_sqrt_pd(squares);
        const __m256d reversed = _mm256_permute4x64_pd(m, falling);
        _mm256_storeu_pd(magnitude + h - 4 - i, reversed);
        _mm256_storeu_pd(magnitude + n - 3 - i, reversed);
    }
    return i;
}
#endif

void moduli(const Complex* spectrum, double* magnitude, int n, SimdPath path)
{
    const int h = n / 2;
    magnitude[h - 1] = modulus(spectrum[0]);
    int i = 1;
#if defined(__SSE2__)
    if (path == SimdPath::avx2)
        i = moduli_quads(spectrum, magnitude, n, i);
    if (path != SimdPath::scalar)
        i = moduli_pairs(spectrum, magnitude, n, i);
#endif
    static_cast<void>(path);
    moduli_singles(spectrum, magnitude, n, i);
    magnitude[h] = magnitude[0];
}

}  // namespace

void real_spectrum(Complex* spectrum, double* magnitude, int n)
{
    // The transform runs in the magnitude array, which the moduli overwrite
    // last, so no work array of its own is needed.
    double* const w = magnitude;
    for (int t = 0; t < n; ++t)
        w[t] = spectrum[t].re;
    hartley_transform(w, n);
    const SimdPath path = simd_path();
    unpack(w, spectrum, n, path);
    moduli(spectrum, magnitude, n, path);
}

}  // namespace tonarium
