#include "analysis/real_spectrum.h"

#include <array>
#include <cmath>

#include "analysis/analysis_context.h"
#include "analysis/hartley_transform.h"

namespace tonarium {

namespace {

std::array<double, block_length> hartley_work;

inline double modulus(const Complex& c)
{
    return std::sqrt(c.re * c.re + c.im * c.im);
}

}  // namespace

void real_spectrum(Complex* spectrum, double* magnitude, int n)
{
    const int h = n / 2;
    double* const w = hartley_work.data();
    for (int t = 0; t < n; ++t)
        w[t] = spectrum[t].re;
    hartley_transform(w, n);

    // A Hartley pair H[h+i], H[h-i] gives the real and imaginary parts of one
    // Fourier value; reading it around h centres the spectrum on index h.
    for (int i = 0; i < h; ++i)
        spectrum[i] = {(w[h + i] + w[h - i]) / 2.0, (w[h + i] - w[h - i]) / 2.0};
    for (int i = 1; i < h; ++i)
        spectrum[n - i] = {spectrum[i].re, -spectrum[i].im};
    for (int i = 0; i < n; i += 2) {
        spectrum[i].im = -spectrum[i].im;
        spectrum[i + 1].re = -spectrum[i + 1].re;
    }

    for (int i = 0; i < h; ++i)
        magnitude[i] = modulus(spectrum[h - 1 - i]);
    magnitude[h] = modulus(spectrum[h - 1]);
    for (int i = 1; i < h; ++i)
        magnitude[n - i] = modulus(spectrum[i]);
}

}  // namespace tonarium
