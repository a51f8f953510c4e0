#include "analysis/real_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "engine/analysis_context.h"

namespace tonarium {
namespace {

constexpr int n = block_length;
constexpr int h = half_block;

struct Block {
    std::vector<Complex> spectrum = std::vector<Complex>(n, Complex{0.0, 0.0});
    std::vector<double> magnitude = std::vector<double>(n, -1.0);
};

Block transform(const std::vector<double>& x)
{
    Block b;
    for (std::size_t t = 0; t < x.size(); ++t)
        b.spectrum[t] = {x[t], 0.0};
    real_spectrum(b.spectrum.data(), b.magnitude.data(), n);
    return b;
}

// X[k] = sum_t x[t] exp(-2 pi i t k / n) in long double, for any integer k.
std::complex<long double> slow_dft(const std::vector<double>& x, int k)
{
    const long double pi = std::numbers::pi_v<long double>;
    const auto kk = static_cast<long long>(((k % n) + n) % n);
    std::complex<long double> sum = 0.0L;
    for (std::size_t t = 0; t < x.size(); ++t) {
        // Reduce t k modulo n first, so every angle is small and exact.
        const auto r = (static_cast<long long>(t) * kk) % n;
        const long double angle = -2.0L * pi * static_cast<long double>(r) / n;
        sum += static_cast<long double>(x[t]) * std::polar(1.0L, angle);
    }
    return sum;
}

TEST(RealSpectrum, CosinePeaksWhereTheLayoutPutsItsBin)
{
    // A cosine of bin f0 has |X[f0]| = |X[-f0]| = n/2; the upper half holds
    // bin f0 at h + f0, the lower half one bin ahead at f0 - 1, and index h
    // repeats bin 1.
    for (int f0 : {1, 2, 3, 100, 1000, 2047, 2048, 4000, 4094, 4095}) {
        std::vector<double> x(n);
        for (int t = 0; t < n; ++t) {
            const auto r = static_cast<double>((static_cast<long long>(t) * f0) % n);
            x[static_cast<std::size_t>(t)] = std::cos(2.0 * std::numbers::pi * r / n);
        }
        const Block b = transform(x);
        for (int i = 0; i < n; ++i) {
            const bool peak = i == h + f0 || i == f0 - 1 || (f0 == 1 && i == h);
            const double expected = peak ? 4096.0 : 0.0;
            ASSERT_NEAR(b.magnitude[static_cast<std::size_t>(i)], expected, 1e-9)
                << "f0 = " << f0 << ", magnitude index " << i;
        }
    }
}

TEST(RealSpectrum, ImpulseAtTheMiddleGivesOneEverywhere)
{
    // X[k] = (-1)^k and the layout multiplies bin m - h by (-1)^m, so with h
    // even every element is (1, 0). Index h is not part of the result.
    std::vector<double> x(n, 0.0);
    x[h] = 1.0;
    const Block b = transform(x);
    for (int m = 0; m < n; ++m) {
        if (m == h)
            continue;
        const Complex& c = b.spectrum[static_cast<std::size_t>(m)];
        ASSERT_NEAR(c.re, 1.0, 1e-12) << "spectrum index " << m;
        ASSERT_NEAR(c.im, 0.0, 1e-12) << "spectrum index " << m;
    }
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(b.magnitude[static_cast<std::size_t>(i)], 1.0, 1e-12)
            << "magnitude index " << i;
}

TEST(RealSpectrum, MatchesTheDefiningSumForRandomInput)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-10000.0, 10000.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(gen);
    // A random block has |X| around 10000 * sqrt(n / 3), about 5e5.
    const double tolerance = 1e-6;
    const Block b = transform(x);

    // spectrum[m] = (-1)^m X[m - h]: bins -h+1..-1 below h, 1..h-1 above.
    for (int m : {0, 1, 2, 3, 100, 2049, 4094, 4095, 4097, 4098, 5000, 7791, 7792, 8190, 8191}) {
        const std::complex<long double> X = slow_dft(x, m - h);
        const long double sign = m % 2 == 0 ? 1.0L : -1.0L;
        const Complex& c = b.spectrum[static_cast<std::size_t>(m)];
        EXPECT_NEAR(c.re, static_cast<double>(sign * X.real()), tolerance)
            << "spectrum index " << m;
        EXPECT_NEAR(c.im, static_cast<double>(sign * X.imag()), tolerance)
            << "spectrum index " << m;
    }

    struct MagnitudeCase {
        int index;
        int bin;
    };
    const MagnitudeCase magnitude_cases[] = {
        {0, 1},       {1, 2},    {1000, 1001}, {4094, 4095},
        {4095, 4096},                                         // lower half, one bin ahead
        {4096, 1},                                            // the middle repeats bin 1
        {4097, 1},    {4098, 2}, {6000, 1904}, {8191, 4095},  // upper half: bin + h
    };
    for (const MagnitudeCase& mc : magnitude_cases) {
        const double expected = static_cast<double>(std::abs(slow_dft(x, mc.bin)));
        EXPECT_NEAR(b.magnitude[static_cast<std::size_t>(mc.index)], expected, tolerance)
            << "magnitude index " << mc.index << " should hold bin " << mc.bin;
    }
}

}  // namespace
}  // namespace tonarium
