#include "dsp/kaiser.h"

#include <cmath>
#include <cstddef>

namespace tonarium {

double bessel_i0(double x)
{
    // Converges quickly for the arguments of a Kaiser window.
    double sum = 1.0;
    double term = 1.0;
    const double quarter_x2 = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= quarter_x2 / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

double bessel_i0_by_halves(double x)
{
    // The series converges for every x; at x = 20 its terms fall below
    // double precision after some 50 terms.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

double kaiser(double r, double beta)
{
    return bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
}

std::vector<double> periodic_kaiser_window(int n, double beta)
{
    std::vector<double> w(static_cast<std::size_t>(n));
    const double scale = 1.0 / bessel_i0_by_halves(beta);
    for (int i = 0; i < n; ++i) {
        const double r = 2.0 * i / n - 1.0;
        w[static_cast<std::size_t>(i)] = bessel_i0_by_halves(beta * std::sqrt(1.0 - r * r)) * scale;
    }
    return w;
}

}  // namespace tonarium
